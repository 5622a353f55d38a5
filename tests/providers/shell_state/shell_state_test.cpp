/*
 * Drives the providers that derive desktop proxy, DNS, dashboard and colour values from basic
 * settings. Most tests build a store, write the source slices through their notifiers and then
 * read the derived provider, either over a table of cases or through a listener that counts
 * changes. Those counts matter as much as the values, because a derived value that comes out equal
 * must not wake its listeners. The colour tests also set up the remote configuration and the
 * accent colour, which sit outside the store, before creating the store that reads them. A few
 * rules are pure functions of DerivedStateExt and are called without a store.
 */
#include "models/clash_config.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "providers/theme_state.h"
#include "state.h"

#include <QColor>
#include <QSizeF>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Used by setSuspended both as the current network and as the excluded one, so the two match
// exactly.
const QString home = QStringLiteral("Home");

// Counts the changes a listener sees and keeps the last value.
template <class T> struct Seen
{
    // Stays 0 when listening begins, since the first value is not reported, only later changes.
    int changes = 0;
    // Empty until the first change. Where T is itself an optional there are two layers: this one
    // says whether a change was seen, the inner one whether the new value is present.
    std::optional<T> last;
};

// The listener holds seen by reference, so seen must outlive the returned subscription. Callers
// declare the Seen object first, which makes the subscription go away before it. The subscription
// has to be kept in a variable for as long as changes should be counted.
template <class H, class T> store::Subscription record(store::Store &store, const H &handle, Seen<T> &seen)
{
    return store.listen(handle, [&seen](const auto *, const T &next) {
        ++seen.changes;
        seen.last = next;
    });
}

// Running is expressed by a run time being present at all; std::nullopt means stopped. The figure
// 1000 has no meaning of its own, as later run times do not alter the derived values tested here.
void setRunning(store::Store &store, bool running)
{
    store.notifier(runTimeProvider).setValue(running ? std::optional<qint64>(1000) : std::nullopt);
}

// Permission and current network are the same for both arguments, so the result depends on the
// exclusion list alone: it holds the current network when suspended and is empty otherwise.
void setSuspended(store::Store &store, bool suspended)
{
    // The permission starts as denied, so it is granted here explicitly.
    store.notifier(locationPermissionsProvider).setValue(WifiSsidPermission::granted);
    store.notifier(currentSSIDProvider).setValue(home);
    store.notifier(excludeSSIDsProvider).setValue(suspended ? QList<QString>{home} : QList<QString>{});
}

// The edit works on a copy of the current settings, which is then stored whole. Fields it leaves
// alone keep their values, so a test can change one setting and know that nothing else moved.
void editNetwork(store::Store &store, const std::function<void(NetworkProps &)> &edit)
{
    store.notifier(networkSettingProvider).update([&edit](NetworkProps props) {
        edit(props);
        return props;
    });
}

void setMixedPort(store::Store &store, qint64 port)
{
    store.notifier(patchClashConfigProvider).update([port](ClashConfig config) {
        config.mixedPort = port;
        return config;
    });
}

// isStart needs running and not suspended, and nothing else. The systemProxy setting passes
// through untouched: the row {true, true, true, false} is running but suspended, so isStart is
// false while systemProxy stays true, and {true, false, false, true} counts as started with the
// system proxy off.
TEST(ProxyStateTest, OnlyARunningUnsuspendedProxyCountsAsStarted)
{
    const struct
    {
        bool running;
        bool suspended;
        bool systemProxy;
        bool isStart;
    } cases[] = {
        {true, false, true, true},  {true, true, true, false},  {false, false, true, false},
        {false, true, true, false}, {true, false, false, true}, {false, false, false, false},
    };
    for (const auto &c : cases) {
        // A new store for each row keeps values of the row before from leaking in.
        store::Store store;
        setRunning(store, c.running);
        setSuspended(store, c.suspended);
        editNetwork(store, [&c](NetworkProps &props) {
            props.systemProxy = c.systemProxy;
            props.bypassDomain = {QStringLiteral("localhost")};
        });
        setMixedPort(store, 7890);
        // The whole struct is compared, so the bypass list and port are fixed above to known
        // values instead of relying on defaults.
        const ProxyState expected{.isStart = c.isStart,
                                  .systemProxy = c.systemProxy,
                                  .bypassDomain = {QStringLiteral("localhost")},
                                  .port = 7890};
        EXPECT_EQ(store.read(proxyStateProvider), expected)
            << "running " << c.running << " suspended " << c.suspended << " systemProxy " << c.systemProxy;
    }
}

