/*
 * Checks how a raw proxies report in JSON becomes typed groups: which entries count as groups, in
 * what order, with which members, how they are sorted, and when the whole build fails. Small
 * builders make report entries, and stateOf files them by name into a ComputeGroupsState beside
 * the order list `all`. The state then goes to buildGroups directly, or through toGroupsTask,
 * which is awaited. The delay test also compares a sorted build with computeSort run on an
 * unsorted one, so the two ways of rating members have to agree.
 */
#include "models/groups_task.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <string>

namespace {
Json node(const std::string &name, const std::string &type = "Shadowsocks")
{
    return Json{{"name", name}, {"type", type}, {"udp", true}, {"history", Json::array()}};
}

// Members are given by name alone, so each one also needs its own entry in the report; a name
// without an entry plays a missing member.
Json group(const std::string &name, const std::string &type, const std::vector<std::string> &members,
           std::optional<std::string> now = std::nullopt)
{
    Json object{{"name", name}, {"type", type}, {"all", members}};
    // The key is left out, not set to null, when the group has no current choice.
    if (now)
        object["now"] = *now;
    return object;
}

// Files each object under its own "name", so that key must hold text, and a later object with the
// same name replaces the earlier one. Sort type, delays and selections keep their defaults for the
// test to fill in.
ComputeGroupsState stateOf(const std::vector<Json> &objects, const QList<QString> &all)
{
    ComputeGroupsState state;
    for (const Json &object : objects)
        state.proxiesData.proxies[object["name"].get<std::string>()] = object;
    state.proxiesData.all = all;
    return state;
}

QList<QString> namesOf(const QList<Group> &groups)
{
    QList<QString> names;
    for (const Group &group : groups)
        names.append(group.name);
    return names;
}

QList<QString> taskMemberNames(const Group &group)
{
    QList<QString> names;
    for (const Proxy &proxy : group.all)
        names.append(proxy.name);
    return names;
}
} // namespace

TEST(GroupsTask, EmptyProxiesGiveNoGroupsWhateverAllLists)
{
    ComputeGroupsState state;
    state.proxiesData.all = {"GLOBAL", "A"};
    EXPECT_TRUE(buildGroups(state).isEmpty());
}

TEST(GroupsTask, KeepsOnlyGroupsInTheOrderOfAll)
{
    // Of the six names in `all`, DIRECT and HK are nodes, "lower" has an unknown type spelling and
    // the last has no entry. GLOBAL and A remain, in the order of `all`, although A was put into
    // the report first.
    const auto state = stateOf({node("DIRECT", "Direct"), node("HK"), group("A", "URLTest", {"HK"}, "HK"),
                                group("GLOBAL", "Selector", {"A", "HK", "DIRECT"}),
                                // Not the core's spelling: a node, not a group.
                                group("lower", "selector", {"HK"})},
                               {"DIRECT", "HK", "GLOBAL", "A", "lower", "listed-but-missing"});
    const QList<Group> groups = buildGroups(state);
    ASSERT_EQ(namesOf(groups), (QList<QString>{"GLOBAL", "A"}));
    EXPECT_EQ(groups[0].type, GroupType::Selector);
    EXPECT_EQ(groups[1].type, GroupType::URLTest);
    EXPECT_EQ(groups[1].now, QString("HK"));
}

TEST(GroupsTask, MembersFollowTheGroupOrderAndMissingOnesAreDropped)
{
    // Members are looked up in the whole report, not in `all`: A, HK and JP are found for P
    // although `all` lists none of them.
    const auto state =
        stateOf({node("HK"), node("JP"), group("A", "URLTest", {"JP"}, "JP"),
                 group("P", "Selector", {"JP", "ghost", "A", "HK"}), group("Empty", "Fallback", {"gone"}),
                 Json{{"name", "NoAll"}, {"type", "Selector"}}},
                {"P", "Empty", "NoAll"});
    const QList<Group> groups = buildGroups(state);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(taskMemberNames(groups[0]), (QList<QString>{"JP", "A", "HK"}));
    // A member that is itself a group comes as a Proxy carrying that group's current choice.
    EXPECT_EQ(groups[0].all[1], (Proxy{.name = "A", .type = "URLTest", .now = QString("JP")}));
    EXPECT_EQ(groups[0].all[0], (Proxy{.name = "JP", .type = "Shadowsocks", .now = std::nullopt}));
    EXPECT_TRUE(groups[1].all.isEmpty());
    // A group without the "all" key reads as one with no members; a key that is there but holds
    // something other than a list is an error instead.
    EXPECT_TRUE(groups[2].all.isEmpty());
    EXPECT_EQ(groups[2].icon, QString());
}

