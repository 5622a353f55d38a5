/*
 * Drives the system action notifier through closing, exiting, toggling settings, refreshing the
 * tray and looking up the local address, with recording callbacks in place of the real services
 * and window shell. The fixture installs callbacks that append their names to one ordered list, so
 * a test checks a whole exit by comparing that list. A test first picks how a step behaves, then
 * calls the action, then moves the fake clock, since bounds, pauses and the watchdog run on it and
 * no real time passes. Address lookups stay open until a test completes them, which lets it choose
 * the order in which answers arrive.
 */
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "models/config.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/system_action.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum class Behaviour { answer, hang, fail };

// A step that answers at once, never answers, or fails.
QCoro::Task<> behave(Behaviour behaviour, Completer<> never)
{
    // The exception is kept in the returned task and reaches the caller where it awaits the step,
    // not where it calls it. Its text is what the exit error line is later checked against.
    if (behaviour == Behaviour::fail)
        throw std::runtime_error("step failed");
    // No test completes this completer, so a hanging step can only be left by a time limit in the
    // caller.
    if (behaviour == Behaviour::hang)
        co_await never;
}

// The completer is taken by value, so the waiting coroutine holds its own copy and does not refer
// into the vector, whose elements may move when a later lookup is added. Completing the vector's
// element still resumes the wait.
QCoro::Task<QString> lookup(Completer<QString> answer)
{
    co_return co_await answer;
}

// Members are public because the case table further down takes the addresses of the behaviour
// fields from outside the class.
class SystemActionTest : public ::testing::Test
{
  public:
    SystemActionTest()
    {
        // The print output outlives a single test, and this closure points at the fixture, so the
        // destructor has to take it out again.
        commonPrint().setOutput([this](const QString &line) { logLines << line; });
        action.setServices(SystemAction::Services{
            .disposeCoreEvents = [this] { steps << QStringLiteral("disposeCoreEvents"); },
            .hasSystemProxyPlatform = [] { return true; },
            .stopSystemProxy = [this]() -> QCoro::Task<bool> {
                // Recorded before the wait, as in the other steps, so the list shows a step that
                // was started even if it then hangs or fails.
                steps << QStringLiteral("stopSystemProxy");
                auto step = behave(stopProxy, never);
                co_await std::move(step);
                co_return true;
            },
            .destroyCore =
                [this] {
                    steps << QStringLiteral("destroyCore");
                    return behave(destroyCore, never);
                },
            .forceKillCore = [this] { steps << QStringLiteral("forceKillCore"); },
            .saveConfig = [this](Config config) -> QCoro::Task<bool> {
                steps << QStringLiteral("saveConfig");
                saved.push_back(config);
                co_return true;
            },
            .back = [this]() -> QCoro::Task<> {
                steps << QStringLiteral("back");
                co_return;
            },
            .localIpAddress =
                [this] {
                    // Each call adds its own completer, so the size of the vector is the number of
                    // lookups begun and the index tells them apart.
                    lookups.emplace_back();
                    return lookup(lookups.back());
                },
            .endProcess = [this] { steps << QStringLiteral("endProcess"); },
        });
        action.setShell(SystemAction::Shell{
            .hasWindow = [] { return true; },
            .hasTray = [this] { return trayPresent; },
            .hideWindow = [this] { steps << QStringLiteral("hideWindow"); },
            .closeWindow =
                [this] {
                    steps << QStringLiteral("closeWindow");
                    return behave(closeWindow, never);
                },
            .destroyTray =
                [this] {
                    steps << QStringLiteral("destroyTray");
                    return behave(destroyTray, never);
                },
            .updateTray = [this] { steps << QStringLiteral("updateTray"); },
        });
    }

    // The destructor body runs before the members are destroyed, so the closure is gone before the
    // log list it writes to.
    ~SystemActionTest() override { commonPrint().setOutput({}); }

    void setMinimizeOnExit(bool on)
    {
        store.notifier(appSettingProvider).update([on](AppSettingProps props) {
            props.minimizeOnExit = on;
            return props;
        });
    }

