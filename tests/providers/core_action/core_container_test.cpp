/*
 * Runs the container's event consumer and its hooks against a store and checks what reaches the
 * other side. The watch tests give a CoreEventConsumer hooks that count calls; a test calls
 * initState(), writes a provider, lets the event loop run and reads the counters. The later tests
 * take their store, peer and toasts from CoreActionTest and go through CoreContainer, so a crash
 * report or a hook call ends in the real actions.
 */
#include "core_action_fixture.h"
#include "models/profile.h"
#include "providers/config.h"
#include "providers/core_container.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"

namespace core_action_test {
namespace {

Profile profile(qint64 id)
{
    // A script profile without a script reads nothing from the database to make its set-up state.
    Profile p;
    p.id = id;
    p.label = QStringLiteral("p%1").arg(id);
    p.overwriteType = OverwriteType::script;
    return p;
}

// The container's watches: a new profile, new live settings and the logs switch reach the hooks.
class CoreContainerWatchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Four hooks are replaced here; the others keep their default value in the watch tests.
        CoreEventConsumer::Hooks hooks;
        hooks.fullSetup = [this] { ++fullSetups; };
        hooks.updateConfigDebounce = [this] { ++configUpdates; };
        // Start and stop write to one list, so a test can check their order as well as their
        // number.
        hooks.startLog = [this] { logSwitches.push_back(true); };
        hooks.stopLog = [this] { logSwitches.push_back(false); };
        consumer.emplace(store, std::move(hooks), &listeners);
    }

    // Three outcomes stay apart: -1 means no state is loaded, an empty value means a state without
    // a profile, and any other value is the loaded profile's id.
    std::optional<qint64> loadedProfileId()
    {
        const std::optional<SetupState> &state = store.read(currentSetupStateProvider);
        return state ? state->profileId : std::optional<qint64>(-1);
    }
    // A failed ASSERT leaves this helper but not the calling test, so the expectations after the
    // call still run.
    void waitForProfile(std::optional<qint64> id)
    {
        ASSERT_TRUE(spinUntil([&] { return loadedProfileId() == id; })) << "the set-up state did not load";
    }
    void editPatch(const std::function<void(ClashConfig &)> &edit)
    {
        // The edit works on the lambda's own copy, which becomes the new value when returned. The
        // pump afterwards lets the watchers react before the caller reads a counter.
        store.notifier(patchClashConfigProvider).update([&edit](ClashConfig patch) {
            edit(patch);
            return patch;
        });
        pump();
    }
    void setOpenLogs(bool open)
    {
        store.notifier(appSettingProvider).update([open](AppSettingProps props) {
            props.openLogs = open;
            return props;
        });
        pump();
    }

    // Profile 1 is current from the start, so its first load is not a change of profile.
    store::Store store{std::vector<store::Seed>{profilesProvider.seed({profile(1), profile(2)}),
                                                currentProfileIdProvider.seed(1)}};
    CoreEventManager hub;
    CoreEventListeners listeners{hub};
    // Filled in SetUp, once the hooks exist. It is declared after the store and the listeners, so
    // it is destroyed before them.
    std::optional<CoreEventConsumer> consumer;
    int fullSetups = 0;
    int configUpdates = 0;
    std::vector<bool> logSwitches;
};

TEST_F(CoreContainerWatchTest, OnlyAChangeOfProfileAsksForAFullSetUp)
{
    consumer->initState();
    waitForProfile(1);
    EXPECT_EQ(fullSetups, 0);

    // A rebuild of the same profile's state passes through "no state" and must not count.
    store.notifier(overrideDnsProvider).setValue(true);
    // Waiting for the id alone could succeed at once on the state from before the rebuild, so the
    // wait looks for the new DNS flag.
    ASSERT_TRUE(spinUntil([&] {
        const auto &state = store.read(currentSetupStateProvider);
        return state && state->overrideDns;
    }));
    EXPECT_EQ(fullSetups, 0);

    store.notifier(currentProfileIdProvider).setValue(2);
    waitForProfile(2);
    EXPECT_EQ(fullSetups, 1);

    // Having no profile counts as a change too: going from 2 to none makes the second set-up, and
    // going back to 1 the third.
    store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    waitForProfile(std::nullopt);
    EXPECT_EQ(fullSetups, 2);
    store.notifier(currentProfileIdProvider).setValue(1);
    waitForProfile(1);
    EXPECT_EQ(fullSetups, 3);
}