TEST(GroupsTask, DelaySortOfABuildMatchesSortingTheUnsortedBuild)
{
    // The build rates members by their place in the report; sorting the same groups by name must agree,
    // including nested groups, a member listed by two groups, a group listed twice in `all`, a group
    // named after nothing in `all` and a loop of stale selections.
    const QString url = "https://default.test/generate_204";
    const QString own = "https://own.test/generate_204";
    std::vector<Json> objects{node("HK"), node("JP"), node("US"), node("SG")};
    objects.push_back(group("A", "URLTest", {"JP", "HK"}, "JP"));
    // Must directly follow the push of A, because back() is whichever object was added last.
    objects.back()["testUrl"] = own.toStdString();
    objects.push_back(group("B", "Fallback", {"US", "SG"}, "SG"));
    objects.push_back(group("L1", "Selector", {"L2", "HK"}));
    objects.push_back(group("L2", "Selector", {"L1", "JP"}));
    objects.push_back(group("P", "Selector", {"US", "A", "B", "L1", "HK", "SG", "JP", "ghost"}));
    objects.push_back(group("GLOBAL", "Selector", {"P", "A", "B", "L1", "L2", "HK", "JP", "US", "SG"}));
    ComputeGroupsState state = stateOf(objects, {"GLOBAL", "P", "A", "B", "L1", "L2", "P", "HK"});
    state.defaultTestUrl = url;
    // B has a stored choice for nobody to follow: P is led to B here, and B's own live choice
    // takes over from there.
    state.selectedMap = {{"P", "B"}, {"L1", "L2"}, {"L2", "L1"}, {"GLOBAL", "P"}};
    state.delayMap[url] = {{"HK", 90}, {"JP", 40}, {"US", -1}, {"SG", 70}, {"L1", 10}};
    state.delayMap[own] = {{"JP", 300}, {"HK", 20}};

    // Copied before the sort type is set, so both builds share the same report, delays and
    // selections and differ in sorting alone.
    ComputeGroupsState unsorted = state;
    unsorted.sortType = ProxiesSortType::none;
    const QList<Group> plain = buildGroups(unsorted);
    ASSERT_EQ(namesOf(plain), (QList<QString>{"GLOBAL", "P", "A", "B", "L1", "L2", "P"}));
    state.sortType = ProxiesSortType::delay;
    // Expected ranks in GLOBAL: L1 10, JP 40, then P, B and SG tied at 70 in their listed order,
    // HK 90, A 300, L2 unmeasured, and US last because -1 counts as failed.
    const QList<Group> sorted = buildGroups(state);
    EXPECT_EQ(sorted, computeSort(url, state.delayMap, plain, state.selectedMap, ProxiesSortType::delay));
    // P leads through B to its live choice SG (70) and ranks with it; A is read under its own URL (JP
    // 300 there); the loop L1 -> L2 -> L1 ends at L1 (10) from L1 and at L2 (unmeasured) from L2.
    EXPECT_EQ(taskMemberNames(sorted[0]), (QList<QString>{"L1", "JP", "P", "B", "SG", "HK", "A", "L2", "US"}));
}

TEST(GroupsTask, UnreadableReportFailsTheWholeBuild)
{
    struct Case
    {
        const char *what;
        Json bad;
    };
    const Case cases[] = {
        {"group name not text", Json{{"name", 5}, {"type", "Selector"}, {"all", Json::array()}}},
        {"all not a list", Json{{"name", "G"}, {"type", "Selector"}, {"all", "HK"}}},
        {"hidden not a boolean", Json{{"name", "G"}, {"type", "Selector"}, {"hidden", "yes"}}},
        {"member without type", Json{{"name", "G"}, {"type", "Selector"}, {"all", {"broken"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // "OK" is well formed and comes first in `all`, so the throw shows that one bad entry
        // costs the good groups too.
        auto state = stateOf({node("HK"), group("OK", "Selector", {"HK"})}, {"OK", "G"});
        // Written into the map by hand because stateOf reads the name as text and would itself
        // throw on the case whose name is 5.
        state.proxiesData.proxies["G"] = c.bad;
        state.proxiesData.proxies["broken"] = Json{{"name", "broken"}};
        EXPECT_THROW(buildGroups(state), GroupsBuildError);
    }
}

TEST(GroupsTask, TaskRunsOffTheLoopAndCarriesTheFailureText)
{
    auto good = stateOf({node("b"), node("B"), group("G", "Selector", {"b", "B"})}, {"G"});
    good.sortType = ProxiesSortType::name;
    const QList<Group> groups = QCoro::waitFor(toGroupsTask(good));
    ASSERT_EQ(groups.size(), 1);
    // Code unit order puts "B" (0x42) before "b" (0x62), the reverse of the listed order, so the
    // task must have applied the sort type.
    EXPECT_EQ(taskMemberNames(groups[0]), (QList<QString>{"B", "b"}));

    auto bad = stateOf({Json{{"name", "G"}, {"type", "Selector"}, {"all", 1}}}, {"G"});
    // Takes the state by value so that it lives in the coroutine's own frame. Awaiting inside the
    // try block turns the task's exception into its text; an empty result means nothing was thrown
    // and fails the checks below.
    auto attempt = [](ComputeGroupsState state) -> QCoro::Task<QString> {
        try {
            auto task = toGroupsTask(std::move(state));
            co_await task;
        } catch (const GroupsBuildError &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    const QString failure = QCoro::waitFor(attempt(bad));
    EXPECT_TRUE(failure.contains("\"G\"")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("all")) << failure.toStdString();
}

TEST(GroupsTask, StateHasValueEqualityAndText)
{
    auto a = stateOf({node("HK")}, {"HK"});
    a.delayMap["u"]["HK"] = 30;
    a.selectedMap["G"] = "HK";
    a.defaultTestUrl = "u";
    auto b = a;
    EXPECT_EQ(a, b);
    // Equal states must hash equally. The changed state below is compared by value alone, since
    // different values may share a hash.
    EXPECT_EQ(qHash(a), qHash(b));
    // The entry stays in the map without a measurement, which must still differ from a delay of
    // 30.
    b.delayMap["u"]["HK"] = std::nullopt;
    EXPECT_NE(a, b);
    const QString text = textForm(a);
    EXPECT_TRUE(text.startsWith("ComputeGroupsState(proxiesData: ")) << text.toStdString();
    EXPECT_TRUE(
        text.contains(", sortType: ProxiesSortType.none, delayMap: {u: {HK: 30}}, selectedMap: {G: HK}, "
                      "defaultTestUrl: u)"))
        << text.toStdString();
}