    // Matches part of a line, whereas calling contains on the list itself needs the whole line to
    // be equal.
    bool logged(const QString &text) const
    {
        return std::any_of(logLines.begin(), logLines.end(),
                           [&](const QString &line) { return line.contains(text); });
    }

    FakeClock clock;
    // Declared ahead of the store, so the fake clock is in force before the notifier is obtained
    // and is removed only after the store has been destroyed.
    ClockOverride useClock{clock};
    store::Store store;
    // The settings slices are auto-dispose; the frame's watchers keep them alive in the program.
    store::Subscription keepApp = store.listen(appSettingProvider, [](const auto *, const auto &) {});
    store::Subscription keepNetwork = store.listen(networkSettingProvider, [](const auto *, const auto &) {});
    store::Subscription keepPatch = store.listen(patchClashConfigProvider, [](const auto *, const auto &) {});
    SystemAction &action = store.notifier(systemActionProvider);

    Behaviour stopProxy = Behaviour::answer;
    Behaviour destroyCore = Behaviour::answer;
    Behaviour destroyTray = Behaviour::answer;
    Behaviour closeWindow = Behaviour::answer;
    bool trayPresent = true;
    Completer<> never;

    QStringList steps;
    QStringList logLines;
    std::vector<Config> saved;
    std::vector<Completer<QString>> lookups;
};

// The order of an exit in which no step hangs and the core goes down without an error. It includes
// the tray step, so it holds only while a tray is present.
const QStringList fullExit{
    QStringLiteral("hideWindow"),  QStringLiteral("disposeCoreEvents"), QStringLiteral("stopSystemProxy"),
    QStringLiteral("destroyCore"), QStringLiteral("destroyTray"),       QStringLiteral("closeWindow"),
    QStringLiteral("endProcess"),
};

TEST_F(SystemActionTest, TwoCloseRequestsRunOneExitInOrder)
{
    setMinimizeOnExit(false);
    auto first = action.handleClose();
    auto second = action.handleClose();

    // Every step answers at once, so the first request has run to its end before the second is
    // made; the second must add nothing to the list.
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(action.isExiting());
    EXPECT_EQ(steps, fullExit);
    EXPECT_TRUE(logLines.contains(QStringLiteral("[APP] exit")));
    EXPECT_TRUE(saved.empty());

    // The watchdog went with the exit.
    EXPECT_EQ(clock.pendingCount(), 0);
    // Moving past the watchdog's limit shows that it was cancelled: a live one would end the
    // process a second time.
    clock.advance(SystemAction::watchdogTimeout);
    EXPECT_EQ(steps.count(QStringLiteral("endProcess")), 1);
    EXPECT_FALSE(logged(QStringLiteral("exit watchdog fired")));
}

TEST_F(SystemActionTest, WithoutTrayTheTrayStepIsSkipped)
{
    trayPresent = false;
    auto exiting = action.handleExit();
    QStringList expected = fullExit;
    expected.removeAll(QStringLiteral("destroyTray"));
    EXPECT_EQ(steps, expected);
}

TEST_F(SystemActionTest, MinimiseOnExitSavesTheSettingsAndHidesTheWindow)
{
    setMinimizeOnExit(true);
    // Changes a second slice as well, so the saved configuration must reflect the current state of
    // more than the minimise setting.
    store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = !props.systemProxy;
        return props;
    });

    auto closing = action.handleClose();

    EXPECT_TRUE(closing.isReady());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("saveConfig"), QStringLiteral("back")}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front(), store.read(configProvider));
    EXPECT_FALSE(action.isExiting());
}

struct BoundedStepCase
{
    const char *name;
    // Selects which behaviour field of the fixture a case changes, so one test body serves three
    // different steps.
    Behaviour SystemActionTest::*step;
    std::chrono::milliseconds bound;
    // The step that follows the bounded one.
    QString next;
};

class BoundedStepTest : public SystemActionTest, public ::testing::WithParamInterface<BoundedStepCase>
{
};

