#pragma once

#include "database/sql_value.h"
#include "enums/enums.h"
#include "models/profile.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <stdexcept>

namespace SQLite {
class Statement;
}

// How the stored values of the database are written and read back. Booleans are 0 and 1 (any other
// stored number reads as true), date-times whole seconds since the epoch read back in local time, lists,
// sets and maps compact JSON, enumerations their value names.

// A row that cannot be read (a NULL in a NOT NULL column, JSON of the wrong shape, an unknown overwrite
// type). The read of the query fails with it.
class RowReadError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

namespace DbValue {
inline qint64 fromBool(bool value)
{
    return value ? 1 : 0;
}
inline bool toBool(qint64 stored)
{
    return stored != 0;
}
// Fractions of a second are dropped.
qint64 fromDateTime(const QDateTime &dateTime);
QDateTime toDateTime(qint64 seconds);
} // namespace DbValue

// Group name -> proxy name as a compact JSON object; {} when empty.
namespace StringMapConverter {
QString toSql(const QMap<QString, QString> &map);
QMap<QString, QString> fromSql(const QString &text);
} // namespace StringMapConverter

// The members as a compact JSON array in insertion order; [] when empty.
namespace StringSetConverter {
QString toSql(const OrderedStringSet &set);
OrderedStringSet fromSql(const QString &text);
} // namespace StringSetConverter

// A compact JSON array; the null-aware forms write NULL for no list.
namespace StringListConverter {
QString toSql(const QList<QString> &list);
QList<QString> fromSql(const QString &text);
SqlValue toSqlOptional(const std::optional<QList<QString>> &list);
std::optional<QList<QString>> fromSqlOptional(const std::optional<QString> &text);
} // namespace StringListConverter

// NULL, or {"upload","download","total","expire"} in this order.
namespace SubscriptionInfoConverter {
SqlValue toSql(const std::optional<SubscriptionInfo> &info);
std::optional<SubscriptionInfo> fromSql(const std::optional<QString> &text);
} // namespace SubscriptionInfoConverter

// The action's value name ("DOMAIN_SUFFIX"); reading goes through parseStoredRuleAction and never fails.
namespace RuleActionConverter {
QString toSql(RuleAction action);
RuleAction fromSql(const QString &text);
} // namespace RuleActionConverter

// The scene's name or NULL; reading goes through parseStoredRuleScene.
namespace RuleSceneConverter {
SqlValue toSql(const std::optional<RuleScene> &scene);
std::optional<RuleScene> fromSql(const std::optional<QString> &text);
} // namespace RuleSceneConverter

// The value's name; a name that matches no value fails the read of the row.
namespace OverwriteTypeConverter {
QString toSql(OverwriteType type);
OverwriteType fromSql(const QString &text);
} // namespace OverwriteTypeConverter

// What a stored action text says: the action, and the content and target that older versions of the
// program wrote into the same text.
struct StoredRuleAction
{
    RuleAction action = RuleAction::DOMAIN;
    std::optional<QString> content;
    std::optional<QString> target;

    bool operator==(const StoredRuleAction &) const = default;
};

// Reads a stored action text, never failing: a value name, a core keyword, a bare DIRECT/REJECT/MATCH
// (any case) as the target, or a whole rule line; anything else is DOMAIN.
StoredRuleAction parseStoredRuleAction(const QString &text);
// The scene whose name equals the trimmed text exactly; none otherwise.
std::optional<RuleScene> parseStoredRuleScene(const std::optional<QString> &text);

// Reading columns of a result row by index.
namespace RowRead {
std::optional<qint64> optionalInteger(const SQLite::Statement &row, int index);
std::optional<QString> optionalText(const SQLite::Statement &row, int index);
std::optional<bool> optionalBool(const SQLite::Statement &row, int index);
// These fail the read (RowReadError naming the column) on NULL.
qint64 integer(const SQLite::Statement &row, int index, const char *column);
QString text(const SQLite::Statement &row, int index, const char *column);
bool boolean(const SQLite::Statement &row, int index, const char *column);
// The column's index in the result (with "<prefix>." before the name when a prefix is given).
int indexOf(const SQLite::Statement &row, const char *column, const char *prefix = nullptr);
} // namespace RowRead
