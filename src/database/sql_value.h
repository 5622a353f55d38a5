#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <variant>

namespace SQLite {
class Statement;
}

// One value bound to or read from a statement: NULL, an integer, a real or a text.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

inline bool isNull(const SqlValue &value)
{
    return std::holds_alternative<std::monostate>(value);
}

template <typename T> SqlValue sqlValue(const std::optional<T> &value)
{
    if (!value)
        return std::monostate{};
    return SqlValue(*value);
}

// The columns a statement writes, each present with a value (NULL included); columns not listed are left
// alone. This is the insert and update form of a row.
struct ColumnValue
{
    QString column{};
    SqlValue value{};

    bool operator==(const ColumnValue &) const = default;
};
using ColumnSet = QList<ColumnValue>;

// The condition of an update or delete: an SQL expression with "?" placeholders and their values.
struct SqlFilter
{
    QString where{};
    QList<SqlValue> arguments{};

    // "id" = value.
    static SqlFilter idEquals(qint64 id);
    // The text key column "id" = value.
    static SqlFilter idEquals(const QString &id);
    // The row's `column` is not among `values` (every row when the list is empty). The values travel as
    // one bound JSON array, so the list may be of any length.
    static SqlFilter notAmong(const QString &column, const QList<qint64> &values);
    static SqlFilter notAmong(const QString &column, const QList<QString> &values);
    // Every row.
    static SqlFilter all();
};

// Binds the values to the statement's "?" placeholders from the first on.
void bindAll(SQLite::Statement &statement, const QList<SqlValue> &values, int first = 1);
void bindValue(SQLite::Statement &statement, int index, const SqlValue &value);

// An identifier in double quotes. Only the program's own table and column names reach this: no outside
// text ever becomes an identifier.
QString quoted(const QString &identifier);
