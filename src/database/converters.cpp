/*
 * Converts between SQLite column values and the program's types: times as seconds, maps, sets,
 * lists and subscription info as JSON text, enums as names. RowRead takes typed values out of a
 * result row, and the fromSql() functions interpret such text. Malformed JSON, or NULL in a
 * required column, ends in RowReadError, while unrecognised rule actions and scenes fall back to a
 * default or to nothing. An empty optional becomes std::monostate on the way out, and a NULL
 * column becomes an empty optional on the way in.
 */
#include "database/converters.h"

#include "common/json_parse.h"
#include "models/clash_config_rule.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Uses the column's byte count, so text with embedded zero characters is kept whole. NULL would
// come out as an empty string, which is why the callers test for it first.
QString fromColumnText(const SQLite::Statement &row, int index)
{
    const SQLite::Column column = row.getColumn(index);
    return QString::fromUtf8(column.getText(), column.getBytes());
}

// Translates the parser's exception into RowReadError; what names the value, as in "stored map is
// not JSON".
nlohmann::ordered_json parseJson(const QString &text, const char *what)
{
    try {
        return jsontext::parseOrThrow(text);
    } catch (const nlohmann::json::exception &) {
        throw RowReadError(std::string("stored ") + what + " is not JSON");
    }
}

QString compact(const nlohmann::ordered_json &json)
{
    // An indent of -1 writes everything on one line. The replace handler substitutes U+FFFD for
    // invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(
        json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// One bad element rejects the whole array: ["a", 1] throws instead of yielding a shorter list.
QList<QString> textArray(const nlohmann::ordered_json &json, const char *what)
{
    if (!json.is_array())
        throw RowReadError(std::string("stored ") + what + " is not a JSON array");
    QList<QString> list;
    list.reserve(static_cast<qsizetype>(json.size()));
    for (const auto &item : json) {
        if (!item.is_string())
            throw RowReadError(std::string("stored ") + what + " holds a value that is not text");
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

} // namespace

namespace DbValue {
qint64 fromDateTime(const QDateTime &dateTime)
{
    // Integer division drops the milliseconds: 1999 ms is stored as 1, so a time does not survive
    // the round trip exactly.
    return dateTime.toMSecsSinceEpoch() / 1000;
}

QDateTime toDateTime(qint64 seconds)
{
    // The number carries no time zone; the same instant comes back expressed in local time,
    // whatever zone it was written from.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}
} // namespace DbValue

namespace StringMapConverter {
QString toSql(const QMap<QString, QString> &map)
{
    // Created as an object explicitly, so an empty map is written as {}. A default JSON value
    // would be written as null, which fromSql() rejects.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    return compact(object);
}

QMap<QString, QString> fromSql(const QString &text)
{
    const auto json = parseJson(text, "map");
    if (!json.is_object())
        throw RowReadError("stored map is not a JSON object");
    QMap<QString, QString> map;
    for (const auto &[key, value] : json.items()) {
        if (!value.is_string())
            throw RowReadError("stored map holds a value that is not text");
        map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return map;
}
} // namespace StringMapConverter

namespace StringSetConverter {
QString toSql(const OrderedStringSet &set)
{
    return StringListConverter::toSql(set.items());
}

OrderedStringSet fromSql(const QString &text)
{
    OrderedStringSet set;
    // Calls textArray() directly instead of the list converter so that errors speak of a stored
    // set, not a list.
    for (const QString &item : textArray(parseJson(text, "set"), "set"))
        set.insert(item);
    return set;
}
} // namespace StringSetConverter

namespace StringListConverter {
QString toSql(const QList<QString> &list)
{
    // As with the map, an explicit array makes an empty list [] and not null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString &item : list)
        array.push_back(item.toStdString());
    return compact(array);
}

QList<QString> fromSql(const QString &text)
{
    return textArray(parseJson(text, "list"), "list");
}

SqlValue toSqlOptional(const std::optional<QList<QString>> &list)
{
    if (!list)
        return std::monostate{};
    return toSql(*list);
}

std::optional<QList<QString>> fromSqlOptional(const std::optional<QString> &text)
{
    // NULL and [] stay distinct: the first means no list, the second a list without items.
    if (!text)
        return std::nullopt;
    return fromSql(*text);
}
} // namespace StringListConverter

namespace SubscriptionInfoConverter {
SqlValue toSql(const std::optional<SubscriptionInfo> &info)
{
    if (!info)
        return std::monostate{};
    return compact(toJson(*info));
}

std::optional<SubscriptionInfo> fromSql(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Text that is not JSON is reported by parseJson(); the catch below is for valid JSON that
    // cannot be turned into the record.
    try {
        return fromJson<SubscriptionInfo>(parseJson(*text, "subscription info"));
    } catch (const JsonReadError &error) {
        throw RowReadError(std::string("stored subscription info cannot be read: ") + error.what());
    }
}
} // namespace SubscriptionInfoConverter

namespace RuleActionConverter {
QString toSql(RuleAction action)
{
    return qName(action);
}

RuleAction fromSql(const QString &text)
{
    // Keeps the action alone. Content and target recovered from a full rule line are dropped, so
    // callers that need them use parseStoredRuleAction().
    return parseStoredRuleAction(text).action;
}
} // namespace RuleActionConverter

namespace RuleSceneConverter {
SqlValue toSql(const std::optional<RuleScene> &scene)
{
    if (!scene)
        return std::monostate{};
    return qName(*scene);
}

std::optional<RuleScene> fromSql(const std::optional<QString> &text)
{
    return parseStoredRuleScene(text);
}
} // namespace RuleSceneConverter

namespace OverwriteTypeConverter {
QString toSql(OverwriteType type)
{
    return qName(type);
}

OverwriteType fromSql(const QString &text)
{
    // Unlike a rule action, an unknown overwrite type has no fallback and fails the read.
    if (const auto type = fromName<OverwriteType>(text))
        return *type;
    throw RowReadError("stored overwrite type \"" + text.toStdString() +
                       "\" is none of standard, script, custom");
}
} // namespace OverwriteTypeConverter

// Tries the readings in a fixed order: the name that toSql() writes, a rule keyword, a bare target
// word, then a whole rule line. Blank or unmatched text gives the default result.
StoredRuleAction parseStoredRuleAction(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (const auto action = fromName<RuleAction>(trimmed))
        return {*action, std::nullopt, std::nullopt};
    if (const auto action = RuleActionExt::fromKeyword(trimmed))
        return {*action, std::nullopt, std::nullopt};
    // Makes the comparison ignore case: "reject", if neither lookup above took it, yields DOMAIN
    // without content and with REJECT as the target.
    const QString upper = trimmed.toUpper();
    if (upper == QLatin1String("DIRECT") || upper == QLatin1String("REJECT") ||
        upper == QLatin1String("MATCH"))
        return {RuleAction::DOMAIN, std::nullopt, upper};
    if (trimmed.contains(QLatin1Char(','))) {
        try {
            const Rule rule = Rule::parse(trimmed, 0);
            // A rule without a target passes its sub-rule in the same field.
            return {rule.ruleAction, rule.content, rule.ruleTarget ? rule.ruleTarget : rule.subRule};
        } catch (const std::exception &) {
            // Not a readable line either: plain DOMAIN below.
        }
    }
    return {};
}

std::optional<RuleScene> parseStoredRuleScene(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // An unknown name also gives nothing, so callers cannot tell it from NULL or blank text.
    return fromName<RuleScene>(trimmed);
}

namespace RowRead {
std::optional<qint64> optionalInteger(const SQLite::Statement &row, int index)
{
    const SQLite::Column column = row.getColumn(index);
    if (column.isNull())
        return std::nullopt;
    // Only NULL is singled out; SQLite converts other types itself, so the text 'abc' reads as 0.
    return column.getInt64();
}

std::optional<QString> optionalText(const SQLite::Statement &row, int index)
{
    if (row.isColumnNull(index))
        return std::nullopt;
    return fromColumnText(row, index);
}

std::optional<bool> optionalBool(const SQLite::Statement &row, int index)
{
    const auto value = optionalInteger(row, index);
    if (!value)
        return std::nullopt;
    return DbValue::toBool(*value);
}

// The value is found by index alone; column serves only the error message.
qint64 integer(const SQLite::Statement &row, int index, const char *column)
{
    const auto value = optionalInteger(row, index);
    if (!value)
        throw RowReadError(std::string("column ") + column + " is NULL but must not be");
    return *value;
}

QString text(const SQLite::Statement &row, int index, const char *column)
{
    if (row.isColumnNull(index))
        throw RowReadError(std::string("column ") + column + " is NULL but must not be");
    return fromColumnText(row, index);
}

bool boolean(const SQLite::Statement &row, int index, const char *column)
{
    return DbValue::toBool(integer(row, index, column));
}

// With prefix "p" and column "id" this looks up "p.id", so the query must name its result column
// exactly that way. SQLiteCpp throws its own exception, not RowReadError, when no column has the
// name.
int indexOf(const SQLite::Statement &row, const char *column, const char *prefix)
{
    if (prefix == nullptr)
        return row.getColumnIndex(column);
    const std::string name = std::string(prefix) + "." + column;
    return row.getColumnIndex(name.c_str());
}
} // namespace RowRead
