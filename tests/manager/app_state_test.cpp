/*
 * Drives two managers that stand between the store and the outside world. One turns changes of
 * settings, network, lifecycle and pointer into shell hook calls; the other turns network reports
 * into the Wi-Fi name in the store and a report to the frame. Hooks are replaced by lambdas that
 * count or record, and delays run on a FakeClock that moves only when a test advances it. Platform
 * answers wait in a list of Completers until a test completes them, so the order of events is
 * fixed.
 */
#include "common/clock.h"
#include "common/completer.h"
#include "common/route_monitor.h"
#include "manager/app_state_manager.h"
#include "manager/connectivity_manager.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/desktop_window_focused.h"
#include "shell_fixture.h"

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class AppStateTest : public ShellFixture
{
  protected:
    // Puts the machine on the excluded network "Home" (or off it), with the permission to know.
    void setOnExcludedNetwork(bool on)
    {
        store.notifier(currentSSIDProvider)
            .setValue(on ? std::optional<QString>(QStringLiteral("Home")) : std::nullopt);
    }

    // The order of these members matters: the override refers to the clock and so is declared
    // after it, and the store, declared last, is destroyed while both still exist.
    FakeClock clock;
    ClockOverride use{clock};
    store::Store store{{excludeSSIDsProvider.seed({QStringLiteral("Home")}),
                        locationPermissionsProvider.seed(WifiSsidPermission::granted)}};
};

TEST_F(AppStateTest, EverySettingsChangeAsksForTheDebouncedSave)
{
    int saves = 0;
    shellHooks().savePreferencesDebounce = [&] { ++saves; };
    AppStateManager manager(store);
    store.notifier(windowSettingProvider).update([](WindowProps props) {
        props.left = 10;
        return props;
    });
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoRun = true;
        return props;
    });
    // Writing back an equal value is not a change, so three updates ask for two saves.
    store.notifier(appSettingProvider).update([](AppSettingProps props) { return props; });
    EXPECT_EQ(saves, 2);
}

TEST_F(AppStateTest, SuspendStopsTheRunningCoresListener600msLater)
{
    bool running = true;
    std::vector<bool> listenerCommands;
    shellHooks().isStart = [&] { return running; };
    shellHooks().setCoreListener = [&](bool start) { listenerCommands.push_back(start); };
    AppStateManager manager(store);

    setOnExcludedNetwork(true);
    // One millisecond short of the 600 ms delay, so together with the next step this pins the
    // exact moment of the command.
    clock.advance(599ms);
    EXPECT_TRUE(listenerCommands.empty());
    clock.advance(1ms);
    EXPECT_EQ(listenerCommands, std::vector<bool>{false});

    // Several changes within the delay: one command with the last value.
    setOnExcludedNetwork(false);
    clock.advance(100ms);
    setOnExcludedNetwork(true);
    clock.advance(100ms);
    setOnExcludedNetwork(false);
    clock.advance(600ms);
    // Each change starts the delay again. With the first at 0 ms, the others fall at 100 and 200
    // ms and the command goes out at 800 ms, carrying true because the machine is off the excluded
    // network by then.
    EXPECT_EQ(listenerCommands, (std::vector<bool>{false, true}));

    running = false;
    setOnExcludedNetwork(true);
    clock.advance(1s);
    // The change is still noticed, but with the core stopped there is no listener to command, so
    // the count stays at two.
    EXPECT_EQ(listenerCommands.size(), 2u);
}

TEST_F(AppStateTest, ResumingRestartsTheUpdateTasksAndTheTrayAfterTheNextTurn)
{
    int resumes = 0;
    int tasks = 0;
    int trays = 0;
    shellHooks().renderResume = [&] { ++resumes; };
    shellHooks().resumeUpdateTasks = [&] { ++tasks; };
    shellHooks().updateTray = [&] { ++trays; };
    AppStateManager manager(store);

    manager.onLifecycleStateChanged(AppLifecycleState::inactive);
    manager.onLifecycleStateChanged(AppLifecycleState::resumed);
    EXPECT_EQ(resumes, 1);
    // Drawing resumes within the call itself, while the tasks and the tray wait for the event loop
    // to turn.
    EXPECT_EQ(tasks, 0);
    nextTurn();
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(trays, 1);
    // One line per change ("AppLifecycleState.<name>", which the logger's masking may shorten).
    EXPECT_EQ(logLines.size(), 2);
}

TEST_F(AppStateTest, HoverResumesDrawingAtMostEvery200msWhileFocused)
{
    int resumes = 0;
    shellHooks().renderResume = [&] { ++resumes; };
    AppStateManager manager(store);

    manager.onPointerHover();
    manager.onPointerHover();
    clock.advance(199ms);
    manager.onPointerHover();
    // The first hover goes through at once and the 200 ms count from it, so the hovers at 0 and
    // 199 ms are swallowed. At exactly 200 ms the next one passes.
    EXPECT_EQ(resumes, 1);
    clock.advance(1ms);
    manager.onPointerHover();
    EXPECT_EQ(resumes, 2);

    store.notifier(desktopWindowFocusedProvider).setFocused(false);
    // A full second rules out the 200 ms limit as the reason, leaving the lost focus as what holds
    // this hover back.
    clock.advance(1s);
    manager.onPointerHover();
    EXPECT_EQ(resumes, 2);

    // Nothing is checked after this; the test passes if a hover with an empty hook neither throws
    // nor crashes.
    shellHooks().renderResume = nullptr;
    store.notifier(desktopWindowFocusedProvider).setFocused(true);
    manager.onPointerHover();
}

