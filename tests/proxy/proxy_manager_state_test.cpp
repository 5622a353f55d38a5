#include "common/clock.h"
#include "fake_desktop.h"
#include "proxy/proxy_manager_state.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {
const QString kGnome = "org.gnome.system.proxy";

QList<QStringList> gnomeStart(const QString &ignoreHosts, const QString &port)
{
    QList<QStringList> calls{whichCall("kwriteconfig6"), gsettingsCall(kGnome, "mode", "manual"),
                             gsettingsCall(kGnome, "ignore-hosts", ignoreHosts)};
    for (const char *type : {"http", "https", "socks"}) {
        calls.append(gsettingsCall(kGnome + "." + type, "host", "127.0.0.1"));
        calls.append(gsettingsCall(kGnome + "." + type, "port", port));
    }
    return calls;
}

const QList<QStringList> kGnomeStop{whichCall("kwriteconfig6"), gsettingsCall(kGnome, "mode", "none")};

ProxyState running(qint64 port, QList<QString> bypass, bool systemProxy = true)
{
    return ProxyState{
        .isStart = true, .systemProxy = systemProxy, .bypassDomain = std::move(bypass), .port = port};
}

class ProxyManagerStateTest : public FakeDesktop
{
  protected:
    void SetUp() override
    {
        FakeDesktop::SetUp();
        install({"gsettings"});
        setDesktop("GNOME");
        useClock = std::make_unique<ClockOverride>(clock);
    }

    // Every manager is disposed and its last stop awaited while this test's desktop still exists.
    void TearDown() override
    {
        for (auto &manager : managers) {
            manager->dispose();
            settle(*manager);
        }
        managers.clear();
        useClock.reset();
        FakeDesktop::TearDown();
    }

    ProxyManagerState &makeManager()
    {
        managers.push_back(std::make_unique<ProxyManagerState>());
        managers.back()->initState([this] { return guard; });
        return *managers.back();
    }

    void settle(ProxyManagerState &manager) { ASSERT_TRUE(QCoro::waitFor(manager.whenIdle(10s))); }

    FakeClock clock;
    std::unique_ptr<ClockOverride> useClock;
    std::vector<std::unique_ptr<ProxyManagerState>> managers;
    std::optional<ProxyGuardParams> guard;
};
} // namespace

TEST_F(ProxyManagerStateTest, StartUpRecoversAndSwitchesOffBeforeTheProxyRuns)
{
    writeMarker();
    ProxyManagerState &manager = makeManager();
    manager.onProxyState(ProxyState{});
    settle(manager);
    EXPECT_TRUE(logged("detected stale system proxy from abnormal exit, recovering network"));
    // The recovery's stop and the first chain job's stop, in either interleaving.
    const QList<QStringList> recorded = calls();
    EXPECT_EQ(recorded.size(), 4);
    EXPECT_EQ(recorded.count(gsettingsCall(kGnome, "mode", "none")), 2);
    EXPECT_FALSE(markerExists());

    // Without a marker the first value still switches off, and recovery stays silent.
    clearCalls();
    ProxyManagerState &fresh = makeManager();
    fresh.onProxyState(ProxyState{});
    settle(fresh);
    EXPECT_EQ(calls(), kGnomeStop);
}

TEST_F(ProxyManagerStateTest, FollowsTheProxyStateThroughTheChain)
{
    ProxyManagerState &manager = makeManager();
    manager.onProxyState(ProxyState{});
    // Queued while the first job runs: they run one at a time, in order.
    manager.onProxyState(running(7890, {"localhost"}));
    manager.onProxyState(running(7890, {"localhost", "*.lan"}));
    settle(manager);
    EXPECT_EQ(calls(), kGnomeStop + gnomeStart("['localhost']", "7890") +
                           gnomeStart("['localhost', '*.lan']", "7890"));
    EXPECT_TRUE(markerExists());

    clearCalls();
    manager.onProxyState(running(7890, {"localhost", "*.lan"})); // unchanged: nothing to do
    settle(manager);
    EXPECT_TRUE(calls().isEmpty());

    manager.onProxyState(running(7890, {"localhost", "*.lan"}, false)); // system-proxy setting off
    settle(manager);
    EXPECT_EQ(calls(), kGnomeStop);
    EXPECT_FALSE(markerExists());
}

TEST_F(ProxyManagerStateTest, FailuresAreLoggedAndLaterJobsStillRun)
{
    ProxyManagerState &manager = makeManager();
    manager.onProxyState(running(0, {}));
    settle(manager);
    EXPECT_TRUE(logged("skip system proxy: invalid mixed port 0"));
    EXPECT_TRUE(logged("update system proxy failed"));
    EXPECT_TRUE(calls().isEmpty());

    failAt("gsettings", 1);
    manager.onProxyState(running(7890, {}));
    manager.onProxyState(ProxyState{});
    settle(manager);
    // The failed start wrote no marker; the stop after it ran all the same.
    EXPECT_EQ(calls(),
              (QList<QStringList>{whichCall("kwriteconfig6"), gsettingsCall(kGnome, "mode", "manual")} +
               kGnomeStop));
    EXPECT_FALSE(markerExists());
}

