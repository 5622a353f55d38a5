/*
 * Checks that the test program's main has created the Qt application object.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(BuildSmoke, ApplicationObjectExists)
{
    EXPECT_NE(QCoreApplication::instance(), nullptr);
}
