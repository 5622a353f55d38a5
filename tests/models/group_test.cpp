/*
 * Checks how group reports are read from JSON and written back, which member name counts as
 * selected, how a group is found by name and how delays are ordered. The helpers node and group
 * build small values so that a test spells out only what it depends on. Reading takes two
 * spellings of a group type, while writing uses one.
 */
#include "models/group.h"

#include <gtest/gtest.h>

namespace {

Proxy node(const char *name, const char *type = "Shadowsocks")
{
    return Proxy{QString::fromUtf8(name), QString::fromUtf8(type), std::nullopt};
}

// Sets three fields and leaves the rest at their defaults, which the test of null output relies
// on.
Group group(GroupType type, std::optional<QString> now, const char *name = "G")
{
    Group g;
    g.type = type;
    g.now = std::move(now);
    g.name = QString::fromUtf8(name);
    return g;
}

TEST(Group, ReadsTheCoreReportWithDefaults)
{
    // Only type and name are needed. A left-out icon becomes empty text, while now, hidden and
    // testUrl stay unset.
    const Group read = fromJson<Group>(Json{{"type", "Selector"}, {"name", "Proxy"}});
    EXPECT_EQ(read.type, GroupType::Selector);
    EXPECT_EQ(read.all, QList<Proxy>{});
    EXPECT_EQ(read.icon, "");
    EXPECT_EQ(read.now, std::nullopt);
    EXPECT_EQ(read.hidden, std::nullopt);
    EXPECT_EQ(read.testUrl, std::nullopt);
}

TEST(Group, CoreTypeNameWritesTheWireNameAndReadsBackEqual)
{
    const Json core = Json::parse(R"({
        "type": "URLTest", "name": "Auto", "now": "a", "hidden": false, "icon": "i.png",
        "testUrl": "https://example.com/generate_204",
        "all": [{"name": "a", "type": "Shadowsocks"}, {"name": "Sub", "type": "Selector", "now": "b"}]
    })");
    const Group read = fromJson<Group>(core);
    ASSERT_EQ(read.all.size(), 2);
    EXPECT_EQ(read.all[1].now, "b");

