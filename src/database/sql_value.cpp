/*
 * Builds WHERE conditions with their parameters and binds values to statements. Values travel as
 * bound parameters, while column names are quoted into the text.
 */
#include "database/sql_value.h"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>
#include <string>

SqlFilter SqlFilter::idEquals(qint64 id)
{
    return SqlFilter{QStringLiteral("\"id\" = ?"), {SqlValue(id)}};
}

SqlFilter SqlFilter::idEquals(const QString &id)
{
    return SqlFilter{QStringLiteral("\"id\" = ?"), {SqlValue(id)}};
}

// The whole list travels as one JSON parameter, so its length changes neither the SQL nor the
// parameter count. Ids 3 and 5 are bound as "[3,5]"; an empty list gives "[]", and the condition
// then holds for every row.
SqlFilter SqlFilter::notAmong(const QString &column, const QList<qint64> &values)
{
    nlohmann::json array = nlohmann::json::array();
    for (const qint64 value : values)
        array.push_back(value);
    return SqlFilter{quoted(column) + QStringLiteral(" NOT IN (SELECT value FROM json_each(?))"),
                     {SqlValue(QString::fromStdString(array.dump()))}};
}

SqlFilter SqlFilter::notAmong(const QString &column, const QList<QString> &values)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &value : values)
        array.push_back(value.toStdString());
    return SqlFilter{quoted(column) + QStringLiteral(" NOT IN (SELECT value FROM json_each(?))"),
                     {SqlValue(QString::fromStdString(array.dump()))}};
}

SqlFilter SqlFilter::all()
{
    return SqlFilter{QStringLiteral("1"), {}};
}

void bindValue(SQLite::Statement &statement, int index, const SqlValue &value)
{
    if (const auto *integer = std::get_if<qint64>(&value)) {
        // qint64 and int64_t can be distinct types of equal size; the cast picks the 64-bit
        // overload without ambiguity.
        statement.bind(index, static_cast<int64_t>(*integer));
    } else if (const auto *real = std::get_if<double>(&value)) {
        statement.bind(index, *real);
    } else if (const auto *text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        statement.bind(index, std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    } else {
        // Binding an index without a value stores NULL.
        statement.bind(index);
    }
}

// SQLite numbers parameters from 1. With first = 3, two values fill parameters 3 and 4.
void bindAll(SQLite::Statement &statement, const QList<SqlValue> &values, int first)
{
    int index = first;
    for (const SqlValue &value : values)
        bindValue(statement, index++, value);
}

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}
