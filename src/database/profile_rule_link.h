#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QString>
#include <optional>

// Where a rule is in force and at which position: globally (no profile, no scene), or for one profile as
// added, disabled or custom. The order key sorts the rule within that scope.
struct ProfileRuleLink
{
    std::optional<qint64> profileId{};
    qint64 ruleId = 0;
    std::optional<RuleScene> scene{};
    std::optional<QString> order{};

    bool operator==(const ProfileRuleLink &) const = default;
};

namespace ProfileRuleLinkExt {
// The row key: profile id, rule id and scene name, the absent ones left out, joined with "_" ("5" for
// a global link of rule 5, "999999_5_added" for rule 5 added to profile 999999). A rule has at most one
// link per scope.
QString key(const ProfileRuleLink &link);
} // namespace ProfileRuleLinkExt

QString textForm(const ProfileRuleLink &link);
size_t qHash(const ProfileRuleLink &link, size_t seed = 0);

// A row of the icon_records table (kept with the schema; nothing reads or writes it yet).
struct IconRecord
{
    QString url{};
    qint64 lastAccessed = 0;

    bool operator==(const IconRecord &) const = default;
};

template <> IconRecord fromJson<IconRecord>(const Json &json);
Json toJson(const IconRecord &record);
QString textForm(const IconRecord &record);
size_t qHash(const IconRecord &record, size_t seed = 0);
