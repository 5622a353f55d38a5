/*
 * Converts between texts and enum values where a plain EnumNames lookup is not enough, and picks
 * log colours. Unmatched text ends in one of two ways: parse and fromJson throw, while
 * getGroupType and fromKeyword return nullopt. Keyword lookups go by array position, which a
 * compile-time check ties to the RuleAction names.
 */
#include "enums/enums.h"

#include "enums/enum_errors.h"

namespace {
constexpr bool keywordsFollowNames()
{
    for (const auto &entry : EnumNames<RuleAction>::entries) {
        const std::string_view keyword = RuleActionExt::keyword(entry.value);
        // Equal lengths are settled first, so the loop can index both texts with one counter.
        if (keyword.size() != entry.name.size())
            return false;
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            const char expected = entry.name[i] == '_' ? '-' : entry.name[i];
            if (keyword[i] != expected)
                return false;
        }
    }
    return true;
}
static_assert(keywordsFollowNames(), "a rule keyword must be its value name with '_' written as '-'");

} // namespace

// The base is initialised before the members, so the text is formatted before the strings are
// moved from. A bad "x" in fromJson reads: Invalid argument (value): Invalid geo resource: "x".
InvalidArgumentError::InvalidArgumentError(QString parameter, QString invalidValue, QString message)
    : std::invalid_argument(QStringLiteral("Invalid argument (%1): %2: \"%3\"")
                                .arg(parameter, message, invalidValue)
                                .toStdString()),
      _parameter(std::move(parameter)), _invalidValue(std::move(invalidValue)), _message(std::move(message))
{
}

namespace GroupTypeExtension {
GroupType parse(const QString &text)
{
    // Lower-casing lets value names parse as well as wire names: "URLTest" becomes "urltest".
    const QString lower = text.toLower();
    if (lower == "url-test" || lower == "urltest")
        return GroupType::URLTest;
    if (lower == "select" || lower == "selector")
        return GroupType::Selector;
    if (lower == "fallback")
        return GroupType::Fallback;
    if (lower == "load-balance" || lower == "loadbalance")
        return GroupType::LoadBalance;
    if (lower == "relay")
        return GroupType::Relay;
    throw UnimplementedError();
}

QList<QString> valueList()
{
    QList<QString> names;
    for (const GroupType type : enumValues<GroupType>())
        names.append(qName(type));
    return names;
}

std::optional<GroupType> getGroupType(const QString &name)
{
    // Stricter than parse: "Selector" matches, but "selector" and "select" give nullopt.
    return fromName<GroupType>(name);
}
} // namespace GroupTypeExtension

namespace RuleActionExt {
std::optional<RuleAction> fromKeyword(const QString &text)
{
    const std::string utf8 = text.toStdString();
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        // The index is the enum value: "IP-CIDR" sits at 5, as does RuleAction::IP_CIDR.
        if (keywords[i] == utf8)
            return static_cast<RuleAction>(i);
    }
    return std::nullopt;
}

QList<RuleAction> addedRuleActions()
{
    QList<RuleAction> actions;
    for (const RuleAction action : enumValues<RuleAction>()) {
        if (action != RuleAction::MATCH && action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE)
            actions.append(action);
    }
    return actions;
}
} // namespace RuleActionExt

namespace LogLevelExt {
std::optional<QColor> color(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QColor::fromRgba(0xFFBDBDBD);
    case LogLevel::info:
        return std::nullopt;
    case LogLevel::warning:
        // The orange accent 0xFFFFAB40 with its HSL lightness lowered by 10 points.
        return QColor::fromRgba(0xFFFF950D);
    case LogLevel::error:
        return QColor::fromRgba(0xFFFF5252);
    case LogLevel::silent:
        return QColor::fromRgba(0xFF616161);
    }
    // Reached only by a value outside the enumerators, which then gets no colour, like info.
    return std::nullopt;
}
} // namespace LogLevelExt

namespace GeoResourceExt {
GeoResource fromJson(const QString &text)
{
    if (text == "mmdb")
        return GeoResource::MMDB;
    if (text == "asn")
        return GeoResource::ASN;
    if (text == "geo-ip" || text == "geoip")
        return GeoResource::GEOIP;
    if (text == "geo-site" || text == "geosite")
        return GeoResource::GEOSITE;
    // The value name "GEOIP" also ends here, since the text is not lower-cased first.
    throw InvalidArgumentError(QStringLiteral("value"), text, QStringLiteral("Invalid geo resource"));
}

QString updatingKey(GeoResource resource)
{
    // Built from the value name, not the wire name, so renaming an entry changes the key.
    return QStringLiteral("geo_resource_") + qName(resource);
}
} // namespace GeoResourceExt
