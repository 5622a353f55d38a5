/*
 * Checks values that are computed from other providers: the current profile, the suspend flag, and
 * the rules for view mode, proxy guard, proxy state and system DNS. The store cases write source
 * values through notifiers, then read the derived provider or count what a listener received, so
 * both the result and the silence after an irrelevant write are tested. The rules in
 * DerivedStateExt are also called directly, without a store. One case links a store to the
 * database-backed profiles and has to wait for the event loop.
 */
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "providers/config.h"
#include "providers/derived_state.h"

#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Fields other than id and label keep their defaults, so two calls with the same arguments compare
// equal; the expectations below depend on that.
Profile profile(qint64 id, const char *label)
{
    return Profile{.id = id, .label = QString::fromLatin1(label)};
}

class CurrentProfileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_store.notifier(profilesProvider).setValue({profile(1, "one"), profile(2, "two")});
        m_store.notifier(currentProfileIdProvider).setValue(1);
        // Subscribing after both writes, without an immediate call, leaves m_seen empty at the
        // start of each test, so it records only what the test itself changes.
        m_subscription =
            m_store.listen(currentProfileProvider, [this](const auto *, const std::optional<Profile> &next) {
                m_seen.push_back(next);
            });
    }
    void setProfiles(const QList<Profile> &profiles)
    {
        m_store.notifier(profilesProvider).setValue(profiles);
    }

    // Declared before the subscription and therefore destroyed after it.
    store::Store m_store;
    store::Subscription m_subscription;
    std::vector<std::optional<Profile>> m_seen;
};

TEST_F(CurrentProfileTest, NotifiesOnlyWhenTheCurrentProfileChanges)
{
    EXPECT_EQ(m_store.read(currentProfileProvider), profile(1, "one"));

    // Profile 2 gets a new label and profile 3 appears, but profile 1, the selected one, stays
    // equal, so the listener must stay quiet.
    setProfiles({profile(1, "one"), profile(2, "renamed"), profile(3, "three")});
    EXPECT_TRUE(m_seen.empty());

    setProfiles({profile(1, "first"), profile(2, "renamed"), profile(3, "three")});
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen.back(), profile(1, "first"));

    // Profile 3 joined the list in the step above, so changing the id alone is enough to produce a
    // new value.
    m_store.notifier(currentProfileIdProvider).setValue(3);
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen.back(), profile(3, "three"));
}

TEST_F(CurrentProfileTest, EmptyWhenNoProfileHasTheId)
{
    m_store.notifier(currentProfileIdProvider).setValue(42);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_FALSE(m_seen.back().has_value());

    // Having no id gives the same empty result as the unknown id 42. Empty to empty is no change,
    // so the count stays at 1.
    m_store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    EXPECT_EQ(m_seen.size(), 1u);
    EXPECT_FALSE(m_store.read(profileProvider(std::nullopt)).has_value());
    EXPECT_EQ(m_store.read(profileProvider(2)), profile(2, "two"));
    EXPECT_EQ(profileProvider(2).text(), "profileProvider(2)");
}

class ProfilesLinkTest : public dbtest::DbFixture
{
};

TEST_F(ProfilesLinkTest, MirrorsTheProfilesStore)
{
    Profiles profiles(db());
    // The link is made only after the first load has finished, so the steps below start from a
    // settled list.
    ASSERT_TRUE(dbtest::waitUntil([&] { return profiles.isLoaded(); }));
    store::Store store;
    ProfilesStoreLink link(store, profiles);
    // Id 7 is selected before any profile has it, which keeps the current profile empty until the
    // put below.
    store.notifier(currentProfileIdProvider).setValue(7);
    std::vector<std::optional<Profile>> seen;
    auto subscription = store.listen(currentProfileProvider,
                                     [&seen](const auto *, const auto &next) { seen.push_back(next); });
    EXPECT_FALSE(store.read(currentProfileProvider).has_value());

    // The checks follow without pumping the event loop: a put must reach the linked store before
    // it returns.
    profiles.put(profile(7, "seven"));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen.back().has_value());
    EXPECT_EQ(seen.back()->label, QStringLiteral("seven"));

    // What the database delivers afterwards is mirrored as well.
    ASSERT_TRUE(dbtest::waitUntil([&] { return store.read(profilesProvider) == profiles.value(); }));
    profiles.del(7);
    EXPECT_FALSE(store.read(currentProfileProvider).has_value());
}

struct SuspendCase
{
    WifiSsidPermission permission;
    std::optional<QString> ssid;
    QList<QString> excluded;
    bool expected;
};

