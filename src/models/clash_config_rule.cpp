/*
 * Converts proxy groups and routing rules between their records, JSON, a printable text and a
 * hash, and translates rules to and from the core's comma-separated line. The JSON pair of each
 * record shares one set of key names, while a rule line is taken apart by Rule::parse and
 * assembled by RuleExt::rawValue, which pick the same fields for RULE-SET and SUB-RULE. The small
 * helpers in the unnamed namespace serve that line format. The last functions work on copies,
 * giving a rule an order key or putting it into a list by id, so the caller's records stay as they
 * were.
 */
#include "models/clash_config_rule.h"

#include "common/order_key.h"
#include "common/snowflake.h"
#include "models/record_support.h"

#include <QStringList>
#include <stdexcept>

using record_text::textOf;

template <> ProxyGroup fromJson<ProxyGroup>(const Json &json)
{
    // Designated initialisers must follow the declaration order of ProxyGroup, so a new field goes
    // at the same place in both. Because a missing id is generated here, two reads of the same
    // JSON without "id" compare unequal.
    return ProxyGroup{
        .profileId = readOptional<qint64>(json, "profileId"),
        .id = Snowflake::buildId(readOptional<qint64>(json, "id")),
        .name = readRequired<QString>(json, "name"),
        .type = readRequired<GroupType>(json, "type"),
        .proxies = readOptional<QList<QString>>(json, "proxies"),
        .use = readOptional<QList<QString>>(json, "use"),
        .interval = readOptional<qint64>(json, "interval"),
        .lazy = readOptional<bool>(json, "lazy"),
        .disableUDP = readOptional<bool>(json, "disable-udp"),
        .url = readOptional<QString>(json, "url"),
        .timeout = readOptional<qint64>(json, "timeout"),
        .maxFailedTimes = readOptional<qint64>(json, "max-failed-times"),
        .filter = readOptional<QString>(json, "filter"),
        .excludeFilter = readOptional<QString>(json, "exclude-filter"),
        .excludeType = readOptional<QString>(json, "exclude-type"),
        .expectedStatus = readOptional<QString>(json, "expected-status"),
        .includeAll = readOptional<bool>(json, "include-all"),
        .includeAllProxies = readOptional<bool>(json, "include-all-proxies"),
        .includeAllProviders = readOptional<bool>(json, "include-all-providers"),
        .hidden = readOptional<bool>(json, "hidden"),
        .icon = readOptional<QString>(json, "icon"),
        .order = readOptional<QString>(json, "order"),
    };
}

Json toJson(const ProxyGroup &group)
{
    // The key strings must match those in fromJson letter for letter: an optional key spelt
    // differently here would read back as absent, without an error. The program's own keys are
    // written too, so this is not yet the form for the core.
    return Json{
        {"profileId", group.profileId},
        {"id", group.id},
        {"name", group.name},
        {"type", group.type},
        {"proxies", group.proxies},
        {"use", group.use},
        {"interval", group.interval},
        {"lazy", group.lazy},
        {"disable-udp", group.disableUDP},
        {"url", group.url},
        {"timeout", group.timeout},
        {"max-failed-times", group.maxFailedTimes},
        {"filter", group.filter},
        {"exclude-filter", group.excludeFilter},
        {"exclude-type", group.excludeType},
        {"expected-status", group.expectedStatus},
        {"include-all", group.includeAll},
        {"include-all-proxies", group.includeAllProxies},
        {"include-all-providers", group.includeAllProviders},
        {"hidden", group.hidden},
        {"icon", group.icon},
        {"order", group.order},
    };
}