    const Json written = toJson(read);
    EXPECT_EQ(written["type"], "url-test");
    // Keys come out in a fixed order, not that of the input. The group type changes from URLTest
    // to url-test, but a member's type is plain text and keeps its spelling.
    EXPECT_EQ(written.dump(),
              R"({"type":"url-test","all":[{"name":"a","type":"Shadowsocks","now":null},)"
              R"({"name":"Sub","type":"Selector","now":"b"}],"now":"a","hidden":false,)"
              R"("testUrl":"https://example.com/generate_204","icon":"i.png","name":"Auto"})");
    EXPECT_EQ(fromJson<Group>(written), read);
    EXPECT_EQ(qHash(fromJson<Group>(written)), qHash(read));
}

TEST(Group, AbsentOptionalsAreWrittenAsNull)
{
    const Json written = toJson(group(GroupType::Relay, std::nullopt));
    EXPECT_EQ(written.dump(),
              R"({"type":"relay","all":[],"now":null,"hidden":null,"testUrl":null,"icon":"","name":"G"})");
}

TEST(Group, StrictAboutKinds)
{
    // Each row breaks one key, and the path must lead to it through the member list. In the
    // braces, one more layer makes an array, so "all" holding one object without a type fails at
    // all[0].type. Type "x" passes for a member, where a group refuses "vmess".
    const struct
    {
        Json json;
        std::string path;
    } cases[] = {
        {{{"name", "G"}}, "type"},
        {{{"type", "vmess"}, {"name", "G"}}, "type"},
        {{{"type", 1}, {"name", "G"}}, "type"},
        {{{"type", "select"}}, "name"},
        {{{"type", "select"}, {"name", "G"}, {"all", "a"}}, "all"},
        {{{"type", "select"}, {"name", "G"}, {"all", {"a"}}}, "all[0]"},
        {{{"type", "select"}, {"name", "G"}, {"all", {{{"name", "a"}}}}}, "all[0].type"},
        {{{"type", "select"}, {"name", "G"}, {"all", {{{"name", "a"}, {"type", "x"}, {"now", 1}}}}},
         "all[0].now"},
        {{{"type", "select"}, {"name", "G"}, {"hidden", "false"}}, "hidden"},
        {{{"type", "select"}, {"name", "G"}, {"icon", 0}}, "icon"},
        {{{"type", "select"}, {"name", "G"}, {"testUrl", false}}, "testUrl"},
        {{{"type", "select"}, {"name", "G"}, {"now", 2}}, "now"},
    };
    for (const auto &c : cases) {
        try {
            fromJson<Group>(c.json);
            ADD_FAILURE() << c.json.dump();
        } catch (const JsonReadError &error) {
            EXPECT_EQ(error.path(), c.path) << c.json.dump();
        }
    }
}

TEST(Group, MemberOrderMatters)
{
    Group a = group(GroupType::Selector, std::nullopt);
    a.all = {node("x"), node("y")};
    Group b = a;
    EXPECT_EQ(a, b);
    b.all = {node("y"), node("x")};
    EXPECT_NE(a, b);
}

TEST(GroupExt, CurrentSelectedName)
{
    // A Selector or LoadBalance group prefers the stored name: now "B" with stored "A" gives "A".
    // URLTest and Fallback prefer now, giving "B", and turn to the stored name when now is unset
    // or empty. With neither, the result is empty text.
    const struct
    {
        GroupType type;
        std::optional<QString> now;
        QString stored;
        QString expected;
    } cases[] = {
        {GroupType::Selector, std::nullopt, "", ""},  {GroupType::Selector, "B", "A", "A"},
        {GroupType::Selector, "B", "", "B"},          {GroupType::LoadBalance, "B", "A", "A"},
        {GroupType::Relay, std::nullopt, "A", "A"},   {GroupType::URLTest, "", "A", "A"},
        {GroupType::URLTest, std::nullopt, "A", "A"}, {GroupType::URLTest, "B", "A", "B"},
        {GroupType::URLTest, "B", "", "B"},           {GroupType::Fallback, "B", "A", "B"},
        {GroupType::Fallback, std::nullopt, "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupExt::getCurrentSelectedName(group(c.type, c.now), c.stored), c.expected)
            << toName(c.type) << " now=" << c.now.value_or("<none>").toStdString()
            << " stored=" << c.stored.toStdString();
}

TEST(GroupsExt, GetGroupReturnsTheFirstExactMatch)
{
    Group first = group(GroupType::Selector, "a", "Proxy");
    Group second = group(GroupType::URLTest, "b", "Proxy");
    // The lower-case name comes first so that a search ignoring case would return the wrong group,
    // and the second "Proxy" shows that the earlier one wins.
    const QList<Group> groups{group(GroupType::Relay, std::nullopt, "proxy"), first, second};
    EXPECT_EQ(GroupsExt::getGroup(groups, QStringLiteral("Proxy")), first);
    EXPECT_EQ(GroupsExt::getGroup(groups, QStringLiteral("PROXY")), std::nullopt);
    EXPECT_EQ(GroupsExt::getGroup({}, QStringLiteral("Proxy")), std::nullopt);
}

TEST(DelayStateExt, CompareTo)
{
    // In each pair the first sorts ahead: positive delays from small to large, then 0, then
    // negatives, so 500 comes before 0 and 0 before -1. The group flag decides only between equal
    // delays, true ahead of false.
    const struct
    {
        DelayState first;
        DelayState second;
    } ordered[] = {
        {{35, false}, {120, false}}, {{500, false}, {0, false}}, {{0, false}, {-1, false}},
        {{-5, false}, {-1, false}},  {{80, true}, {80, false}},  {{1, false}, {-100, true}},
        {{0, true}, {0, false}},
    };
    for (const auto &c : ordered) {
        EXPECT_LT(DelayStateExt::compareTo(c.first, c.second), 0) << textForm(c.first).toStdString();
        EXPECT_GT(DelayStateExt::compareTo(c.second, c.first), 0) << textForm(c.first).toStdString();
    }
    EXPECT_EQ(DelayStateExt::compareTo({80, true}, {80, true}), 0);
    EXPECT_EQ(DelayStateExt::compareTo({-3, false}, {-3, false}), 0);
}

TEST(GroupRecords, TextForms)
{
    Group g = group(GroupType::URLTest, "a", "Auto");
    g.all = {node("a"), Proxy{"Sub", "Selector", "b"}};
    g.hidden = true;
    // The text form uses the enumerator name, not url-test, and an empty icon leaves nothing
    // before the comma.
    EXPECT_EQ(textForm(g),
              "Group(type: GroupType.URLTest, all: [Proxy(name: a, type: Shadowsocks, now: null), "
              "Proxy(name: Sub, type: Selector, now: b)], now: a, hidden: true, testUrl: null, "
              "icon: , name: Auto)");
    EXPECT_EQ(textForm(DelayState{-1, true}), "DelayState(delay: -1, group: true)");
}

} // namespace