class ConnectivityTest : public ShellFixture
{
  protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        manager = std::make_unique<ConnectivityManager>(
            store,
            [this](const QList<ConnectivityResult> &kinds) {
                // Keeps the name as it stood at the moment of the report, which lets a test prove
                // that the frame is told before the name changes.
                reported.append(kinds);
                ssidWhenReported = store.read(currentSSIDProvider);
            },
            [this]() -> QCoro::Task<std::optional<QString>> {
                // The copy put in the list shares its state with the one awaited here, so
                // completing the listed one resumes this lookup.
                Completer<std::optional<QString>> answer;
                pending.append(answer);
                const std::optional<QString> ssid = co_await answer;
                co_return ssid;
            });
    }

    // Starts with a name, so that clearing it and leaving it alone give different results.
    // Declared before the manager, which works on it, and therefore destroyed after it.
    store::Store store{{currentSSIDProvider.seed(QStringLiteral("Old"))}};
    std::unique_ptr<ConnectivityManager> manager;
    QList<QList<ConnectivityResult>> reported;
    std::optional<QString> ssidWhenReported;
    QList<Completer<std::optional<QString>>> pending;
};

TEST_F(ConnectivityTest, WiredOnlyClearsTheNameAtOnce)
{
    manager->onConnectivityChanged({ConnectivityResult::ethernet});
    EXPECT_EQ(store.read(currentSSIDProvider), std::nullopt);
    EXPECT_EQ(reported, (QList<QList<ConnectivityResult>>{{ConnectivityResult::ethernet}}));
    // Without Wi-Fi among the kinds the platform is not asked for a name at all.
    EXPECT_TRUE(pending.isEmpty());
}

TEST_F(ConnectivityTest, WifiSetsTheNameWhenThePlatformAnswersAfterTellingTheFrame)
{
    manager->onConnectivityChanged({ConnectivityResult::wifi});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(ssidWhenReported, QStringLiteral("Old"));
    ASSERT_EQ(pending.size(), 1);
    // The waiting lookup resumes inside complete(), so the store can be checked on the next line
    // without a turn of the event loop.
    pending.first().complete(std::optional<QString>(QStringLiteral("Cafe")));
    EXPECT_EQ(store.read(currentSSIDProvider), QStringLiteral("Cafe"));
    EXPECT_EQ(logCount(QStringLiteral("Wi-fi SSID: Cafe ")), 1);
}

TEST_F(ConnectivityTest, AFailedLookupLeavesTheNameAndAnOvertakenOneIsDropped)
{
    manager->onConnectivityChanged({ConnectivityResult::wifi});
    // A failed lookup is not the same as an answer of "no name": it writes nothing, and "Old"
    // stays.
    pending.first().completeError(std::make_exception_ptr(std::runtime_error("host error")));
    EXPECT_EQ(store.read(currentSSIDProvider), QStringLiteral("Old"));

    manager->onConnectivityChanged({ConnectivityResult::wifi});
    manager->onConnectivityChanged({ConnectivityResult::ethernet});
    // This lookup began before the cable report that cleared the name. Its answer belongs to a
    // network that is gone, so "Late" must not be stored.
    pending.last().complete(std::optional<QString>(QStringLiteral("Late")));
    EXPECT_EQ(store.read(currentSSIDProvider), std::nullopt);
}

TEST_F(ConnectivityTest, ABurstIsReportedOnceAndOnlyWhenTheStateChanged)
{
    FakeClock clock;
    ClockOverride use{clock};
    RouteMonitor monitor;
    // The reader passed to follow() captures this by reference, so editing it changes what the
    // next read finds.
    RouteState now{.kinds = {ConnectivityResult::ethernet},
                   .routes = {{QStringLiteral("eth0"), QStringLiteral("0100A8C0")}},
                   .addresses = {QStringLiteral("192.168.0.5")}};
    int reads = 0;
    manager->follow(monitor, [&] {
        ++reads;
        return now;
    });
    // follow() reads and reports once by itself, before any message arrives. The counts below
    // include that first read.
    EXPECT_EQ(reported, (QList<QList<ConnectivityResult>>{{ConnectivityResult::ethernet}}));

    // A VPN comes up beside the cable (its link, address and routes): one burst, one read, one report.
    now.kinds = {ConnectivityResult::vpn, ConnectivityResult::ethernet};
    now.routes.append({QStringLiteral("tun0"), QStringLiteral("00000000")});
    now.addresses.append(QStringLiteral("10.8.0.2"));
    // The messages come 50 ms apart, so settleTime has to be longer than that for them to count as
    // one burst.
    for (int i = 0; i < 5; ++i) {
        monitor.noteMessages();
        clock.advance(50ms);
    }
    clock.advance(RouteMonitor::settleTime);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.last(),
              (QList<ConnectivityResult>{ConnectivityResult::vpn, ConnectivityResult::ethernet}));

    // Messages that leave the state as it was are not reported again.
    monitor.noteMessages();
    clock.advance(RouteMonitor::settleTime);
    EXPECT_EQ(reported.size(), 2);

    // The VPN hands out another address: same kinds, reported so the frame refreshes the local address.
    now.addresses.last() = QStringLiteral("10.8.0.3");
    monitor.noteMessages();
    clock.advance(RouteMonitor::settleTime);
    EXPECT_EQ(reported.size(), 3);
    // The two reports are equal because only the kinds are passed on. What decides whether to
    // report also takes in the addresses, or this change would go unnoticed.
    EXPECT_EQ(reported.last(), reported[1]);
}

TEST(ConnectivityKindsTest, TextFormNamesEachKind)
{
    EXPECT_EQ(textForm(QList<ConnectivityResult>{ConnectivityResult::wifi, ConnectivityResult::vpn}),
              QStringLiteral("[ConnectivityResult.wifi, ConnectivityResult.vpn]"));
}

} // namespace
