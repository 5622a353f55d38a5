#include "models/group_compute.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {
Proxy member(const QString &name, const QString &type = "Shadowsocks",
             std::optional<QString> now = std::nullopt)
{
    return Proxy{.name = name, .type = type, .now = std::move(now)};
}

Group groupOf(const QString &name, GroupType type, QList<Proxy> all,
              std::optional<QString> now = std::nullopt, std::optional<QString> testUrl = std::nullopt)
{
    Group group;
    group.type = type;
    group.all = std::move(all);
    group.now = std::move(now);
    group.testUrl = std::move(testUrl);
    group.name = name;
    return group;
}

QList<QString> memberNames(const Group &group)
{
    QList<QString> names;
    for (const Proxy &proxy : group.all)
        names.append(proxy.name);
    return names;
}

const QString kDefaultUrl = "https://default.test/generate_204";
const QString kGroupUrl = "https://group.test/generate_204";
} // namespace

TEST(GroupCompute, ResolutionFollowsNestedSelections)
{
    // P (select, stored A) -> A (url-test, core now JP, own test URL) -> JP.
    const QList<Group> groups{
        groupOf("P", GroupType::Selector, {member("A", "URLTest", "JP"), member("HK")}),
        groupOf("A", GroupType::URLTest, {member("JP"), member("HK")}, "JP", kGroupUrl),
        groupOf("Empty", GroupType::Selector, {}),
        groupOf("Loop1", GroupType::Selector, {}),
        groupOf("Loop2", GroupType::Selector, {}),
        groupOf("Self", GroupType::Selector, {}),
        groupOf("NoUrl", GroupType::Selector, {member("A", "URLTest")}),
    };
    const SelectedMap selected{{"P", "A"},       {"Loop1", "Loop2"}, {"Loop2", "Loop1"},
                               {"Self", "Self"}, {"NoUrl", "A"},     {"A", "HK"}};
    struct Case
    {
        QString from;
        SelectedProxyState expected;
    };
    const Case cases[] = {
        {"", {.proxyName = "", .group = false, .testUrl = std::nullopt}},
        {"HK", {.proxyName = "HK", .group = true, .testUrl = std::nullopt}},
        // The core's live choice of a url-test group wins over the stored HK.
        {"P", {.proxyName = "JP", .group = true, .testUrl = kGroupUrl}},
        {"A", {.proxyName = "JP", .group = true, .testUrl = kGroupUrl}},
        // No stored choice and no core choice: the walk ends at the group itself.
        {"Empty", {.proxyName = "Empty", .group = true, .testUrl = std::nullopt}},
        // Stale selections forming a loop end where the loop closes instead of spinning.
        {"Loop1", {.proxyName = "Loop1", .group = true, .testUrl = std::nullopt}},
        {"Self", {.proxyName = "Self", .group = true, .testUrl = std::nullopt}},
        // The last followed group's URL replaces the earlier one, absent or not.
        {"NoUrl", {.proxyName = "JP", .group = true, .testUrl = kGroupUrl}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        EXPECT_EQ(computeRealSelectedProxyState(c.from, groups, selected), c.expected);
    }
    // Following a group without its own URL clears the URL carried so far.
    const QList<Group> chain{groupOf("Outer", GroupType::Selector, {}, std::nullopt, kGroupUrl),
                             groupOf("Inner", GroupType::Selector, {})};
    EXPECT_EQ(computeRealSelectedProxyState("Outer", chain, {{"Outer", "Inner"}, {"Inner", "SG"}}),
              (SelectedProxyState{.proxyName = "SG", .group = true, .testUrl = std::nullopt}));
}

TEST(GroupCompute, SortByNameUsesCodeUnitOrderAndNoneKeepsTheCoreOrder)
{
    const QList<Group> groups{
        groupOf("G", GroupType::Selector, {member("a1"), member("B1"), member("_x"), member("b")})};
    EXPECT_EQ(memberNames(computeSort(kDefaultUrl, {}, groups, {}, ProxiesSortType::name)[0]),
              (QList<QString>{"B1", "_x", "a1", "b"}));
    EXPECT_EQ(computeSort(kDefaultUrl, {}, groups, {}, ProxiesSortType::none), groups);
}

TEST(GroupCompute, SortByDelayRanksMeasuredThenUnknownThenFailed)
{
    const QList<Group> groups{
        groupOf("G", GroupType::Selector,
                {member("slow"), member("failed"), member("unknown"), member("fast"), member("nulled"),
                 member("failedWorse")}),
    };
    DelayMap delays;
    delays[kDefaultUrl] = {
        {"slow", 80}, {"fast", 40}, {"failed", -1}, {"nulled", std::nullopt}, {"failedWorse", -5}};
    const auto sorted = computeSort(kDefaultUrl, delays, groups, {}, ProxiesSortType::delay);
    // Equal ranks (the two unmeasured members) keep their order.
    EXPECT_EQ(memberNames(sorted[0]),
              (QList<QString>{"fast", "slow", "unknown", "nulled", "failedWorse", "failed"}));
    EXPECT_EQ(memberNames(groups[0])[0], "slow"); // input untouched
}

TEST(GroupCompute, NestedGroupMemberIsRatedByItsRealNodeUnderTheRightUrl)
{
    DelayMap delays;
    delays[kGroupUrl] = {{"JP", 20}};
    delays[kDefaultUrl] = {{"JP", 500}, {"HK", 100}};
    struct Case
    {
        const char *what;
        std::optional<QString> urlTestGroupUrl;
        std::optional<QString> sortingGroupUrl;
        QList<QString> expected;
    };
    const Case cases[] = {
        // A leads to JP, measured 20 under A's own URL: before HK (100).
        {"own url of the nested group", kGroupUrl, std::nullopt, {"A", "HK"}},
        // Without one, JP is read under the sorting group's URL (500): after HK.
        {"sorting group's url", std::nullopt, std::nullopt, {"HK", "A"}},
        // The sorting group's own URL (trimmed) beats the default; JP 20 there, HK unmeasured.
        {"sorting group's own url", std::nullopt, "  " + kGroupUrl + " ", {"A", "HK"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Group> groups{
            groupOf("P", GroupType::Selector, {member("A", "URLTest", "JP"), member("HK")}, std::nullopt,
                    c.sortingGroupUrl),
            groupOf("A", GroupType::URLTest, {member("JP")}, "JP", c.urlTestGroupUrl),
        };
        EXPECT_EQ(memberNames(computeSort(kDefaultUrl, delays, groups, {}, ProxiesSortType::delay)[0]),
                  c.expected);
        EXPECT_EQ(computeProxyDelayState(delays, groups, "A", {},
                                         c.sortingGroupUrl.value_or(kDefaultUrl).trimmed()),
                  (DelayState{.delay = c.expected[0] == "A" ? 20 : 500, .group = true}));
    }
}

TEST(GroupCompute, DelaySortMatchesPairwiseRatingOnAMixedBuild)
{
    // The sort rates each member once; it must order exactly as rating both sides of every comparison.
    QList<Group> groups;
    SelectedMap selected;
    DelayMap delays;
    QList<Proxy> nodes;
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("n%1").arg(i);
        nodes.append(member(name));
        if (i % 7 != 0)
            delays[kDefaultUrl][name] = (i * 37) % 11 - 2; // measured, zero and failed values
        delays[kGroupUrl][name] = (i * 13) % 9 + 1;
    }
    for (int g = 0; g < 12; ++g) {
        QList<Proxy> members = nodes.mid(g * 3, 10);
        if (g > 0)
            members.append(member(QString("g%1").arg(g - 1), "Selector"));
        const GroupType type = g % 3 == 0 ? GroupType::URLTest : GroupType::Selector;
        groups.append(groupOf(QString("g%1").arg(g), type, members, members[g % members.size()].name,
                              g % 4 == 0 ? std::optional<QString>(kGroupUrl) : std::nullopt));
        selected[QString("g%1").arg(g)] = members[(g + 1) % members.size()].name;
    }
    selected["g5"] = "g6"; // a loop through stale selections
    selected["g6"] = "g5";
    const auto sorted = computeSort(kDefaultUrl, delays, groups, selected, ProxiesSortType::delay);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString url = groups[i].testUrl.value_or(kDefaultUrl);
        QList<Proxy> expected = groups[i].all;
        std::stable_sort(expected.begin(), expected.end(), [&](const Proxy &a, const Proxy &b) {
            return DelayStateExt::compareTo(computeProxyDelayState(delays, groups, a.name, selected, url),
                                            computeProxyDelayState(delays, groups, b.name, selected, url)) <
                   0;
        });
        EXPECT_EQ(sorted[i].all, expected) << groups[i].name.toStdString();
    }
}

TEST(GroupCompute, SelectedProxyStateText)
{
    EXPECT_EQ(textForm(SelectedProxyState{.proxyName = "JP", .group = true, .testUrl = std::nullopt}),
              "SelectedProxyState(proxyName: JP, group: true, testUrl: null)");
}