TEST_P(BoundedStepTest, AHangingStepIsLeftAfterItsBoundAndAFailingOneAtOnce)
{
    const BoundedStepCase &c = GetParam();

    this->*c.step = Behaviour::hang;
    auto exiting = action.handleExit();
    EXPECT_FALSE(steps.contains(c.next));
    // Checks both sides of the limit. For the system proxy, the core step is still absent at 799
    // ms and present at 800 ms.
    clock.advance(c.bound - 1ms);
    EXPECT_FALSE(steps.contains(c.next));
    clock.advance(1ms);
    EXPECT_TRUE(steps.contains(c.next));
    // The remaining steps answer at once, so the same clock movement carries the exit through to
    // its end.
    EXPECT_EQ(steps.last(), QStringLiteral("endProcess"));
    EXPECT_FALSE(steps.contains(QStringLiteral("forceKillCore")));
}

TEST_P(BoundedStepTest, AFailingStepIsPassedOverSilently)
{
    const BoundedStepCase &c = GetParam();

    this->*c.step = Behaviour::fail;
    auto exiting = action.handleExit();
    // The clock is not moved here, so a full list means that a failure ends the wait immediately
    // instead of using up the bound.
    EXPECT_EQ(steps, fullExit);
    EXPECT_FALSE(logged(QStringLiteral("handleExit error")));
}