// The derived state is compared by value before listeners are told, so source changes that leave
// all four fields equal stay silent.
TEST(ProxyStateTest, NotifiesOnWhatTheDesktopSettingUsesOnly)
{
    store::Store store;
    setRunning(store, true);
    Seen<ProxyState> seen;
    auto subscription = record(store, proxyStateProvider, seen);

    // The run time ticks every second; a guard or DNS setting is not part of the proxy setting.
    store.notifier(runTimeProvider).setValue(2000);
    editNetwork(store, [](NetworkProps &props) { props.proxyGuardDuration = 120; });
    // The flag is flipped instead of set, so the setting really changes whatever its default is.
    editNetwork(store, [](NetworkProps &props) { props.autoSetSystemDns = !props.autoSetSystemDns; });
    EXPECT_EQ(seen.changes, 0);

    // A reordered bypass list is applied again.
    editNetwork(store, [](NetworkProps &props) {
        // This needs a default list that differs from its own reverse; with fewer than two entries
        // the result would be equal and no change would be counted.
        std::reverse(props.bypassDomain.begin(), props.bypassDomain.end());
    });
    EXPECT_EQ(seen.changes, 1);
    setMixedPort(store, 7000);
    // ASSERT ends the test here if the change did not arrive, so the next line does not judge a
    // value left from the step before.
    ASSERT_EQ(seen.changes, 2);
    EXPECT_EQ(seen.last->port, 7000);
    setRunning(store, false);
    ASSERT_EQ(seen.changes, 3);
    EXPECT_FALSE(seen.last->isStart);
}

// The parameters exist only while running with both the system proxy and the guard on. The
// interval is then held within 5 to 600, both ends included: 3 becomes 5, 1000 becomes 600, and 5,
// 30 and 600 stay as they are.
TEST(ProxyGuardParamsTest, PresentOnlyWithEverythingOnAndBoundedInterval)
{
    const struct
    {
        bool running;
        bool systemProxy;
        bool guard;
        qint64 duration;
        // The duration after bounding, or std::nullopt where no parameters may be produced at all.
        std::optional<int> interval;
    } cases[] = {
        {true, true, true, 30, 30},
        {true, true, true, 3, 5},
        {true, true, true, 1000, 600},
        {true, true, true, 5, 5},
        {true, true, true, 600, 600},
        {true, true, false, 30, std::nullopt},
        {false, true, true, 30, std::nullopt},
        {true, false, true, 30, std::nullopt},
    };
    for (const auto &c : cases) {
        store::Store store;
        setRunning(store, c.running);
        editNetwork(store, [&c](NetworkProps &props) {
            props.systemProxy = c.systemProxy;
            props.enableProxyGuard = c.guard;
            props.proxyGuardDuration = c.duration;
        });
        setMixedPort(store, 7892);
        const std::optional<ProxyGuardParams> params = store.read(proxyGuardParamsProvider);
        // Presence is compared first, because the checks below dereference c.interval as well as
        // params. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(params.has_value(), c.interval.has_value()) << "duration " << c.duration;
        if (!params)
            continue;
        EXPECT_EQ(params->duration, *c.interval);
        EXPECT_EQ(params->port, 7892);
        // The rows do not touch the bypass list, so it is compared with whatever the settings
        // currently hold.
        EXPECT_EQ(params->bypassDomain, store.read(networkSettingProvider).bypassDomain);
    }
}

