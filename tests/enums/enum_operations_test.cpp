/*
 * Checks the helpers built on the enums: reading group types, rule keywords and geo resources from
 * text, and looking up colors, keys and flags by value. Accepted and refused texts are listed side
 * by side, because the readers differ in strictness and in how they refuse: some throw a typed
 * error, others return nullopt. The flag helpers are checked over enumValues, so a value added
 * later is expected to give false until it is named here.
 */
#include "enums/enum_errors.h"
#include "enums/enums.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

// Both the wire form and the value name are accepted, with case ignored: url-test and URLTest give
// the same group type.
TEST(GroupTypeParse, AcceptsTheListedTextsInAnyCase)
{
    const struct
    {
        const char *text;
        GroupType expected;
    } cases[] = {
        {"select", GroupType::Selector},
        {"Selector", GroupType::Selector},
        {"SELECT", GroupType::Selector},
        {"url-test", GroupType::URLTest},
        {"URLTest", GroupType::URLTest},
        {"Url-Test", GroupType::URLTest},
        {"fallback", GroupType::Fallback},
        {"Fallback", GroupType::Fallback},
        {"load-balance", GroupType::LoadBalance},
        {"LoadBalance", GroupType::LoadBalance},
        {"LOAD-balance", GroupType::LoadBalance},
        {"relay", GroupType::Relay},
        {"Relay", GroupType::Relay},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupTypeExtension::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(GroupTypeParse, OtherTextsFailWithoutMessage)
{
    // Near misses: a trailing blank is not trimmed, an underscore or blank doesn't stand in for
    // the hyphen, and a longer word such as loadbalancer doesn't match by its beginning.
    for (const char *text : {"", "select ", "url_test", "url test", "direct", "loadbalancer", "fall-back"}) {
        try {
            GroupTypeExtension::parse(QString::fromUtf8(text));
            // Reached only if parse returned. ADD_FAILURE doesn't leave the test, so the remaining
            // texts are still tried.
            ADD_FAILURE() << "parsed " << text;
        } catch (const UnimplementedError &error) {
            EXPECT_STREQ(error.what(), "") << text;
        }
    }
}

TEST(GroupTypeExtension, ValueListAndExactLookup)
{
    EXPECT_EQ(GroupTypeExtension::valueList(),
              (QList<QString>{"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"}));

    EXPECT_EQ(GroupTypeExtension::getGroupType(QStringLiteral("Selector")), GroupType::Selector);
    EXPECT_EQ(GroupTypeExtension::getGroupType(QStringLiteral("URLTest")), GroupType::URLTest);
    // Unlike parse, this lookup takes the value name exactly as written, so select and url-test,
    // which parse accepts, find nothing.
    for (const char *text : {"select", "selector", "urltest", "url-test", "Vmess", ""})
        EXPECT_EQ(GroupTypeExtension::getGroupType(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(GroupTypeExtension, OnlyUrlTestAndFallbackAreComputed)
{
    for (const GroupType type : enumValues<GroupType>()) {
        const bool expected = type == GroupType::URLTest || type == GroupType::Fallback;
        EXPECT_EQ(GroupTypeExtension::isComputedSelected(type), expected) << toName(type);
    }
}

TEST(RuleActionExt, AddedRuleActionsLeaveOutTheInternalTypes)
{
    const QList<RuleAction> added = RuleActionExt::addedRuleActions();
    // The enum has 33 values, and the three checked below as absent leave 30. ASSERT stops the
    // test here, since first() and last() need a list that isn't empty.
    ASSERT_EQ(added.size(), 30);
    EXPECT_EQ(added.first(), RuleAction::DOMAIN);
    EXPECT_EQ(added.last(), RuleAction::NOT);
    EXPECT_FALSE(added.contains(RuleAction::MATCH));
    EXPECT_FALSE(added.contains(RuleAction::RULE_SET));
    EXPECT_FALSE(added.contains(RuleAction::SUB_RULE));
    // Enumerators compare by their underlying numbers, so this holds the list to ascending enum
    // order.
    EXPECT_TRUE(std::is_sorted(added.cbegin(), added.cend()));
}

TEST(RuleActionExt, KeywordsAndParams)
{
    // A keyword is the value name with each underscore turned into a hyphen: SRC_IP_ASN becomes
    // SRC-IP-ASN.
    EXPECT_EQ(RuleActionExt::keyword(RuleAction::DOMAIN_SUFFIX), "DOMAIN-SUFFIX");
    EXPECT_EQ(RuleActionExt::keyword(RuleAction::SRC_IP_ASN), "SRC-IP-ASN");
    EXPECT_EQ(RuleActionExt::keyword(RuleAction::PROCESS_NAME_REGEX), "PROCESS-NAME-REGEX");
    EXPECT_EQ(RuleActionExt::keyword(RuleAction::MATCH), "MATCH");
    for (const RuleAction action : enumValues<RuleAction>()) {
        const auto keyword = RuleActionExt::keyword(action);
        // The length is passed along with the pointer, so the conversion doesn't depend on a
        // terminating zero.
        EXPECT_EQ(RuleActionExt::fromKeyword(QString::fromUtf8(keyword.data(), qsizetype(keyword.size()))),
                  action);
    }
    EXPECT_EQ(RuleActionExt::fromKeyword(QStringLiteral("DOMAIN_SUFFIX")), std::nullopt);
    EXPECT_EQ(RuleActionExt::fromKeyword(QStringLiteral("domain-suffix")), std::nullopt);

    const QList<RuleAction> withParams{RuleAction::GEOIP,   RuleAction::IP_ASN,   RuleAction::SRC_IP_ASN,
                                       RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX,
                                       RuleAction::RULE_SET};
    // Compares in both directions: an action missing from withParams must report false, not just
    // the listed ones true.
    for (const RuleAction action : enumValues<RuleAction>())
        EXPECT_EQ(RuleActionExt::hasParams(action), withParams.contains(action)) << toName(action);
}

TEST(LogLevelExt, Colors)
{
    EXPECT_EQ(LogLevelExt::color(LogLevel::debug), QColor::fromRgba(0xFFBDBDBD));
    EXPECT_EQ(LogLevelExt::color(LogLevel::info), std::nullopt);
    EXPECT_EQ(LogLevelExt::color(LogLevel::error), QColor::fromRgba(0xFFFF5252));
    EXPECT_EQ(LogLevelExt::color(LogLevel::silent), QColor::fromRgba(0xFF616161));

    // Warning is the orange accent with 10 points less HSL lightness.
    const QColor orange = QColor::fromRgba(0xFFFFAB40);
    // Hue and saturation stay as they are. The orange has a highest channel of 255 and a lowest of
    // 64, so its lightness is about 0.625 and the result's about 0.525.
    const QColor darker =
        QColor::fromHslF(orange.hslHueF(), orange.hslSaturationF(), orange.lightnessF() - 0.1f).toRgb();
    ASSERT_TRUE(LogLevelExt::color(LogLevel::warning).has_value());
    // Compared as 8-bit channels, because QColor's own equality also looks at the color spec and
    // at finer channel values, where rounding could differ.
    EXPECT_EQ(LogLevelExt::color(LogLevel::warning)->rgba(), darker.rgba());
}

// The geo-ip and geo-site resources can each be written with or without the hyphen, but only in
// lower case.
TEST(GeoResourceExt, FromJsonIsCaseSensitive)
{
    const struct
    {
        const char *text;
        GeoResource expected;
    } cases[] = {
        {"mmdb", GeoResource::MMDB},   {"asn", GeoResource::ASN},          {"geo-ip", GeoResource::GEOIP},
        {"geoip", GeoResource::GEOIP}, {"geo-site", GeoResource::GEOSITE}, {"geosite", GeoResource::GEOSITE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GeoResourceExt::fromJson(QString::fromUtf8(c.text)), c.expected) << c.text;

    for (const char *text : {"GeoIP", "GEOIP", "MMDB", "geo_ip", ""}) {
        try {
            GeoResourceExt::fromJson(QString::fromUtf8(text));
            ADD_FAILURE() << "read " << text;
        } catch (const InvalidArgumentError &error) {
            // The error carries the refused text unchanged, so a caller can report exactly what
            // was read.
            EXPECT_EQ(error.parameter(), "value");
            EXPECT_EQ(error.invalidValue(), QString::fromUtf8(text));
            EXPECT_EQ(error.message(), "Invalid geo resource");
        }
    }
}

TEST(GeoResourceExt, UpdatingKeyAndPlatform)
{
    // The key ends in the upper-case value name, not in a text that fromJson reads.
    EXPECT_EQ(GeoResourceExt::updatingKey(GeoResource::GEOIP), "geo_resource_GEOIP");
    EXPECT_EQ(GeoResourceExt::updatingKey(GeoResource::MMDB), "geo_resource_MMDB");
    // Passes only in a build whose currentPlatform is Linux.
    EXPECT_EQ(SupportPlatformExt::currentPlatform, SupportPlatform::Linux);
}

} // namespace