TEST_F(CoreContainerWatchTest, LiveSettingsAndTheLogsSwitch)
{
    consumer->initState();
    // The logs switch is reported once by initState() itself. It is off, so the list starts with
    // false, while the live settings cause no call at the start.
    EXPECT_EQ(logSwitches, (std::vector<bool>{false}));
    EXPECT_EQ(configUpdates, 0);

    editPatch([](ClashConfig &p) { p.mixedPort = 7000; });
    EXPECT_EQ(configUpdates, 1);
    // The patch changes here as well, but an edit of the hosts is not a live setting, so the count
    // stays at 1.
    editPatch([](ClashConfig &p) { p.hosts.insert(QStringLiteral("a.lan"), QStringLiteral("10.0.0.1")); });
    EXPECT_EQ(configUpdates, 1);

    setOpenLogs(true);
    setOpenLogs(false);
    EXPECT_EQ(logSwitches, (std::vector<bool>{false, true, false}));

    // The same kinds of edit as above must leave both results untouched once the consumer is
    // disposed.
    consumer->dispose();
    editPatch([](ClashConfig &p) { p.mixedPort = 7001; });
    setOpenLogs(true);
    EXPECT_EQ(configUpdates, 1);
    EXPECT_EQ(logSwitches.size(), 3u);
}

// The container wired to the real actions and the core link.
TEST_F(CoreActionTest, ACrashWhileConnectedIsHandledOnceAndShutsTheLinkDown)
{
    // The callback decides whether a crash is shown to the user: true lets the toast through, and
    // the background test below passes false.
    auto container = CoreContainer::start(store, [] { return true; });
    drive(action().connectCore());
    ASSERT_TRUE(service.isCompleted());

    container->consumer().onCrash(QStringLiteral("core done"));
    // Status and toast are checked right after the call without pumping, so they must change
    // inside onCrash(). The link goes down later and is waited for.
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(toasts, (std::vector<QString>{QStringLiteral("core done")}));
    ASSERT_TRUE(spinUntil([&] { return !service.isCompleted() && service.corePid() == 0; }));

    container->consumer().onCrash(QStringLiteral("core done"));
    EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(CoreActionTest, ACrashInTheBackgroundIsNotShown)
{
    auto container = CoreContainer::start(store, [] { return false; });
    // Writing the status directly replaces a real connection, and makes the later change to
    // disconnected visible.
    store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
    container->consumer().onCrash(QStringLiteral("core done"));
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(CoreActionTest, TheHooksReachTheActions)
{
    CoreEventConsumer::Hooks hooks = CoreContainer::makeHooks(store, [] { return true; });
    hooks.setDelay(Delay{QStringLiteral("a"), QStringLiteral("https://t"), 120});
    EXPECT_TRUE(spinUntil([&] {
        return store.read(delayDataSourceProvider).value(QStringLiteral("https://t")).value(QStringLiteral("a")) ==
               std::optional<int>(120);
    }));

    const ExternalProvider fresh{.name = QStringLiteral("sub"),
                                 .type = QStringLiteral("Proxy"),
                                 .path = std::nullopt,
                                 .count = 3,
                                 .subscriptionInfo = std::nullopt,
                                 .vehicleType = QStringLiteral("HTTP"),
                                 .updateAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC)};
    // The two entries differ in their count alone, 0 against 3. One entry with count 3 at the end
    // shows that the answer replaced the stored entry and was not added beside it.
    ExternalProvider stale = fresh;
    stale.count = 0;
    store.notifier(providersProvider).setValue({stale});
    answers["getExternalProvider"] = toJson(fresh).dump();
    EXPECT_TRUE(drive(hooks.refreshProvider(QStringLiteral("sub"))));
    EXPECT_EQ(peer->requestCount("getExternalProvider"), 1);
    ASSERT_EQ(store.read(providersProvider).size(), 1);
    EXPECT_EQ(store.read(providersProvider)[0].count, 3);

    hooks.startLog();
    pump();
    EXPECT_EQ(peer->requestCount("startLog"), 1);
}

} // namespace
} // namespace core_action_test