// Counts how often the parameters change as listeners see it; a rebuilt but equal value has to
// count as nothing.
TEST(ProxyGuardParamsTest, FollowsThePortWhileOnAndKeepsStillWhenRebuiltEqual)
{
    store::Store store;
    setRunning(store, true);
    editNetwork(store, [](NetworkProps &props) {
        props.systemProxy = true;
        props.enableProxyGuard = true;
    });
    Seen<std::optional<ProxyGuardParams>> seen;
    auto subscription = record(store, proxyGuardParamsProvider, seen);

    // An equal bypass list from a new list object keeps the guard timer as it is.
    editNetwork(store, [](NetworkProps &props) {
        // Copying a QList shares its storage, so the list is rebuilt from iterators to get
        // separate storage. Only a comparison of the elements can then find the two equal.
        props.bypassDomain = QList<QString>(props.bypassDomain.cbegin(), props.bypassDomain.cend());
    });
    store.notifier(runTimeProvider).setValue(5000);
    EXPECT_EQ(seen.changes, 0);

    setMixedPort(store, 9000);
    ASSERT_EQ(seen.changes, 1);
    // The first dereference opens the recorder's optional, the arrow opens the optional parameters
    // inside it.
    EXPECT_EQ((*seen.last)->port, 9000);

    editNetwork(store, [](NetworkProps &props) { props.enableProxyGuard = false; });
    ASSERT_EQ(seen.changes, 2);
    // A change was seen, and its value is empty: has_value() asks the inner optional here, not the
    // recorder's.
    EXPECT_FALSE(seen.last->has_value());
    // Off is off whatever the port does.
    setMixedPort(store, 9100);
    // With the guard off the result is std::nullopt before and after the port change, and two
    // empty values are equal.
    EXPECT_EQ(seen.changes, 2);
}

// The first member is true only when running and real TUN are both true; the second is the setting
// alone. For example, stopped with real TUN and the setting on gives {false, true}, so stopping
// does not hide the setting.
TEST(AutoSetSystemDnsStateTest, PairsRealTunWhileRunningWithTheSetting)
{
    const struct
    {
        bool running;
        bool realTun;
        bool autoDns;
        VM2<bool, bool> expected;
    } cases[] = {
        {true, true, true, {true, true}},      {true, false, true, {false, true}},
        {false, true, true, {false, true}},    {true, true, false, {true, false}},
        {false, false, false, {false, false}},
    };
    for (const auto &c : cases) {
        store::Store store;
        setRunning(store, c.running);
        store.notifier(realTunEnableProvider).setValue(c.realTun);
        editNetwork(store, [&c](NetworkProps &props) { props.autoSetSystemDns = c.autoDns; });
        EXPECT_EQ(store.read(autoSetSystemDnsStateProvider), c.expected)
            << c.running << c.realTun << c.autoDns;
    }
}

// Only the name is filled in; the connect rule tested with it asks whether groups are present.
Group group(const char *name)
{
    Group group;
    group.name = QString::fromLatin1(name);
    return group;
}

// The id is the part that matters: the connect rule looks for Profile::subscriptionProfileId and
// then for a URL on that profile.
Profile subscriptionProfile(const QString &url)
{
    return Profile{.id = Profile::subscriptionProfileId, .label = QStringLiteral("sub"), .url = url};
}

// The first rule that applies decides. A valid plan gives true; a plan id other than 0 without
// validity gives false, even with groups or a subscription profile present; a subscription profile
// with a URL gives true; otherwise the answer is whether there are any groups. So plan id 5 with
// GLOBAL present is false, while plan id 0 with the same group falls through to true.
TEST(DashboardCanConnectTest, DecidesInOrderStatusPlanProfileGroups)
{
    const Group global = group("GLOBAL");
    const struct
    {
        const char *name;
        bool planValid;
        // std::nullopt leaves the account information unset, while 0 stores information whose plan
        // counts as none. Both fall through to the profile and group rules.
        std::optional<qint64> planId;
        // Only the profile with the subscription id is looked at: the last row has a URL under id
        // 1 and still expects false.
        QList<Profile> profiles;
        QList<Group> groups;
        bool expected;
    } cases[] = {
        {"valid plan, nothing else", true, std::nullopt, {}, {}, true},
        {"valid plan with a plan id", true, 5, {}, {}, true},
        {"plan exists but not valid, groups present", false, 5, {}, {global}, false},
        {"plan exists but not valid, subscription profile",
         false,
         5,
         {subscriptionProfile(QStringLiteral("https://panel/sub"))},
         {global},
         false},
        {"no info, profile without URL, no groups",
         false,
         std::nullopt,
         {subscriptionProfile(QString())},
         {},
         false},
        {"no info, profile without URL, one group",
         false,
         std::nullopt,
         {subscriptionProfile(QString())},
         {global},
         true},
        {"no info, subscription profile with URL",
         false,
         std::nullopt,
         {subscriptionProfile(QStringLiteral("https://panel/sub"))},
         {},
         true},
        {"info without a plan falls through", false, 0, {}, {global}, true},
        {"info without a plan, nothing", false, 0, {}, {}, false},
        {"another profile with a URL does not count",
         false,
         std::nullopt,
         {Profile{.id = 1, .url = QStringLiteral("https://elsewhere/")}},
         {},
         false},
    };
    for (const auto &c : cases) {
        store::Store store;
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = c.planValid});
        if (c.planId)
            store.notifier(subscribeInfoProvider).setValue(SubscribeInfo{.plan = {.id = *c.planId}});
        store.notifier(profilesProvider).setValue(c.profiles);
        store.notifier(groupsProvider).setValue(c.groups);
        EXPECT_EQ(store.read(dashboardCanConnectProvider), c.expected) << c.name;
    }
}

