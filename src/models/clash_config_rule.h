#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QList>
#include <QString>
#include <optional>

// Proxy groups and routing rules that the program adds to a profile's core configuration.

// One proxy group in the core's own key names. "profileId", "id" and "order" are the program's
// bookkeeping and are removed before the group reaches the core.
// Every member has an initialiser, so designated initialisers may name any subset without warnings.
struct ProxyGroup
{
    std::optional<qint64> profileId{};
    qint64 id = 0;
    QString name{};
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies{};
    std::optional<QList<QString>> use{};
    std::optional<qint64> interval{};
    std::optional<bool> lazy{};
    std::optional<bool> disableUDP{};
    std::optional<QString> url{};
    std::optional<qint64> timeout{};
    std::optional<qint64> maxFailedTimes{};
    std::optional<QString> filter{};
    std::optional<QString> excludeFilter{};
    std::optional<QString> excludeType{};
    std::optional<QString> expectedStatus{};
    std::optional<bool> includeAll{};
    std::optional<bool> includeAllProxies{};
    std::optional<bool> includeAllProviders{};
    std::optional<bool> hidden{};
    std::optional<QString> icon{};
    // Fractional order key among the profile's groups.
    std::optional<QString> order{};

    bool operator==(const ProxyGroup &) const = default;
};

// "name" and "type" (by its core name, exactly) are required; a group read without "id" takes a fresh
// id from the shared generator, so each read of it gets another one.
template <> ProxyGroup fromJson<ProxyGroup>(const Json &json);
// All 22 keys, absent values as null.
Json toJson(const ProxyGroup &group);
QString textForm(const ProxyGroup &group);
size_t qHash(const ProxyGroup &group, size_t seed = 0);

// One routing rule held as parsed parts. Its JSON is the program's own (keys are the field names,
// the action by its value name "DOMAIN_SUFFIX"); the core's rule line is RuleExt::rawValue.
struct Rule
{
    // -1 until the database assigns one.
    qint64 id = -1;
    RuleAction ruleAction = RuleAction::DOMAIN;
    // The match payload.
    std::optional<QString> content{};
    // The proxy or group that matching traffic goes to.
    std::optional<QString> ruleTarget{};
    // The provider of a RULE-SET rule; it stands where the payload stands in the line.
    std::optional<QString> ruleProvider{};
    // The sub-rule name of a SUB-RULE rule; it stands where the target stands in the line.
    std::optional<QString> subRule{};
    bool noResolve = false;
    bool src = false;
    // Fractional order key.
    std::optional<QString> order{};

    // One core rule line to a rule record, with `id` or a fresh id from the shared generator.
    //
    // The empty text gives DOMAIN to "DIRECT". Otherwise the line is split at its commas, except inside
    // the parenthesised payload of AND, OR, NOT and SUB-RULE; a part whose trimmed text is "src" or
    // "no-resolve" is a flag, not a parameter (the flag itself is set only when written exactly);
    // the remaining non-empty parts, trimmed, are the parameters: keyword (DOMAIN when it is none),
    // payload, ..., target. Two parameters give the second as both payload and target.
    // Throws std::invalid_argument when fewer than two parameters remain.
    static Rule parse(const QString &value, std::optional<qint64> id = std::nullopt);

    bool operator==(const Rule &) const = default;
};

template <> Rule fromJson<Rule>(const Json &json);
// All 9 keys, absent values as null.
Json toJson(const Rule &rule);
QString textForm(const Rule &rule);
size_t qHash(const Rule &rule, size_t seed = 0);

namespace RuleExt {
// The core rule line: keyword, payload (the provider for RULE-SET), target (the sub-rule for SUB-RULE),
// then "src" and "no-resolve" when set and the action takes flags; joined by "," without blanks.
// An absent payload or target is left out rather than written as a placeholder.
QString rawValue(const Rule &rule);

// The rule unchanged when it has a non-empty order key; otherwise a copy ordered before `before`
// ("a0" without one). Throws std::invalid_argument for an invalid `before` key.
Rule autoOrder(const Rule &rule, const std::optional<QString> &before = std::nullopt);
} // namespace RuleExt

namespace RulesExt {
// A copy of `rules` with the rule of the same id replaced in place, or `rule` put first when no rule
// has its id.
QList<Rule> copyAndPut(const QList<Rule> &rules, const Rule &rule);
} // namespace RulesExt
