#include "app_process.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

struct SignalCase
{
    int signal;
    const char *name;
    const char *logLine;
};

class ShutdownSignalTest : public ::testing::TestWithParam<SignalCase>
{
};

// The program under a signal: the clean exit runs and the status is 0 (not death by the signal).
TEST_P(ShutdownSignalTest, SignalEndsTheProgramCleanly)
{
    const SignalCase &c = GetParam();
    AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForOutput("first-frame", 30s)) << app.err().toStdString();

    ::kill(pid_t(app.process().processId()), c.signal);
    ASSERT_TRUE(app.waitForExit(15s)) << "still running after " << c.name;
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.err().toStdString();
    EXPECT_EQ(app.process().exitCode(), 0) << app.err().toStdString();
    EXPECT_TRUE(app.err().contains(c.logLine)) << app.err().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM", "received SIGTERM, cleaning up..."},
                                           SignalCase{SIGINT, "SIGINT", "received SIGINT, cleaning up..."},
                                           SignalCase{SIGHUP, "SIGHUP", "received SIGHUP, cleaning up..."},
                                           SignalCase{SIGQUIT, "SIGQUIT",
                                                      "received SIGQUIT, cleaning up..."}),
                         [](const auto &info) { return std::string(info.param.name); });

// Started under nohup, the program keeps ignoring the hang-up and still ends cleanly on SIGTERM.
TEST(ShutdownSignalNohupTest, AnIgnoredHangUpStaysIgnored)
{
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
    AppProcess app;
    const bool started = app.start();
    ::sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(app.waitForOutput("first-frame", 30s)) << app.err().toStdString();

    // A handled SIGHUP (the lower number) would be taken first and named in the log.
    const auto pid = pid_t(app.process().processId());
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(app.waitForExit(15s));
    EXPECT_EQ(app.process().exitCode(), 0) << app.err().toStdString();
    EXPECT_FALSE(app.err().contains("received SIGHUP")) << app.err().toStdString();
    EXPECT_TRUE(app.err().contains("received SIGTERM, cleaning up...")) << app.err().toStdString();
}

// A start-up step that throws leaves the program on the error screen, with nothing else started.
TEST(StartupFailureTest, InducedFailureShowsTheErrorScreenAndStartsNothing)
{
    AppProcess app({QStringLiteral("MORVANE_FAIL_INIT=1")});
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForOutput("init error screen shown", 20s)) << app.err().toStdString();
    EXPECT_TRUE(app.err().contains("start-up failure requested by MORVANE_FAIL_INIT"));
    // The error screen stays; no frame, so no first frame of the main window and no core.
    app.collect();
    EXPECT_FALSE(app.out().contains("first-frame"));
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

// A second start while a copy runs starts nothing of its own: it asks the running copy to show its
// window and ends at once. The socket lies in a folder of this test, never where a real copy listens.
TEST(SingleInstanceProcessTest, ASecondStartShowsTheRunningCopyAndEnds)
{
    QTemporaryDir shared;
    const QString instance = QStringLiteral("MORVANE_INSTANCE_PATH=") + shared.filePath(QStringLiteral("morvane.instance"));
    AppProcess first({instance});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForOutput("first-frame", 30s)) << first.err().toStdString();

    AppProcess second({instance});
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForExit(15s)) << "the second copy kept running";
    EXPECT_EQ(second.process().exitCode(), 0) << second.err().toStdString();
    EXPECT_TRUE(second.out().contains("already running")) << second.out().toStdString();
    // It never came as far as a window or a core of its own.
    EXPECT_FALSE(second.out().contains("first-frame"));
    EXPECT_EQ(first.process().state(), QProcess::Running);

    ::kill(pid_t(first.process().processId()), SIGTERM);
    ASSERT_TRUE(first.waitForExit(15s));
}

// A copy that holds the lock but does not answer is not run beside: a further start says so in a message
// (here saved as a picture, which closes it) and ends with a failure, before it starts anything, leaving
// the running copy's lock and the name of its socket alone. A stopped copy does not answer either, though
// the system still takes connections on its socket. A start that can hold the lock nowhere does not run
// either, and says so the same way.
TEST(SingleInstanceProcessTest, AStartThatMustNotRunSaysSoAndFails)
{
    enum class Setup { lockWithoutSocket, stoppedCopy, noPlaceForTheLock };
    const struct
    {
        const char *name;
        Setup setup;
        const char *printed;
    } cases[] = {
        {"a lock without a socket", Setup::lockWithoutSocket, "does not answer"},
        {"a stopped copy", Setup::stoppedCopy, "does not answer"},
        {"a folder where the lock would be", Setup::noPlaceForTheLock, "no one-instance lock can be held"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shared;
        const QString socket = shared.filePath(QStringLiteral("morvane.instance"));
        const QString instance = QStringLiteral("MORVANE_INSTANCE_PATH=") + socket;
        int lock = -1;
        std::optional<AppProcess> first;
        switch (c.setup) {
        case Setup::stoppedCopy:
            first.emplace(QStringList{instance});
            ASSERT_TRUE(first->start());
            ASSERT_TRUE(first->waitForOutput("first-frame", 30s)) << first->err().toStdString();
            ::kill(pid_t(first->process().processId()), SIGSTOP);
            break;
        case Setup::lockWithoutSocket:
            // The running copy: its lock held, its socket never opened.
            lock = ::open(QFile::encodeName(socket + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
            break;
        case Setup::noPlaceForTheLock:
            ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral(".lock")));
            break;
        }
        const QString shot = shared.filePath(QStringLiteral("notice.png"));
        AppProcess second({instance, QStringLiteral("MORVANE_SCREENSHOT=") + shot,
                           QStringLiteral("MORVANE_SCREENSHOT_DELAY_MS=500")});
        ASSERT_TRUE(second.start());
        const bool ended = second.waitForExit(60s);
        if (lock >= 0)
            ::close(lock);
        if (first) {
            const auto pid = pid_t(first->process().processId());
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(first->waitForExit(15s));
        }
        ASSERT_TRUE(ended) << "the second copy kept running";
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit) << second.err().toStdString();
        EXPECT_NE(second.process().exitCode(), 0) << second.out().toStdString();
        EXPECT_TRUE(second.out().contains(c.printed)) << second.out().toStdString();
        EXPECT_FALSE(second.out().contains("first-frame"));
        EXPECT_FALSE(QImage(shot).isNull()) << second.err().toStdString();
        if (c.setup != Setup::stoppedCopy) {
            EXPECT_FALSE(QFileInfo::exists(socket));
        }
    }
}