TEST(DashboardCanConnectTest, FollowsTheAccountAsItLoads)
{
    store::Store store;
    // With a group present and no account information the answer starts as true. Without it the
    // next step would go from false to false and no change would be seen.
    store.notifier(groupsProvider).setValue({group("GLOBAL")});
    Seen<bool> seen;
    auto subscription = record(store, dashboardCanConnectProvider, seen);
    EXPECT_TRUE(store.read(dashboardCanConnectProvider));

    store.notifier(subscribeInfoProvider).setValue(SubscribeInfo{.plan = {.id = 5}});
    ASSERT_EQ(seen.changes, 1);
    EXPECT_FALSE(*seen.last);
    store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = true});
    ASSERT_EQ(seen.changes, 2);
    EXPECT_TRUE(*seen.last);
}

// The content width is the view width less the side bar: 1000 - 250 = 750 at first, and 1000 - 300
// = 700 after the side bar grows.
TEST(DashboardStateTest, CarriesTilesAndTheWidthBesideTheSideBar)
{
    store::Store store;
    store.notifier(viewSizeProvider).setValue(QSizeF(1000, 700));
    store.notifier(sideWidthProvider).setValue(250);
    Seen<DashboardState> seen;
    auto subscription = record(store, dashboardStateProvider, seen);
    EXPECT_EQ(store.read(dashboardStateProvider),
              (DashboardState{.dashboardWidgets = defaultDashboardWidgets(), .contentWidth = 750}));

    // A setting the dashboard does not show changes nothing.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        // Flipped, so that the setting differs from its default whichever that is.
        props.autoLaunch = !props.autoLaunch;
        return props;
    });
    EXPECT_EQ(seen.changes, 0);

    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.dashboardWidgets = {DashboardWidget::trafficUsage};
        return props;
    });
    ASSERT_EQ(seen.changes, 1);
    EXPECT_EQ(seen.last->dashboardWidgets, QList<DashboardWidget>{DashboardWidget::trafficUsage});
    store.notifier(sideWidthProvider).setValue(300);
    ASSERT_EQ(seen.changes, 2);
    EXPECT_EQ(seen.last->contentWidth, 700);
}

// One store is resized through all three widths, so the check also covers reading the offset again
// after the view size has changed.
TEST(OverlayTopOffsetTest, SameInEveryLayout)
{
    store::Store store;
    for (const double width : {400.0, 700.0, 1200.0}) {
        store.notifier(viewSizeProvider).setValue(QSizeF(width, 600));
        EXPECT_EQ(store.read(overlayTopOffsetProvider), 96) << width;
    }
}

// The remote configuration and the accent colour live outside the store; each test starts without
// either and leaves none behind.
class ColorTest : public ::testing::Test
{
  protected:
    // Cleared before the test as well as after it, since the source is shared by the whole process
    // and a test outside this fixture could have left a value.
    void SetUp() override { remoteConfigSource().setCurrent(std::nullopt); }
    void TearDown() override { remoteConfigSource().setCurrent(std::nullopt); }

    // Replaces the whole remote configuration with one that sets nothing but the colour.
    static void setRemoteColor(const QString &color)
    {
        remoteConfigSource().setCurrent(RemoteConfig{.primaryColor = color});
    }

    // Declared before m_override, which takes a reference to it; members are destroyed in reverse
    // order, so the override ends before the state it points to. Tests change accentColor here to
    // set the accent that the colour rules see.
    GlobalState m_global;
    GlobalStateOverride m_override{m_global};
    // Comes last, so it is created once the override is in place and destroyed before the override
    // is lifted.
    store::Store m_store;
};