QString textForm(const ProxyGroup &group)
{
    return QStringLiteral("ProxyGroup(profileId: ") + textOf(group.profileId) + QStringLiteral(", id: ") +
           textOf(group.id) + QStringLiteral(", name: ") + group.name + QStringLiteral(", type: ") +
           textOf(group.type) + QStringLiteral(", proxies: ") + textOf(group.proxies) +
           QStringLiteral(", use: ") + textOf(group.use) + QStringLiteral(", interval: ") +
           textOf(group.interval) + QStringLiteral(", lazy: ") + textOf(group.lazy) +
           QStringLiteral(", disableUDP: ") + textOf(group.disableUDP) + QStringLiteral(", url: ") +
           textOf(group.url) + QStringLiteral(", timeout: ") + textOf(group.timeout) +
           QStringLiteral(", maxFailedTimes: ") + textOf(group.maxFailedTimes) +
           QStringLiteral(", filter: ") + textOf(group.filter) + QStringLiteral(", excludeFilter: ") +
           textOf(group.excludeFilter) + QStringLiteral(", excludeType: ") + textOf(group.excludeType) +
           QStringLiteral(", expectedStatus: ") + textOf(group.expectedStatus) +
           QStringLiteral(", includeAll: ") + textOf(group.includeAll) +
           QStringLiteral(", includeAllProxies: ") + textOf(group.includeAllProxies) +
           QStringLiteral(", includeAllProviders: ") + textOf(group.includeAllProviders) +
           QStringLiteral(", hidden: ") + textOf(group.hidden) + QStringLiteral(", icon: ") +
           textOf(group.icon) + QStringLiteral(", order: ") + textOf(group.order) + QStringLiteral(")");
}

size_t qHash(const ProxyGroup &group, size_t seed)
{
    using record_hash::hashOf;
    // The type name goes into the seed first, so that another kind of record with the same field
    // values starts from a different state.
    seed = hashOf(group.profileId, qHash(QStringLiteral("ProxyGroup"), seed));
    seed = qHashMulti(seed, group.id, group.name, group.type);
    // The loops go over addresses because a braced list of the members themselves would copy each
    // optional list or text. Each result seeds the next call, so the position of a field counts:
    // the same list under proxies or under use gives different input to the hash.
    for (const auto *list : {&group.proxies, &group.use})
        seed = hashOf(*list, seed);
    for (const auto *number : {&group.interval, &group.timeout, &group.maxFailedTimes})
        seed = hashOf(*number, seed);
    for (const auto *flag : {&group.lazy, &group.disableUDP})
        seed = hashOf(*flag, seed);
    seed = hashOf(group.url, seed);
    for (const auto *text : {&group.filter, &group.excludeFilter, &group.excludeType, &group.expectedStatus})
        seed = hashOf(*text, seed);
    for (const auto *flag :
         {&group.includeAll, &group.includeAllProxies, &group.includeAllProviders, &group.hidden})
        seed = hashOf(*flag, seed);
    seed = hashOf(group.icon, seed);
    return hashOf(group.order, seed);
}

