/*
 * Checks the values that the proxies views read, which are worked out from the groups, the
 * settings, the current profile and the measured delays. A test writes those inputs to a store and
 * reads the derived providers right after, with no core, database or event loop in between. Where
 * it matters how often a view is told, it counts notifications or collects the values seen. The
 * inputs are independent of each other, so a test sets just the ones its provider uses.
 */
#include "common/constant.h"
#include "models/profile.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/current_page_label.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "providers/shell_state.h"
#include "providers/theme_state.h"

#include <QSizeF>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The flag is optional because absent and false are different cases for the filter by mode. By
// default a group is a visible selector with no current member and no test URL of its own.
Group groupOf(const QString &name, const QStringList &members, std::optional<bool> hidden = false,
              std::optional<QString> now = std::nullopt, GroupType type = GroupType::Selector,
              std::optional<QString> testUrl = std::nullopt)
{
    Group group;
    group.name = name;
    group.type = type;
    group.hidden = hidden;
    group.now = std::move(now);
    group.testUrl = std::move(testUrl);
    for (const QString &member : members)
        group.all.append(Proxy{.name = member, .type = QStringLiteral("Shadowsocks"), .now = std::nullopt});
    return group;
}

QStringList namesOf(const QList<Group> &groups)
{
    QStringList names;
    for (const Group &group : groups)
        names.append(group.name);
    return names;
}

QStringList membersOf(const Group &group)
{
    QStringList names;
    for (const Proxy &member : group.all)
        names.append(member.name);
    return names;
}

const QString kDelayUrl = QStringLiteral("https://delay.test/generate_204");
const QString kGroupUrl = QStringLiteral("https://group.test/generate_204");