// Gives a theme that counts as touched by the user. With it the remote colour is not used, even
// when color is std::nullopt.
ThemeProps customisedTheme(std::optional<qint64> color)
{
    ThemeProps theme;
    theme.primaryColor = color;
    theme.schemeVariant = SchemeVariant::vibrant;
    return theme;
}

// An untouched theme takes the remote colour if it parses and defaultPrimaryColor if not; a
// customised theme keeps its own colour, even an absent one. "#FF0000" becomes 0xFFFF0000, because
// the text has no alpha and is read as opaque.
TEST_F(ColorTest, EffectivePrimaryColorPrefersTheUsersCustomisedTheme)
{
    const struct
    {
        const char *name;
        std::optional<QString> remoteColor;
        ThemeProps theme;
        // std::nullopt here means no primary colour at all, which is a different answer from the
        // default colour.
        std::optional<qint64> expected;
    } cases[] = {
        {"no remote configuration", std::nullopt, ThemeProps{}, defaultPrimaryColor},
        {"remote colour on an untouched theme", QStringLiteral("#FF0000"), ThemeProps{}, 0xFFFF0000},
        {"unparsable remote colour", QStringLiteral("reddish"), ThemeProps{}, defaultPrimaryColor},
        {"customised theme keeps its colour", QStringLiteral("#FF0000"), customisedTheme(0xFF00FF00),
         0xFF00FF00},
        {"customised theme without colour", QStringLiteral("#FF0000"), customisedTheme(std::nullopt),
         std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.remoteColor)
            setRemoteColor(*c.remoteColor);
        else
            remoteConfigSource().setCurrent(std::nullopt);
        // No RemoteConfigStoreLink is made in this test, so the remote configuration is put in
        // place before the store that reads it.
        store::Store store;
        store.notifier(themeSettingProvider).setValue(c.theme);
        EXPECT_EQ(store.read(effectivePrimaryColorProvider), c.expected) << c.name;
    }
}

// The remote configuration changes outside the store, so without the link listeners of the derived
// colour would not hear of it.
TEST_F(ColorTest, LinkRefreshesTheStoreWhenTheRemoteConfigurationChanges)
{
    // Must exist before the configuration is changed below. As a local it ends before m_store,
    // which belongs to the fixture.
    RemoteConfigStoreLink link(m_store);
    Seen<std::optional<qint64>> seen;
    auto subscription = record(m_store, effectivePrimaryColorProvider, seen);
    EXPECT_EQ(m_store.read(effectivePrimaryColorProvider), defaultPrimaryColor);

    setRemoteColor(QStringLiteral("#00FF00"));
    ASSERT_EQ(seen.changes, 1);
    EXPECT_EQ(*seen.last, 0xFF00FF00);
    EXPECT_EQ(m_store.read(remoteConfigProvider), RemoteConfig{.primaryColor = QStringLiteral("#00FF00")});

    remoteConfigSource().setCurrent(std::nullopt);
    // Clearing the configuration is a change too, and the untouched theme falls back to the
    // default colour.
    ASSERT_EQ(seen.changes, 2);
    EXPECT_EQ(*seen.last, defaultPrimaryColor);
    EXPECT_FALSE(m_store.read(remoteConfigProvider).has_value());
}