namespace {
// Shared by parse and rawValue, so the spelling that is read is also the spelling that is written.
constexpr QLatin1String kSrcFlag{"src"};
constexpr QLatin1String kNoResolveFlag{"no-resolve"};

bool isFlag(const QString &part)
{
    const QString trimmed = part.trimmed();
    return trimmed == kSrcFlag || trimmed == kNoResolveFlag;
}

// The logic rules carry a parenthesised payload whose inner commas belong to it.
bool hasNestedPayload(const QString &keyword)
{
    // The match is exact and case-sensitive: a line starting with "and" keeps the plain split at
    // every comma.
    return keyword == QLatin1String("AND") || keyword == QLatin1String("OR") ||
           keyword == QLatin1String("NOT") || keyword == QLatin1String("SUB-RULE");
}

// Splits at the commas outside parentheses; nothing when the parentheses do not balance, so the
// caller can fall back to the plain split rather than swallow the rest of the line into one part.
std::optional<QStringList> splitOutsideParentheses(const QString &value)
{
    // For "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT" the depth is 0 only at the first and the
    // last comma, which gives three parts: "AND", "((DOMAIN,a.com),(NETWORK,UDP))" and "DIRECT".
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Checked at once and not only at the end: "())(" returns to depth 0 at its end
            // although its second closing parenthesis has no partner.
            if (--depth < 0)
                return std::nullopt;
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts.append(value.mid(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0)
        return std::nullopt;
    // No comma follows the last part, so it is added after the loop; a text without commas comes
    // back as one part.
    parts.append(value.mid(start));
    return parts;
}

QStringList parametersOf(const QStringList &parts)
{
    // The given parts stay untouched, since parse still searches them for the flags.
    // "DOMAIN,a.com,,DIRECT,no-resolve" gives the parameters DOMAIN, a.com and DIRECT.
    QStringList parameters;
    for (const QString &part : parts) {
        if (!part.isEmpty() && !isFlag(part))
            parameters.append(part.trimmed());
    }
    return parameters;
}
} // namespace

Rule Rule::parse(const QString &value, std::optional<qint64> id)
{
    Rule rule;
    // Only a text of length zero takes this path; a line of blanks goes on and is rejected for
    // having too few parameters. The action keeps its default, DOMAIN.
    if (value.isEmpty()) {
        rule.ruleTarget = QStringLiteral("DIRECT");
        rule.id = id ? *id : snowflake().id();
        return rule;
    }

    // The plain split comes first because the keyword must be known before the parentheses can
    // matter.
    QStringList parts = value.split(QLatin1Char(','));
    QStringList parameters = parametersOf(parts);
    if (!parameters.isEmpty() && hasNestedPayload(parameters.first())) {
        // Parts and parameters are replaced together, so a "src" inside the parentheses remains
        // payload text and does not set the rule's own flag. If the parentheses do not balance,
        // both keep the plain split.
        if (auto nested = splitOutsideParentheses(value)) {
            parts = std::move(*nested);
            parameters = parametersOf(parts);
        }
    }
    // This check must stay ahead of the reads of parameters[1] below, which need at least two
    // entries.
    if (parameters.size() < 2)
        throw std::invalid_argument("Invalid rule: \"" + value.toStdString() + "\"");

    rule.src = parts.contains(kSrcFlag);
    rule.noResolve = parts.contains(kNoResolveFlag);
    // An unknown keyword is not kept: the rule becomes a DOMAIN rule and rawValue later writes
    // that action's keyword.
    rule.ruleAction = RuleActionExt::fromKeyword(parameters.first()).value_or(RuleAction::DOMAIN);
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = parameters[1];
    else
        rule.content = parameters[1];
    // The target is taken from the end, not from a fixed position, so with four parameters the
    // third is not stored: "DOMAIN,a.com,x,DIRECT" gives a.com and DIRECT.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = parameters.last();
    else
        rule.ruleTarget = parameters.last();
    // The optional itself is tested, not its value, so a passed id of 0 or -1 is used as it is and
    // no new id is drawn.
    rule.id = id ? *id : snowflake().id();
    return rule;
}

template <> Rule fromJson<Rule>(const Json &json)
{
    // Unlike a proxy group, a rule without "id" takes the fixed -1, so repeated reads of the same
    // JSON give equal rules.
    return Rule{
        .id = readField<qint64>(json, "id", -1),
        .ruleAction = readField<RuleAction>(json, "ruleAction", RuleAction::DOMAIN),
        .content = readOptional<QString>(json, "content"),
        .ruleTarget = readOptional<QString>(json, "ruleTarget"),
        .ruleProvider = readOptional<QString>(json, "ruleProvider"),
        .subRule = readOptional<QString>(json, "subRule"),
        .noResolve = readField<bool>(json, "noResolve"),
        .src = readField<bool>(json, "src"),
        .order = readOptional<QString>(json, "order"),
    };
}

Json toJson(const Rule &rule)
{
    return Json{
        {"id", rule.id},
        {"ruleAction", rule.ruleAction},
        {"content", rule.content},
        {"ruleTarget", rule.ruleTarget},
        {"ruleProvider", rule.ruleProvider},
        {"subRule", rule.subRule},
        {"noResolve", rule.noResolve},
        {"src", rule.src},
        {"order", rule.order},
    };
}

QString textForm(const Rule &rule)
{
    return QStringLiteral("Rule(id: ") + textOf(rule.id) + QStringLiteral(", ruleAction: ") +
           textOf(rule.ruleAction) + QStringLiteral(", content: ") + textOf(rule.content) +
           QStringLiteral(", ruleTarget: ") + textOf(rule.ruleTarget) + QStringLiteral(", ruleProvider: ") +
           textOf(rule.ruleProvider) + QStringLiteral(", subRule: ") + textOf(rule.subRule) +
           QStringLiteral(", noResolve: ") + textOf(rule.noResolve) + QStringLiteral(", src: ") +
           textOf(rule.src) + QStringLiteral(", order: ") + textOf(rule.order) + QStringLiteral(")");
}

size_t qHash(const Rule &rule, size_t seed)
{
    using record_hash::hashOf;
    // The hash covers the same nine fields as the defaulted equality, id and order included. Two
    // rules with the same core line but different ids are therefore different keys; a field added
    // to Rule belongs here as well.
    seed = qHashMulti(seed, QStringLiteral("Rule"), rule.id, rule.ruleAction);
    for (const auto *text : {&rule.content, &rule.ruleTarget, &rule.ruleProvider, &rule.subRule})
        seed = hashOf(*text, seed);
    seed = qHashMulti(seed, rule.noResolve, rule.src);
    return hashOf(rule.order, seed);
}

namespace RuleExt {
QString rawValue(const Rule &rule)
{
    const std::string_view keyword = RuleActionExt::keyword(rule.ruleAction);
    // The length is passed along because a string_view need not end in a null character.
    QStringList parts{QString::fromLatin1(keyword.data(), static_cast<qsizetype>(keyword.size()))};
    // Both branches name members of the rule, so the reference binds to the member itself without
    // copying the text.
    const auto &payload = rule.ruleAction == RuleAction::RULE_SET ? rule.ruleProvider : rule.content;
    const auto &target = rule.ruleAction == RuleAction::SUB_RULE ? rule.subRule : rule.ruleTarget;
    if (payload)
        parts.append(*payload);
    if (target)
        parts.append(*target);
    // For an action without parameters the flags remain in the record but do not appear in the
    // line.
    if (RuleActionExt::hasParams(rule.ruleAction)) {
        if (rule.src)
            parts.append(kSrcFlag);
        if (rule.noResolve)
            parts.append(kNoResolveFlag);
    }
    return parts.join(QLatin1Char(','));
}

Rule autoOrder(const Rule &rule, const std::optional<QString> &before)
{
    // An empty key counts as no key, so such a rule gets a generated one too.
    if (rule.order && !rule.order->isEmpty())
        return rule;
    Rule ordered = rule;
    // The absent lower bound leaves the range open at the front, so the new key sorts ahead of the
    // given one.
    ordered.order = Indexing::generateKeyBetween(std::nullopt, before);
    return ordered;
}
} // namespace RuleExt

namespace RulesExt {
QList<Rule> copyAndPut(const QList<Rule> &rules, const Rule &rule)
{
    QList<Rule> copy = rules;
    // Iterating the non-const list detaches it from the shared data of the argument, so the
    // assignment below does not reach the caller's list. The search stops at the first match. The
    // unassigned id -1 is compared like any other, so a new rule with -1 replaces an earlier one
    // that still has -1.
    for (Rule &existing : copy) {
        if (existing.id == rule.id) {
            existing = rule;
            return copy;
        }
    }
    // Only the list position changes here; the rule's order key is left as it came, and autoOrder
    // is the function that fills it.
    copy.prepend(rule);
    return copy;
}
} // namespace RulesExt
