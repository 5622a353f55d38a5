/*
 * Builds the row key of a rule link and gives links and icon records their text and hash forms,
 * icon records also their JSON form. The key comes from three of the link's fields; the hash
 * covers all four, in step with the defaulted equality.
 */
#include "database/profile_rule_link.h"

#include "models/record_support.h"

namespace ProfileRuleLinkExt {
// The order is left out, so moving a rule within its scope keeps the same key. A link of rule 5
// with scene added but no profile gives "5_added".
QString key(const ProfileRuleLink &link)
{
    // Written for every link of a batch of thousands: composed in place, without a list of parts.
    QString key;
    if (link.profileId) {
        key += QString::number(*link.profileId);
        key += QLatin1Char('_');
    }
    key += QString::number(link.ruleId);
    if (link.scene) {
        key += QLatin1Char('_');
        key += qName(*link.scene);
    }
    return key;
}
} // namespace ProfileRuleLinkExt

QString textForm(const ProfileRuleLink &link)
{
    using record_text::textOf;
    return QStringLiteral("ProfileRuleLink(profileId: ") + textOf(link.profileId) +
           QStringLiteral(", ruleId: ") + QString::number(link.ruleId) + QStringLiteral(", scene: ") +
           (link.scene ? qName(*link.scene) : QStringLiteral("null")) + QStringLiteral(", order: ") +
           textOf(link.order) + QStringLiteral(")");
}

size_t qHash(const ProfileRuleLink &link, size_t seed)
{
    using record_hash::hashOf;
    return qHashMulti(seed, hashOf(link.profileId), link.ruleId, hashOf(link.scene), hashOf(link.order));
}

template <> IconRecord fromJson<IconRecord>(const Json &json)
{
    return IconRecord{.url = readRequired<QString>(json, "url"),
                      .lastAccessed = readRequired<qint64>(json, "lastAccessed")};
}

// Uses the same two names that fromJson() requires, so the result can be read back.
Json toJson(const IconRecord &record)
{
    return Json{{"url", record.url}, {"lastAccessed", record.lastAccessed}};
}

QString textForm(const IconRecord &record)
{
    return QStringLiteral("IconRecord(url: ") + record.url + QStringLiteral(", lastAccessed: ") +
           QString::number(record.lastAccessed) + QStringLiteral(")");
}

size_t qHash(const IconRecord &record, size_t seed)
{
    return qHashMulti(seed, record.url, record.lastAccessed);
}
