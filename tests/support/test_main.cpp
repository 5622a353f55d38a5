#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test program runs inside one Qt application object, so timers, signals and coroutines work.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