// The seed is the asked colour if there is one, then the configured colour unless ignoreConfig is
// set, then the accent, then fallbackSeedColor. With ignoreConfig, a red remote colour and an
// accent, the red is skipped and the accent wins; take the accent away and the fallback is left.
TEST_F(ColorTest, SchemeSeedPrecedence)
{
    // The accent, asked, remote and user colours all differ, so the resulting scheme shows which
    // source was chosen.
    const QRgb accent = 0xFF00AA55;
    const QRgb asked = 0xFF6750A4;
    const struct
    {
        const char *name;
        std::optional<QRgb> color;
        bool ignoreConfig;
        std::optional<QString> remoteColor;
        ThemeProps theme;
        std::optional<QRgb> accent;
        // The colour expected to win, from which the expected scheme is computed below.
        QRgb seed;
    } cases[] = {
        {"asked colour beats everything", asked, false, QStringLiteral("#FF0000"), ThemeProps{}, accent,
         asked},
        {"asked colour beats ignoreConfig", asked, true, QStringLiteral("#FF0000"), ThemeProps{}, accent,
         asked},
        {"remote colour on an untouched theme", std::nullopt, false, QStringLiteral("#FF0000"), ThemeProps{},
         accent, 0xFFFF0000},
        {"ignoreConfig skips the remote colour for the accent", std::nullopt, true, QStringLiteral("#FF0000"),
         ThemeProps{}, accent, accent},
        {"ignoreConfig without an accent", std::nullopt, true, QStringLiteral("#FF0000"), ThemeProps{},
         std::nullopt, fallbackSeedColor},
        {"user's colour", std::nullopt, false, std::nullopt, customisedTheme(0xFF00FF00), accent, 0xFF00FF00},
        {"customised theme without colour takes the accent", std::nullopt, false, QStringLiteral("#FF0000"),
         customisedTheme(std::nullopt), accent, accent},
        {"nothing at all", std::nullopt, false, std::nullopt, customisedTheme(std::nullopt), std::nullopt,
         fallbackSeedColor},
    };
    for (const auto &c : cases) {
        if (c.remoteColor)
            setRemoteColor(*c.remoteColor);
        else
            remoteConfigSource().setCurrent(std::nullopt);
        // m_global is shared by all rows, so the accent is written for each one, with std::nullopt
        // clearing the one before.
        m_global.accentColor = c.accent ? std::optional<QColor>(QColor::fromRgba(*c.accent)) : std::nullopt;
        store::Store store;
        store.notifier(themeSettingProvider).setValue(c.theme);
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            const ColorSchemeRequest request{
                .brightness = brightness, .color = c.color, .ignoreConfig = c.ignoreConfig};
            // The variant is taken from the theme even where the seed comes from elsewhere, and
            // the seed is the same for both brightnesses.
            EXPECT_EQ(store.read(genColorSchemeProvider(request)),
                      colorSchemeFromSeed(c.seed, c.theme.schemeVariant, brightness))
                << c.name;
        }
    }
}

TEST_F(ColorTest, SchemeFollowsTheVariantAndTheConfiguredColour)
{
    m_global.accentColor = QColor::fromRgba(0xFF00AA55);
    const auto member = genColorSchemeProvider(ColorSchemeRequest{.brightness = Brightness::dark});
    Seen<ColorScheme> seen;
    auto subscription = record(m_store, member, seen);

    // Variant and colour change in a single update, so listeners see one change, not two.
    m_store.notifier(themeSettingProvider).update([](ThemeProps theme) {
        theme.schemeVariant = SchemeVariant::tonalSpot;
        theme.primaryColor = 0xFFAA0000;
        return theme;
    });
    ASSERT_EQ(seen.changes, 1);
    EXPECT_EQ(*seen.last, colorSchemeFromSeed(0xFFAA0000, SchemeVariant::tonalSpot, Brightness::dark));

    // A scheme that ignores the configuration does not move with the configured colour.
    const auto accentMember =
        genColorSchemeProvider(ColorSchemeRequest{.brightness = Brightness::dark, .ignoreConfig = true});
    Seen<ColorScheme> accentSeen;
    auto accentSubscription = record(m_store, accentMember, accentSeen);
    m_store.notifier(themeSettingProvider).update([](ThemeProps theme) {
        theme.primaryColor = 0xFF0000AA;
        return theme;
    });
    // The second update moves only the colour, which reaches the first scheme alone.
    EXPECT_EQ(seen.changes, 2);
    EXPECT_EQ(accentSeen.changes, 0);
    // Ignoring the configuration concerns the colour only: the seed is still the accent, but the
    // variant is the tonalSpot set above.
    EXPECT_EQ(m_store.read(accentMember),
              colorSchemeFromSeed(0xFF00AA55, SchemeVariant::tonalSpot, Brightness::dark));
}

// An invalid QColor is not the same as a missing one, as the optional around it does hold a value.
// Both have to end at the fallback, so validity must be checked as well as presence.
TEST(ColorSchemeSeedTest, AnAccentThatCouldNotBeReadGivesTheFixedBlue)
{
    EXPECT_EQ(DerivedStateExt::colorSchemeSeedOf(std::nullopt, std::nullopt, QColor()), fallbackSeedColor);
    EXPECT_EQ(DerivedStateExt::colorSchemeSeedOf(std::nullopt, std::nullopt, std::nullopt),
              fallbackSeedColor);
}