// A store with the settings slices held as the program's views hold them and a current profile.
class ProxiesStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        keep.push_back(store.listen(appSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(proxiesStyleSettingProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
    }

    // The id is the same on each call, so a second call replaces the profile and its choices
    // instead of adding another. The list goes straight into the provider, without a database.
    void useProfile(const QMap<QString, QString> &selectedMap, std::optional<QString> currentGroupName = {})
    {
        Profile profile;
        profile.id = 1;
        profile.selectedMap = selectedMap;
        profile.currentGroupName = std::move(currentGroupName);
        store.notifier(profilesProvider).setValue(QList<Profile>{profile});
        store.notifier(currentProfileIdProvider).setValue(qint64(1));
    }
    void useMode(Mode mode)
    {
        store.notifier(patchClashConfigProvider).update([mode](ClashConfig config) {
            config.mode = mode;
            return config;
        });
    }
    void useStyle(const std::function<void(ProxiesStyleProps &)> &edit)
    {
        // The edit changes the props in place and the lambda returns them, so the style fields it
        // does not touch keep their values.
        store.notifier(proxiesStyleSettingProvider).update([&edit](ProxiesStyleProps props) {
            edit(props);
            return props;
        });
    }
    void useTestUrl(const QString &url)
    {
        store.notifier(appSettingProvider).update([url](AppSettingProps props) {
            props.testUrl = url;
            return props;
        });
    }

    store::Store store;
    // Declared after the store and therefore destroyed before it, so the subscriptions end while
    // the store still exists.
    std::vector<store::Subscription> keep;
};

TEST_F(ProxiesStateTest, TheModeDecidesWhichGroupsAreShown)
{
    // Hidden is flagged true and Unflagged has no flag at all. Rule mode leaves out both, global
    // mode shows both, and the order of the list is kept in either.
    store.notifier(groupsProvider)
        .setValue({groupOf("A", {"a"}), groupOf("GLOBAL", {"A", "a"}), groupOf("Hidden", {"a"}, true),
                   groupOf("Unflagged", {"a"}, std::nullopt), groupOf("B", {"a"})});
    struct Case
    {
        Mode mode;
        QStringList shown;
    };
    const Case cases[] = {
        // An absent flag hides the group in rule mode; GLOBAL is never shown there.
        {Mode::rule, {"A", "B"}},
        {Mode::global, {"A", "GLOBAL", "Hidden", "Unflagged", "B"}},
        {Mode::direct, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(textForm(c.mode).toStdString());
        useMode(c.mode);
        EXPECT_EQ(namesOf(store.read(currentGroupsStateProvider).value), c.shown);
    }
}

TEST_F(ProxiesStateTest, TheCoresLiveChoicesDoNotChangeTheShownGroups)
{
    // Both places where the core reports a live choice are filled: the group's current member and
    // the one of its first proxy, as when that member is itself a group.
    Group a = groupOf("A", {"x", "y"}, false, QStringLiteral("x"));
    a.all[0].now = QStringLiteral("inner");
    store.notifier(groupsProvider).setValue({a});
    int notified = 0;
    keep.push_back(
        store.listen(currentGroupsStateProvider, [&notified](const auto *, const auto &) { ++notified; }));

    Group moved = a;
    moved.now = QStringLiteral("y");
    moved.all[0].now = QStringLiteral("other");
    store.notifier(groupsProvider).setValue({moved});
    // Both live choices have changed, but the shown value leaves them out and compares equal, so
    // its listeners are not told.
    EXPECT_EQ(notified, 0);
    // The shown group has an empty string here and not an absent value; an empty optional would
    // not compare equal to QString().
    EXPECT_EQ(store.read(currentGroupsStateProvider).value.at(0).now, QString());

    // Losing a member does change what is shown, which proves that the listener works and that the
    // zero above is not for want of a connection.
    moved.all.removeLast();
    store.notifier(groupsProvider).setValue({moved});
    EXPECT_EQ(notified, 1);
}

TEST_F(ProxiesStateTest, SearchKeepsMatchingMembersAndDropsEmptiedGroups)
{
    const QList<Group> groups{groupOf("A", {"HK-01", "JP", "hk2"}), groupOf("B", {"US", "a b"})};
    struct Case
    {
        QString query;
        QStringList groups;
        QStringList firstMembers;
    };
    // Case is ignored, so "hK" finds HK-01 and hk2 and leaves out JP. B has no match and
    // disappears as a group, while an empty query keeps everything.
    const Case cases[] = {
        {"hK", {"A"}, {"HK-01", "hk2"}},
        {"", {"A", "B"}, {"HK-01", "JP", "hk2"}},
        // Not trimmed: a blank filters too.
        {" ", {"B"}, {"a b"}},
        {"zz", {}, {}},
    };
    store.notifier(groupsProvider).setValue(groups);
    useMode(Mode::rule);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // The query is the argument of the provider, so each text has its own derived value.
        const QList<Group> filtered = store.read(filterGroupsStateProvider(c.query)).value;
        EXPECT_EQ(namesOf(filtered), c.groups);
        // The "zz" row leaves no groups, and at(0) must not be called on an empty list.
        if (!filtered.isEmpty()) {
            EXPECT_EQ(membersOf(filtered.at(0)), c.firstMembers);
        }
    }
}

TEST_F(ProxiesStateTest, ColumnsFollowTheWidthAndTheLayout)
{
    struct Case
    {
        double width;
        ProxiesLayout layout;
        int columns;
    };
    // The layout decides up to and including 600: loose gives 1, standard 2 and tight 3. At 601
    // tight and loose both give 2, and loose still does at 1800.
    const Case cases[] = {
        {601, ProxiesLayout::tight, 2}, {601, ProxiesLayout::loose, 2},    {1800, ProxiesLayout::loose, 2},
        {600, ProxiesLayout::loose, 1}, {600, ProxiesLayout::standard, 2}, {600, ProxiesLayout::tight, 3},
        {300, ProxiesLayout::tight, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProxiesStateExt::proxiesColumns(c.width, c.layout), c.columns) << c.width;

    // The side bar is taken off the view: 700 - 100 = 600, which falls in the narrow range where
    // the tight layout has 3 columns.
    store.notifier(viewSizeProvider).setValue(QSizeF(700, 500));
    store.notifier(sideWidthProvider).setValue(100.0);
    useStyle([](ProxiesStyleProps &props) { props.layout = ProxiesLayout::tight; });
    EXPECT_EQ(store.read(getProxiesColumnsProvider), 3);
}

TEST_F(ProxiesStateTest, TheTabBarIsRebuiltOnlyForNewNamesOrANewCurrentGroup)
{
    store.notifier(groupsProvider).setValue({groupOf("A", {"a"}), groupOf("B", {"b"})});
    useMode(Mode::rule);
    useProfile({}, QStringLiteral("B"));
    const ProxiesTabState tab = store.read(proxiesTabStateProvider);
    EXPECT_EQ(namesOf(tab.groups), (QStringList{"A", "B"}));
    EXPECT_EQ(tab.currentGroupName, QStringLiteral("B"));

    int tabs = 0;
    int controllers = 0;
    // Two listeners with counters of their own, because the tab state carries the card type and
    // the controller state does not. The difference is what spares the controller a rebuild.
    keep.push_back(store.listen(proxiesTabStateProvider, [&tabs](const auto *, const auto &) { ++tabs; }));
    keep.push_back(store.listen(proxiesTabControllerStateProvider,
                                [&controllers](const auto *, const auto &) { ++controllers; }));
    EXPECT_EQ(store.read(proxiesTabControllerStateProvider),
              (ProxiesTabControllerState{{"A", "B"}, QStringLiteral("B")}));

    // A style change reaches the tab state but leaves names and current group alone, so the
    // controller is not told.
    useStyle([](ProxiesStyleProps &props) { props.cardType = ProxyCardType::shrink; });
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(controllers, 0);
    // The stored group name goes from B to A with the same tabs, and that alone is enough for a
    // new controller state.
    useProfile({}, QStringLiteral("A"));
    EXPECT_EQ(controllers, 1);
    EXPECT_EQ(store.read(proxiesTabControllerStateProvider).b, QStringLiteral("A"));
}

TEST_F(ProxiesStateTest, TheRefreshTriggerChangesWithPageCounterAndSortType)
{
    std::vector<NeedUpdateGroups> seen;
    // Unlike the listeners elsewhere, watch also reports the value it starts with, which is the
    // first entry expected below.
    keep.push_back(
        store.watch(needUpdateGroupsProvider, [&seen](const NeedUpdateGroups &v) { seen.push_back(v); }));
    store.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
    store.notifier(sortNumProvider).add();
    useStyle([](ProxiesStyleProps &props) { props.sortType = ProxiesSortType::delay; });
    // Moving between two other pages asks for nothing.
    store.notifier(currentPageLabelProvider).setValue(PageLabel::logs);
    store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    // The start, then one entry for the page, one for the counter and one for the sort type, and a
    // last one for leaving the page. The step from logs to dashboard keeps the page flag false and
    // adds nothing.
    const std::vector<NeedUpdateGroups> expected{{false, 0, ProxiesSortType::none},
                                                 {true, 0, ProxiesSortType::none},
                                                 {true, 1, ProxiesSortType::none},
                                                 {true, 1, ProxiesSortType::delay},
                                                 {false, 1, ProxiesSortType::delay}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ProxiesStateTest, TheSelectedProxyIsTheStoredChoiceUnlessTheCorePicks)
{
    // Sel and Auto differ just in their type: both have JP as the core's pick and HK as the stored
    // choice. So the type alone explains why one shows HK and the other JP.
    store.notifier(groupsProvider)
        .setValue({
            groupOf("Sel", {"HK", "JP"}, false, QStringLiteral("JP")),
            groupOf("Auto", {"HK", "JP"}, false, QStringLiteral("JP"), GroupType::URLTest),
            groupOf("Fresh", {"HK"}, false, QStringLiteral("HK")),
        });
    useProfile({{"Sel", "HK"}, {"Auto", "HK"}, {"Gone", "HK"}});
    struct Case
    {
        QString group;
        std::optional<QString> stored;
        std::optional<QString> selected;
    };
    // The stored choice is returned as it is in the second column, even for Auto and Gone. Fresh
    // has no stored choice, so the selected name falls back to the core's HK.
    const Case cases[] = {
        {"Sel", QStringLiteral("HK"), QStringLiteral("HK")},
        {"Auto", QStringLiteral("HK"), QStringLiteral("JP")},
        {"Fresh", std::nullopt, QStringLiteral("HK")},
        // A choice stored for a group the core no longer has shows nothing.
        {"Gone", QStringLiteral("HK"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        EXPECT_EQ(store.read(getProxyNameProvider(c.group)), c.stored);
        EXPECT_EQ(store.read(getSelectedProxyNameProvider(c.group)), c.selected);
    }
    // The profile itself is still in the list; with no current id its choices must no longer be
    // read.
    store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    EXPECT_TRUE(store.read(selectedMapProvider).isEmpty());
}

TEST_F(ProxiesStateTest, TestUrlsFallBackToTheEffectiveOne)
{
    struct EffectiveCase
    {
        QString user;
        QString effective;
    };
    // Blanks around a URL are cut off before it is used, and text that is no URL gives way to the
    // built-in one.
    const EffectiveCase effective[] = {
        {QString(builtInTestUrl), QString(builtInTestUrl)},
        {kDelayUrl, kDelayUrl},
        {QStringLiteral("  ") + kDelayUrl + QStringLiteral(" "), kDelayUrl},
        {QStringLiteral("not a url"), QString(builtInTestUrl)},
    };
    for (const EffectiveCase &c : effective) {
        useTestUrl(c.user);
        EXPECT_EQ(store.read(effectiveTestUrlProvider), c.effective) << c.user.toStdString();
    }

    // A remote "TestUrl" wins over the built-in default, never over a URL the user set.
    {
        // The link carries changes of the remote config into this store, and the block bounds its
        // life.
        RemoteConfigStoreLink link(store);
        RemoteConfig remote;
        remote.testUrl = QStringLiteral("https://probe.example/generate_204");
        remoteConfigSource().setCurrent(remote);
        useTestUrl(QString(builtInTestUrl));
        EXPECT_EQ(store.read(effectiveTestUrlProvider), remote.testUrl);
        useTestUrl(kDelayUrl);
        EXPECT_EQ(store.read(effectiveTestUrlProvider), kDelayUrl);
        // Cleared while the link still exists, so that the store hears of it and the built-in URL
        // comes back into effect below.
        remoteConfigSource().setCurrent(std::nullopt);
        useTestUrl(QString(builtInTestUrl));
        EXPECT_EQ(store.read(effectiveTestUrlProvider), QString(builtInTestUrl));
    }

    useTestUrl(kDelayUrl);
    struct RealCase
    {
        std::optional<QString> given;
        QString real;
    };
    // The given URL wins when it is more than blanks, and it is trimmed first. The effective URL,
    // set above to kDelayUrl, stands in for a null or blank one.
    const RealCase real[] = {
        {std::nullopt, kDelayUrl},
        {QStringLiteral("   "), kDelayUrl},
        // Only blankness is checked.
        {QStringLiteral("not a url"), QStringLiteral("not a url")},
        {QStringLiteral(" ") + kGroupUrl, kGroupUrl},
    };
    for (const RealCase &c : real)
        EXPECT_EQ(store.read(realTestUrlProvider(c.given)), c.real) << c.given.value_or("null").toStdString();
}

TEST_F(ProxiesStateTest, DelaysAreReadForTheNodeAGroupLeadsTo)
{
    useTestUrl(kDelayUrl);
    store.notifier(groupsProvider)
        .setValue({
            groupOf("P", {"A", "JP"}),
            groupOf("A", {"JP", "HK"}, false, QStringLiteral("HK"), GroupType::URLTest, kGroupUrl),
        });
    // P has a stored choice, JP, while A is left to the core's pick, HK. The two ways of finding
    // the node behind a group are thus both covered.
    useProfile({{"P", "JP"}});
    store.notifier(delayDataSourceProvider).setDelay(Delay{"JP", kDelayUrl, 30});
    store.notifier(delayDataSourceProvider).setDelay(Delay{"HK", kGroupUrl, 55});
    // A second result for HK under the other URL. If A were looked up under the effective URL it
    // would read 99 and not 55.
    store.notifier(delayDataSourceProvider).setDelay(Delay{"HK", kDelayUrl, 99});
    struct Case
    {
        DelayQuery query;
        std::optional<int> delay;
    };
    // P leads to JP, which took 30 ms under the effective URL. A leads to HK under its own URL and
    // gives 55, even when kDelayUrl is asked for. JP was never measured under kGroupUrl, so that
    // row has no delay, although one exists under kDelayUrl.
    const Case cases[] = {
        {{"never", std::nullopt}, std::nullopt},
        {{"P", std::nullopt}, 30},
        {{"JP", std::nullopt}, 30},
        // The url-test group's own URL wins over the effective one and over the one asked for.
        {{"A", std::nullopt}, 55},
        {{"A", kDelayUrl}, 55},
        {{"HK", kGroupUrl}, 55},
        {{"JP", kGroupUrl}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store.read(getDelayProvider(c.query)), c.delay) << delayQueryText(c.query);

    // A watcher sees a new result of the node the group leads to.
    std::optional<int> seen;
    keep.push_back(store.watch(getDelayProvider(DelayQuery{"P", std::nullopt}),
                               [&seen](const std::optional<int> &delay) { seen = delay; }));
    store.notifier(delayDataSourceProvider).setDelay(Delay{"JP", kDelayUrl, -1});
    // The watcher asked for P and the result came in for JP, so the value must follow the chain
    // from group to node. The -1 is passed on as it is and not turned into an absent delay.
    EXPECT_EQ(seen, -1);
    // The name is that of the node at the end of the chain, and the group flag tells that it was
    // reached through a group. P has no test URL of its own, so that field stays empty.
    EXPECT_EQ(store.read(realSelectedProxyStateProvider("P")),
              (SelectedProxyState{.proxyName = "JP", .group = true, .testUrl = std::nullopt}));
}

TEST_F(ProxiesStateTest, RecordsReadAsTheirFields)
{
    const GroupsState groups{{groupOf("A", {})}};
    // Just the start of the text is compared, so the fields of Group can change without touching
    // this test.
    EXPECT_TRUE(textForm(groups).startsWith(QStringLiteral("GroupsState(value: [Group(")));
    const ProxiesTabState tab{{}, QStringLiteral("A"), ProxyCardType::expand, 2};
    EXPECT_EQ(textForm(tab), QStringLiteral("ProxiesTabState(groups: [], currentGroupName: A, proxyCardType: "
                                            "ProxyCardType.expand, columns: 2)"));
    // A change in a single field must make two states unequal; if columns were left out of the
    // comparison, a new column count would not reach the views.
    ProxiesTabState other = tab;
    other.columns = 3;
    EXPECT_NE(tab, other);
    // Equal values must hash alike, which is checked on a copy. Nothing is asked of the hashes of
    // unequal states, as they may collide.
    EXPECT_EQ(qHash(tab), qHash(ProxiesTabState(tab)));
}

} // namespace