TEST(SuspendTest, NeedsPermissionAndAnExactlyExcludedNetwork)
{
    const QString home = QStringLiteral("Home");
    // Names are compared with case, so "home" does not match an excluded "Home". A match also
    // counts only with the permission granted and a network name present.
    const std::vector<SuspendCase> cases{
        {WifiSsidPermission::granted, home, {home}, true},
        {WifiSsidPermission::granted, QStringLiteral("home"), {home}, false},
        {WifiSsidPermission::denied, home, {home}, false},
        {WifiSsidPermission::granted, std::nullopt, {home}, false},
        {WifiSsidPermission::granted, QString(), {QString()}, false},
        {WifiSsidPermission::granted, home, {}, false},
    };
    for (const SuspendCase &c : cases) {
        // A new store for each row keeps values of one case from leaking into the next.
        store::Store store;
        store.notifier(locationPermissionsProvider).setValue(c.permission);
        store.notifier(currentSSIDProvider).setValue(c.ssid);
        store.notifier(excludeSSIDsProvider).setValue(c.excluded);
        EXPECT_EQ(store.read(suspendProvider), c.expected)
            << c.ssid.value_or(QStringLiteral("<none>")).toStdString();
        // The provider and the plain function must agree on every row.
        EXPECT_EQ(DerivedStateExt::suspendOf(c.permission, c.ssid, c.excluded), c.expected);
    }
}

TEST(SuspendTest, WithoutPermissionTheNetworkIsNotEvenWatched)
{
    store::Store store;
    int changes = 0;
    auto subscription = store.listen(suspendProvider, [&changes](const auto *, const auto &) { ++changes; });
    store.notifier(currentSSIDProvider).setValue(QStringLiteral("Home"));
    store.notifier(excludeSSIDsProvider).setValue({QStringLiteral("Home")});
    EXPECT_FALSE(store.read(suspendProvider));

    // Granting the permission is the one write that notifies. A final count of 1 shows that the
    // two earlier writes reached no listener.
    store.notifier(locationPermissionsProvider).setValue(WifiSsidPermission::granted);
    EXPECT_TRUE(store.read(suspendProvider));
    EXPECT_EQ(changes, 1);
}

TEST(DerivedRulesTest, ViewModeBoundariesBelongToTheNarrowerClass)
{
    using DerivedStateExt::viewModeOf;
    EXPECT_EQ(viewModeOf(0), ViewMode::mobile);
    EXPECT_EQ(viewModeOf(600), ViewMode::mobile);
    EXPECT_EQ(viewModeOf(600.5), ViewMode::laptop);
    EXPECT_EQ(viewModeOf(840), ViewMode::laptop);
    EXPECT_EQ(viewModeOf(840.5), ViewMode::desktop);
    // Ordered comparisons with NaN are false, so it satisfies neither upper bound and ends up in
    // the widest class.
    EXPECT_EQ(viewModeOf(std::numeric_limits<double>::quiet_NaN()), ViewMode::desktop);
}

TEST(DerivedRulesTest, ProxyGuardRunsOnlyWithEverythingOnAndClampsItsInterval)
{
    NetworkProps on;
    on.systemProxy = true;
    on.enableProxyGuard = true;
    // Pairs of configured duration and expected interval. The range is 5 to 600 inclusive: 3 and
    // -1 rise to 5, 1000 drops to 600, and 30 passes unchanged.
    const struct
    {
        qint64 duration;
        int interval;
    } clamps[] = {{3, 5}, {5, 5}, {30, 30}, {600, 600}, {1000, 600}, {-1, 5}};
    for (const auto &c : clamps) {
        NetworkProps network = on;
        network.proxyGuardDuration = c.duration;
        const auto params = DerivedStateExt::proxyGuardParamsOf(true, network, 7890);
        // Must be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(params) << c.duration;
        EXPECT_EQ(params->duration, c.interval) << c.duration;
        EXPECT_EQ(params->port, 7890);
        EXPECT_EQ(params->bypassDomain, network.bypassDomain);
    }

    // Each condition is switched off alone, so every one of them is shown to be enough to stop the
    // guard.
    NetworkProps guardOff = on;
    guardOff.enableProxyGuard = false;
    NetworkProps systemProxyOff = on;
    systemProxyOff.systemProxy = false;
    EXPECT_FALSE(DerivedStateExt::proxyGuardParamsOf(true, guardOff, 7890));
    EXPECT_FALSE(DerivedStateExt::proxyGuardParamsOf(true, systemProxyOff, 7890));
    EXPECT_FALSE(DerivedStateExt::proxyGuardParamsOf(false, on, 7890));
}

TEST(DerivedRulesTest, SuspendedProxyCountsAsStopped)
{
    const QList<QString> bypass{QStringLiteral("localhost")};
    // The two proxyStateOf calls differ only in the second argument, so that flag alone turns
    // isStart from true to false.
    EXPECT_FALSE(DerivedStateExt::proxyStateOf(true, true, true, bypass, 7890).isStart);
    EXPECT_EQ(DerivedStateExt::proxyStateOf(true, false, true, bypass, 7890),
              (ProxyState{.isStart = true, .systemProxy = true, .bypassDomain = bypass, .port = 7890}));
    // In both rows the result pairs the first argument with the last: (false, true, true) gives
    // {false, true}.
    EXPECT_EQ(DerivedStateExt::autoSetSystemDnsStateOf(false, true, true), (VM2<bool, bool>{false, true}));
    EXPECT_EQ(DerivedStateExt::autoSetSystemDnsStateOf(true, true, false), (VM2<bool, bool>{true, false}));
}

} // namespace
