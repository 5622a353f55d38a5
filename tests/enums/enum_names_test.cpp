/*
 * Checks the name tables behind the enums by turning values into text and reading that text back.
 * One typed test runs the same round trip over the enums in AllEnums and requires that no text is
 * used twice within an enum. The plain tests pin what a round trip can't notice, since a table
 * whose texts changed consistently would still read back: sizes, end names, chosen wire texts and
 * numeric codes. The tests share no state and can run in any order.
 */
#include "enums/enums.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Holds nothing: the enum under test arrives as TypeParam, and an enum gets this round trip only
// by being listed in AllEnums.
template <typename E> class EveryEnum : public ::testing::Test
{
};

using AllEnums =
    ::testing::Types<SupportPlatform, GroupType, Mode, ViewMode, LogLevel, TrafficUnit, NavigationItemMode,
                     ProxiesSortType, TunStack, AccessControlMode, AccessSortType, ProfileType, ResultType,
                     CoreEventType, FindProcessMode, ChipType, CommonCardType, ProxiesType, ProxiesLayout,
                     ProxyCardType, DnsMode, ExternalControllerStatus, ProxiesIconStyle, RouteMode,
                     ActionMethod, AuthorizeCode, FunctionTag, GeodataLoader, GeoResource, PageLabel,
                     RuleAction, OverwriteType, RuleTarget, Language, ItemPosition, QueryTag, LoadingTag,
                     CoreStatus, RuleScene>;
TYPED_TEST_SUITE(EveryEnum, AllEnums);

// Names and wire names must identify each value on their own, or a stored value would read back as
// another one.
TYPED_TEST(EveryEnum, NamesAndWireNamesAreDistinctAndReadBack)
{
    // The sets keep views, not copies, so the texts behind toName and wireName must outlive the
    // loop.
    std::set<std::string_view> names;
    std::set<std::string_view> wires;
    for (const TypeParam value : enumValues<TypeParam>()) {
        // insert reports false for a text already in the set, which is how a duplicate shows up.
        EXPECT_TRUE(names.insert(toName(value)).second) << toName(value);
        EXPECT_TRUE(wires.insert(wireName(value)).second) << wireName(value);
        EXPECT_EQ(fromName<TypeParam>(toName(value)), value);
        EXPECT_EQ(fromWireName<TypeParam>(wireName(value)), value);
        EXPECT_EQ(fromName<TypeParam>(qName(value)), value);
        EXPECT_EQ(textForm(value),
                  QString::fromUtf8(EnumNames<TypeParam>::typeName) + "." + QString::fromUtf8(toName(value)));
    }
}

struct Shape
{
    std::size_t count;
    std::string_view first;
    std::string_view last;
};

// The enum needs at least one value, because front() and back() are undefined on an empty list.
template <typename E> Shape shapeOf()
{
    const auto values = enumValues<E>();
    return Shape{values.size(), toName(values.front()), toName(values.back())};
}

TEST(EnumTables, KeepDeclarationOrderAndSize)
{
    // Adding or removing a value changes the count, so the row here must change with it. Swapping
    // two values in the middle goes unnoticed.
    const struct
    {
        Shape actual;
        Shape expected;
    } cases[] = {
        {shapeOf<ActionMethod>(), {39, "message", "getCurrentProfileName"}},
        {shapeOf<RuleAction>(), {33, "DOMAIN", "MATCH"}},
        {shapeOf<FunctionTag>(), {14, "updateConfig", "suspend"}},
        {shapeOf<PageLabel>(), {7, "dashboard", "more"}},
        {shapeOf<TrafficUnit>(), {5, "B", "TB"}},
        {shapeOf<LogLevel>(), {5, "debug", "silent"}},
        {shapeOf<CoreEventType>(), {6, "log", "geoUpdate"}},
        {shapeOf<SupportPlatform>(), {4, "Windows", "Android"}},
        {shapeOf<ChipType>(), {2, "action", "delete"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.actual.count, c.expected.count) << c.expected.first;
        EXPECT_EQ(c.actual.first, c.expected.first);
        EXPECT_EQ(c.actual.last, c.expected.last);
    }
    EXPECT_EQ(toName(ActionMethod::setupConfig), "setupConfig");
    EXPECT_EQ(toName(RuleAction::SRC_IP_ASN), "SRC_IP_ASN");
}

TEST(EnumTables, WireNamesWhereTheyDiffer)
{
    EXPECT_EQ(wireName(GroupType::Selector), "select");
    EXPECT_EQ(wireName(GroupType::URLTest), "url-test");
    EXPECT_EQ(wireName(GroupType::LoadBalance), "load-balance");
    EXPECT_EQ(wireName(DnsMode::redirHost), "redir-host");
    EXPECT_EQ(wireName(ExternalControllerStatus::close), "");
    EXPECT_EQ(wireName(ExternalControllerStatus::open), "127.0.0.1:9090");
    EXPECT_EQ(fromWireName<ExternalControllerStatus>(""), ExternalControllerStatus::close);
    EXPECT_EQ(wireName(GeoResource::GEOSITE), "geo-site");
    EXPECT_EQ(wireName(Mode::global), "global");
    // Result codes are numbers, and one that belongs to no value, such as 1, reads as nullopt
    // instead of falling back to error.
    EXPECT_EQ(wireCode(ResultType::success), 0);
    EXPECT_EQ(wireCode(ResultType::error), -1);
    EXPECT_EQ(fromWireCode<ResultType>(-1), ResultType::error);
    EXPECT_EQ(fromWireCode<ResultType>(1), std::nullopt);
}

TEST(EnumNames, TextFormUsesTheValueNameNotTheWireName)
{
    EXPECT_EQ(textForm(DnsMode::fakeIp), "DnsMode.fakeIp");
    EXPECT_EQ(wireName(DnsMode::fakeIp), "fake-ip");
    EXPECT_EQ(textForm(LogLevel::info), "LogLevel.info");
}

TEST(EnumNames, ReadingIsExact)
{
    EXPECT_EQ(fromName<DnsMode>("fakeIp"), DnsMode::fakeIp);
    // The two readers don't take each other's texts: fake-ip is only a wire name, fakeIp only a
    // value name. Case must match too, and blanks are not trimmed.
    EXPECT_EQ(fromName<DnsMode>("fake-ip"), std::nullopt);
    EXPECT_EQ(fromName<DnsMode>("FakeIp"), std::nullopt);
    EXPECT_EQ(fromWireName<DnsMode>("fakeIp"), std::nullopt);
    EXPECT_EQ(fromWireName<DnsMode>("FAKE-IP"), std::nullopt);
    EXPECT_EQ(fromName<LogLevel>(QStringLiteral("warning")), LogLevel::warning);
    EXPECT_EQ(fromName<LogLevel>(QStringLiteral(" warning")), std::nullopt);
    EXPECT_EQ(fromName<LogLevel>(""), std::nullopt);
}

} // namespace