TEST_F(ProxyManagerStateTest, AProbeThatCannotRunEndsInTheChainWarning)
{
    ProxyManagerState &manager = makeManager();
    removeWhich();
    manager.onProxyState(running(7890, {}));
    settle(manager);
    EXPECT_TRUE(logged("update system proxy failed: cannot run which"))
        << logLines().join('\n').toStdString();
}

TEST_F(ProxyManagerStateTest, GuardRewritesTheSettingsEveryInterval)
{
    ProxyManagerState &manager = makeManager();
    manager.onProxyState(running(7890, {}));
    guard = ProxyGuardParams{.port = 7890, .bypassDomain = {}, .duration = 5};
    manager.onGuardParams(guard);
    settle(manager);
    clearCalls();

    clock.advance(4s);
    settle(manager);
    EXPECT_TRUE(calls().isEmpty());
    clock.advance(1s);
    settle(manager);
    EXPECT_EQ(calls(), gnomeStart("[]", "7890"));

    // The tick reads the guard parameters as they are now.
    clearCalls();
    guard->bypassDomain = {"localhost"};
    clock.advance(5s);
    settle(manager);
    EXPECT_EQ(calls(), gnomeStart("['localhost']", "7890"));

    // New parameters restart the timer with their period; equal ones leave it running.
    clearCalls();
    guard = ProxyGuardParams{.port = 7891, .bypassDomain = {"localhost"}, .duration = 10};
    manager.onGuardParams(guard);
    clock.advance(5s);
    settle(manager);
    EXPECT_TRUE(calls().isEmpty());
    manager.onGuardParams(ProxyGuardParams{.port = 7891, .bypassDomain = {"localhost"}, .duration = 10});
    clock.advance(5s);
    settle(manager);
    EXPECT_EQ(calls(), gnomeStart("['localhost']", "7891"));

    // A guard failure is logged as such.
    failAt("gsettings", 1 + 8 * 4);
    clock.advance(10s);
    settle(manager);
    EXPECT_TRUE(logged("proxy guard refresh failed"));

    // Out-of-range intervals are held to 5..600 s; no parameters stop the guard.
    manager.onGuardParams(ProxyGuardParams{.port = 7891, .bypassDomain = {}, .duration = 0});
    EXPECT_TRUE(manager.guardActive());
    clearCalls();
    guard.reset();
    clock.advance(5s);
    settle(manager);
    EXPECT_TRUE(calls().isEmpty()); // the tick found no parameters
    manager.onGuardParams(std::nullopt);
    EXPECT_FALSE(manager.guardActive());
}

TEST_F(ProxyManagerStateTest, OnlyAPortTheCoreHoldsIsAppliedByAStateOrAGuardTick)
{
    ProxyManagerState &manager = makeManager();
    qint64 heldPort = 0;
    manager.setPortCheck([&heldPort](qint64 port) { return port == heldPort; });
    manager.onProxyState(running(7890, {}));
    guard = ProxyGuardParams{.port = 7890, .bypassDomain = {}, .duration = 5};
    manager.onGuardParams(guard);
    settle(manager);
    // Someone else may listen there: the desktop's proxy is switched off instead, by the state and by
    // every guard tick.
    EXPECT_EQ(calls(), kGnomeStop);
    EXPECT_TRUE(logged("skip system proxy: port 7890 is not held by the core"));
    clearCalls();
    clock.advance(5s);
    settle(manager);
    EXPECT_EQ(calls(), kGnomeStop);
    EXPECT_FALSE(markerExists());

    // The core reports the port: a recheck applies the state, and the guard keeps it.
    clearCalls();
    heldPort = 7890;
    manager.recheck();
    settle(manager);
    EXPECT_EQ(calls(), gnomeStart("[]", "7890"));
    clearCalls();
    clock.advance(5s);
    settle(manager);
    EXPECT_EQ(calls(), gnomeStart("[]", "7890"));

    // The core lost it.
    clearCalls();
    heldPort = 0;
    manager.recheck();
    settle(manager);
    EXPECT_EQ(calls(), kGnomeStop);

    // A stopped proxy is left alone by a recheck.
    manager.onGuardParams(std::nullopt);
    manager.onProxyState(ProxyState{});
    settle(manager);
    clearCalls();
    heldPort = 7890;
    manager.recheck();
    settle(manager);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ProxyManagerStateTest, DisposeStopsTheGuardAndSwitchesOff)
{
    ProxyManagerState *manager = &makeManager();
    manager->onProxyState(running(7890, {}));
    guard = ProxyGuardParams{.port = 7890, .bypassDomain = {}, .duration = 5};
    manager->onGuardParams(guard);
    settle(*manager);
    EXPECT_TRUE(markerExists());
    clearCalls();

    manager->dispose();
    EXPECT_FALSE(manager->guardActive());
    settle(*manager);
    EXPECT_EQ(calls(), kGnomeStop);
    EXPECT_FALSE(markerExists());

    clearCalls();
    manager->onProxyState(running(7891, {})); // ignored once disposed
    clock.advance(10s);
    settle(*manager);
    EXPECT_TRUE(calls().isEmpty());
}
