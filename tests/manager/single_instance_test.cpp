#include "manager/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool spinUntil(const std::function<bool()> &done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each test has its own socket path: a copy of the program running beside the tests is never asked.
TEST(SingleInstanceTest, TheSecondStartAsksTheFirstToShowAndTheFirstStaysFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/morvane.instance"));
    SingleInstance first(path);
    int shows = 0;
    first.setShowRequested([&] { ++shows; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".lock")));

    for (int start = 1; start <= 2; ++start) {
        SingleInstance other(path);
        EXPECT_EQ(other.claim(), SingleInstance::Role::other);
        ASSERT_TRUE(spinUntil([&] { return shows == start; }));
    }
    // Nothing else on the socket is taken for the request.
    EXPECT_EQ(shows, 2);
}

TEST(SingleInstanceTest, TheNextStartAfterACopyEndedIsTheFirstAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("morvane.instance"));
    {
        SingleInstance gone(path);
        ASSERT_EQ(gone.claim(), SingleInstance::Role::first);
    }
    SingleInstance next(path);
    EXPECT_EQ(next.claim(), SingleInstance::Role::first);
}

TEST(SingleInstanceTest, TheDefaultPathFollowsTheOverrideThenTheRuntimeDirectory)
{
    qputenv("MORVANE_INSTANCE_PATH", "/tmp/elsewhere.instance");
    EXPECT_EQ(SingleInstance::defaultSocketPath(), QStringLiteral("/tmp/elsewhere.instance"));
    qunsetenv("MORVANE_INSTANCE_PATH");
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_TRUE(SingleInstance::defaultSocketPath().startsWith(runtime.path() + QStringLiteral("/morvane-")));
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