// The request is the key of the provider family: equal requests must give equal handles with equal
// hashes, or two users of one scheme would get separate members. The text spells out every field,
// with "null" for an unset colour and eight lowercase hex digits for a set one.
TEST(ColorSchemeRequestTest, MembersAreOnePerRequestAndNamedByIt)
{
    const ColorSchemeRequest plain{.brightness = Brightness::dark};
    EXPECT_EQ(genColorSchemeProvider(plain).text(),
              "genColorSchemeProvider(Brightness.dark, color: null, ignoreConfig: false)");
    const ColorSchemeRequest coloured{
        .brightness = Brightness::light, .color = 0xFF1976D2, .ignoreConfig = true};
    EXPECT_EQ(genColorSchemeProvider(coloured).text(),
              "genColorSchemeProvider(Brightness.light, color: Color(0xff1976d2), ignoreConfig: true)");
    EXPECT_EQ(genColorSchemeProvider(plain),
              genColorSchemeProvider(ColorSchemeRequest{.brightness = Brightness::dark}));
    // The request is copied into a separate object, so the equal hashes must come from the field
    // values and not from the object's address.
    EXPECT_EQ(genColorSchemeProvider(plain).hash(), genColorSchemeProvider(ColorSchemeRequest{plain}).hash());
    EXPECT_FALSE(genColorSchemeProvider(plain) == genColorSchemeProvider(coloured));
}

// Configurations are compared by value: four calls to setCurrent give two signals, as the second
// of each pair brings nothing new. A local source keeps the shared one out of the test.
TEST(RemoteConfigSourceTest, TellsOnlyOfRealChanges)
{
    RemoteConfigSource source;
    int changes = 0;
    // Sender and receiver live on one thread, so the lambda runs inside setCurrent and the count
    // is up to date when the call returns.
    QObject::connect(&source, &RemoteConfigSource::changed, &source, [&changes] { ++changes; });
    source.setCurrent(RemoteConfig{.testUrl = QStringLiteral("https://probe/204")});
    source.setCurrent(RemoteConfig{.testUrl = QStringLiteral("https://probe/204")});
    EXPECT_EQ(changes, 1);
    source.setCurrent(std::nullopt);
    source.setCurrent(std::nullopt);
    EXPECT_EQ(changes, 2);
}

// Stands in for the navigation's item type, which lives with the views.
struct Tool
{
    int id = 0;
    QList<NavigationItemMode> modes{};

    // Needed to compare whole lists of tools in the test below.
    bool operator==(const Tool &) const = default;
};

// The mobile view lists all items carrying the more mode. The laptop and desktop views drop those
// that also carry desktop, so item 2 is listed on mobile only. Items 3 and 4 lack the more mode
// and appear nowhere, and the order of the input is kept.
TEST(MoreToolsTest, WideWindowsLeaveSideBarItemsOutOfTheMoreList)
{
    using Mode = NavigationItemMode;
    // Ids run one ahead of positions, so items[4] is the tool with id 5.
    const QList<Tool> items{
        {1, {Mode::more}}, {2, {Mode::more, Mode::desktop}}, {3, {Mode::desktop}},
        {4, {}},           {5, {Mode::mobile, Mode::more}},
    };
    EXPECT_EQ(DerivedStateExt::moreToolsItemsOf(items, ViewMode::mobile),
              (QList<Tool>{items[0], items[1], items[4]}));
    EXPECT_EQ(DerivedStateExt::moreToolsItemsOf(items, ViewMode::laptop), (QList<Tool>{items[0], items[4]}));
    EXPECT_EQ(DerivedStateExt::moreToolsItemsOf(items, ViewMode::desktop), (QList<Tool>{items[0], items[4]}));
}

// Both conditions are required: losing focus or showing another page is enough to make it
// inactive.
TEST(DashboardUiActiveTest, OnlyOnTheDashboardInTheFocusedWindow)
{
    EXPECT_TRUE(DerivedStateExt::dashboardUiActiveOf(true, PageLabel::dashboard));
    EXPECT_FALSE(DerivedStateExt::dashboardUiActiveOf(false, PageLabel::dashboard));
    EXPECT_FALSE(DerivedStateExt::dashboardUiActiveOf(true, PageLabel::proxies));
}

} // namespace
