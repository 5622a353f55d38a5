/*
 * Tests the way from a termination signal to the end of the process: the handler leaves a note for
 * the event loop, which turns the desktop proxy off, takes the core down and ends the program
 * once. The fixture replaces the proxy platform, the clock, the core and the process end with
 * fakes that count calls or wait for the test. A test holds an exit at the core step until it
 * completes coreGone, and can check the order of the steps in between.
 */
#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "providers/system_action.h"
#include "proxy/network_cleanup.h"
#include "proxy/proxy_platform.h"
#include "shutdown.h"
#include "state.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

class CountingProxyPlatform : public ProxyPlatform
{
  public:
    QCoro::Task<std::optional<bool>> startProxy(qint64, QList<QString>) override { co_return true; }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        // Counts the call and finishes without suspending, so the count is already up to date when
        // the caller continues.
        ++stops;
        co_return true;
    }

    int stops = 0;
};

// Runs the event loop until the condition holds; false after 5 s.
bool waitUntil(const std::function<bool()> &condition)
{
    // This deadline runs on real time; the fixture's FakeClock has no effect on it.
    QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A few turns of the event loop, for what must not happen.
void spin()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Takes the gate by value, so the coroutine frame keeps its own handle while it is suspended.
QCoro::Task<> wait(Completer<> gate)
{
    co_await gate;
}

class ShutdownTest : public ::testing::Test
{
  protected:
    ShutdownTest()
    {
        state.setContainer(&store);
        networkCleanup().setPlatform(&platform);
        commonPrint().setOutput([this](const QString &line) { logLines << line; });

        // Starts from the defaults and swaps out the services that would touch a real core or end
        // the test process.
        SystemAction::Services services = SystemAction::Services::defaults();
        services.disposeCoreEvents = [] {};
        services.destroyCore = [this] {
            ++destroys;
            // The returned task stays pending until a test completes coreGone, which holds the
            // exit at this step.
            return wait(coreGone);
        };
        services.forceKillCore = [] {};
        services.endProcess = [this] { ++ends; };
        action.setServices(services);

        // Comes after the fakes are in place, so a raised signal meets them. Without handlers, the
        // default action of these signals would end the test program.
        registerShutdownSignalHandlers();
    }

    ~ShutdownTest() override
    {
        // The output callback captures this, so it has to be removed before the fixture is gone.
        commonPrint().setOutput({});
        networkCleanup().setPlatform(previousPlatform);
    }

    QTemporaryDir home;
    AppPath paths{AppPath::Directories{home.path(), home.path(), home.path()}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    store::Store store;
    GlobalState state;
    GlobalStateOverride useState{state};
    CountingProxyPlatform platform;
    // Member initializers run before the constructor body, so this still reads the platform that
    // was set before the fake replaced it.
    ProxyPlatform *previousPlatform = networkCleanup().platform();
    SystemAction &action = store.notifier(systemActionProvider);

    Completer<> coreGone;
    int destroys = 0;
    int ends = 0;
    QStringList logLines;
};

struct SignalCase
{
    int signal;
    const char *name;
};

class ShutdownSignalTest : public ShutdownTest, public ::testing::WithParamInterface<SignalCase>
{
};

// Every signal that would end the program clears the proxy first and runs the clean exit once.
TEST_P(ShutdownSignalTest, ClearsTheProxyAndExitsOnceOnTheEventLoop)
{
    const SignalCase &c = GetParam();
    // A marker of an active desktop proxy, as a running proxy leaves it.
    QFile marker(NetworkCleanup::markerPath());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    // raise() returns only after the handler has run, so the checks below see its direct effect
    // before any turn of the event loop.
    std::raise(c.signal);
    // The handler only wrote a byte.
    EXPECT_EQ(platform.stops, 0);
    EXPECT_FALSE(action.isExiting());

    // The desktop proxy is off before the core goes down.
    ASSERT_TRUE(waitUntil([this] { return destroys > 0; }));
    EXPECT_GE(platform.stops, 1);
    EXPECT_FALSE(QFileInfo::exists(NetworkCleanup::markerPath()));
    coreGone.complete();

    ASSERT_TRUE(waitUntil([this] { return ends > 0; }));
    // Gives a second exit the chance to show up before the counts are checked.
    spin();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(destroys, 1);
    // Once before the exit, once as its own step.
    EXPECT_EQ(platform.stops, 2);
    // Whole lines are compared, so the message must match exactly and appear once.
    EXPECT_EQ(logLines.count(QStringLiteral("[APP] received %1, cleaning up...").arg(c.name)), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}, SignalCase{SIGQUIT, "SIGQUIT"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShutdownTest, SigintDuringAnExitOnlyClearsTheProxyAgain)
{
    // The exit runs as far as the pending core step inside this call, so the counts can be checked
    // without turning the event loop.
    auto exiting = action.handleExit();
    ASSERT_TRUE(action.isExiting());
    ASSERT_EQ(platform.stops, 1);
    ASSERT_EQ(destroys, 1);

    std::raise(SIGINT);
    ASSERT_TRUE(waitUntil([this] { return platform.stops == 2; }));
    spin();
    EXPECT_EQ(logLines.count(QStringLiteral("[APP] received SIGINT, cleaning up...")), 1);
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(ends, 0);

    // The running exit goes on to its end, once.
    coreGone.complete();
    // Completing the gate resumes the exit at once, so no event loop turn is needed here either.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(platform.stops, 2);
}

TEST_F(ShutdownTest, AHangingDesktopDoesNotHoldTheExitBack)
{
    struct HangingPlatform : ProxyPlatform
    {
        QCoro::Task<std::optional<bool>> startProxy(qint64, QList<QString>) override { co_return true; }
        QCoro::Task<std::optional<bool>> stopProxy() override
        {
            ++stops;
            // Nothing completes this gate, so only the step timeout can move the exit on.
            co_await never;
            co_return true;
        }
        Completer<> never;
        int stops = 0;
    } hanging;
    networkCleanup().setPlatform(&hanging);
    // Completed in advance, so the core step does not wait and the proxy is the only thing holding
    // the exit back.
    coreGone.complete();

    auto cleanup = shutdownCleanup(store);
    EXPECT_FALSE(action.isExiting());
    // Two timeouts are needed: the first gives up on the stop before the exit and lets the exit
    // begin, the second gives up on the exit's own proxy step. That makes two stop calls and one
    // process end.
    clock.advance(SystemAction::systemProxyStepTimeout);
    EXPECT_TRUE(action.isExiting());
    clock.advance(SystemAction::systemProxyStepTimeout);
    EXPECT_TRUE(cleanup.isReady());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(hanging.stops, 2);
}

} // namespace