// Each case names the step that comes right after its own in the full exit list, so a change to
// that order must be made here too. The names become part of the test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    ExitSteps, BoundedStepTest,
    ::testing::Values(BoundedStepCase{"systemProxy", &SystemActionTest::stopProxy, 800ms, "destroyCore"},
                      BoundedStepCase{"tray", &SystemActionTest::destroyTray, 400ms, "closeWindow"},
                      BoundedStepCase{"window", &SystemActionTest::closeWindow, 300ms, "endProcess"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemActionTest, ACoreThatNeverGoesIsCutOffByTheWatchdogAfter15Seconds)
{
    // Unlike the proxy, tray and window steps, waiting for the core has no shorter limit of its
    // own: nothing further happens until the watchdog fires.
    destroyCore = Behaviour::hang;
    auto exiting = action.handleExit();

    clock.advance(SystemAction::watchdogTimeout - 1ms);
    EXPECT_FALSE(steps.contains(QStringLiteral("endProcess")));
    EXPECT_FALSE(logged(QStringLiteral("exit watchdog fired")));

    clock.advance(1ms);
    EXPECT_EQ(steps.count(QStringLiteral("endProcess")), 1);
    EXPECT_TRUE(logged(QStringLiteral("exit watchdog fired, force exit")));
    // The watchdog ends the process directly and does not resume the steps after the hung one.
    EXPECT_FALSE(steps.contains(QStringLiteral("destroyTray")));
}

class FailingExitTest : public SystemActionTest, public ::testing::WithParamInterface<Behaviour>
{
};

// A core failure, unlike one in a bounded step, abandons the normal order: tray and window steps
// are skipped. With a failing proxy the first clean-up fails too, yet the list is the same for
// both parameters.
TEST_P(FailingExitTest, AFailingStepForcesTheKillAndASecondProxyCleanupThenEnds)
{
    destroyCore = Behaviour::fail;
    // The second clean-up's own failure changes nothing.
    stopProxy = GetParam();

    auto exiting = action.handleExit();

    EXPECT_TRUE(exiting.isReady());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("hideWindow"), QStringLiteral("disposeCoreEvents"),
                                  QStringLiteral("stopSystemProxy"), QStringLiteral("destroyCore"),
                                  QStringLiteral("forceKillCore"), QStringLiteral("stopSystemProxy"),
                                  QStringLiteral("endProcess")}));
    EXPECT_TRUE(logLines.contains(QStringLiteral("[APP] handleExit error: step failed")));
    EXPECT_FALSE(logLines.contains(QStringLiteral("[APP] exit")));
    EXPECT_EQ(clock.pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(SecondCleanup, FailingExitTest,
                         ::testing::Values(Behaviour::answer, Behaviour::fail), [](const auto &info) {
                             return std::string(info.param == Behaviour::fail ? "failing" : "answering");
                         });

TEST_F(SystemActionTest, TogglesInvertOneSettingAndKeepTheRest)
{
    setMinimizeOnExit(false);
    const Config before = store.read(configProvider);

    action.updateAutoLaunch();
    action.updateSystemProxy();
    action.updateTun();

    Config expected = before;
    expected.appSettingProps.autoLaunch = !before.appSettingProps.autoLaunch;
    expected.networkProps.systemProxy = !before.networkProps.systemProxy;
    expected.patchClashConfig.tun.enable = !before.patchClashConfig.tun.enable;
    // Compares the whole configuration, so a toggle that disturbed an unrelated field would fail
    // here. The second round then proves inversion, since setting a fixed value would not lead
    // back to the start.
    EXPECT_EQ(store.read(configProvider), expected);

    action.updateAutoLaunch();
    action.updateSystemProxy();
    action.updateTun();
    EXPECT_EQ(store.read(configProvider), before);
}

TEST_F(SystemActionTest, TheTrayIsRefreshedOnlyWhenThereIsOne)
{
    trayPresent = false;
    auto without = action.updateTray();
    EXPECT_TRUE(steps.isEmpty());
    trayPresent = true;
    auto with = action.updateTray();
    EXPECT_EQ(steps, QStringList{QStringLiteral("updateTray")});
}

TEST_F(SystemActionTest, ABurstOfNetworkChangesGivesOneLookup)
{
    // Changes come at 0, 200 and 400 ms and the loop leaves the clock at 600 ms. The next 400 ms
    // reach 1000 ms, where the refresh begins, and its lookup follows at 1300 ms.
    for (int i = 0; i < 3; ++i) {
        action.updateLocalIpDebounced();
        clock.advance(200ms);
    }
    // 600 ms after the last change, then the 300 ms pause.
    clock.advance(400ms);
    EXPECT_TRUE(lookups.empty());
    EXPECT_FALSE(store.read(localIpProvider).has_value());
    clock.advance(300ms);
    ASSERT_EQ(lookups.size(), 1u);
    // Only the refresh that actually started is counted, not the three requests.
    EXPECT_EQ(action.localIpGeneration(), 1);

    lookups.front().complete(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(store.read(localIpProvider), std::optional<QString>(QStringLiteral("192.168.1.20")));
}

TEST_F(SystemActionTest, AnOlderRefreshNeverOverwritesANewerOne)
{
    store.notifier(localIpProvider).setValue(std::optional<QString>(QStringLiteral("10.0.0.1")));

    // Overtaken during the pause: no lookup at all.
    auto a = action.updateLocalIp();
    // The old address is cleared as soon as a refresh is requested, before its pause is over.
    EXPECT_FALSE(store.read(localIpProvider).has_value());
    clock.advance(100ms);
    auto b = action.updateLocalIp();
    // Now at 300 ms, when the first refresh ends its pause. The second began at 100 ms, so the
    // first finishes without a lookup and the second starts its own at 400 ms.
    clock.advance(200ms);
    EXPECT_TRUE(lookups.empty());
    EXPECT_TRUE(a.isReady());
    clock.advance(100ms);
    ASSERT_EQ(lookups.size(), 1u);

    // Overtaken during the lookup: the older answer, arriving last, is dropped.
    auto c = action.updateLocalIp();
    clock.advance(300ms);
    ASSERT_EQ(lookups.size(), 2u);
    // Index 1 belongs to the third refresh and index 0 to the second. The newer answer is stored
    // first, and the older task must still finish but leave the value alone.
    lookups[1].complete(QStringLiteral("10.0.0.3"));
    lookups[0].complete(QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(b.isReady());
    EXPECT_TRUE(c.isReady());
    EXPECT_EQ(store.read(localIpProvider), std::optional<QString>(QStringLiteral("10.0.0.3")));
    EXPECT_EQ(action.localIpGeneration(), 3);
}

} // namespace
