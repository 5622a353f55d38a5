#include "database/table_ops.h"

#include "database/database.h"
#include "database/db_context.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The rows of a batch's long runs of one shape go to the engine this many to a statement: each statement
// costs the engine about as much again as the rows it writes, and beyond some dozens of rows a longer one
// gains nothing more.
constexpr qsizetype rowsPerStatement = 64;

enum class InsertKind { Upsert, Replace };

// INSERT INTO "t" ("a", "b") VALUES (?, ?) followed by the conflict clause; with several rows, one
// "(?, ?)" for each.
StatementText insertStatement(const TableDef &table, const QList<QString> &columns, InsertKind kind,
                              qsizetype rows = 1)
{
    QStringList names;
    QStringList placeholders;
    QStringList updates;
    for (const QString &column : columns) {
        names.append(quoted(column));
        placeholders.append(QStringLiteral("?"));
        updates.append(quoted(column) + QStringLiteral(" = excluded.") + quoted(column));
    }
    const QString row = QLatin1Char('(') + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList values;
    for (qsizetype i = 0; i < rows; ++i)
        values.append(row);
    const bool upsert = kind == InsertKind::Upsert;
    QString sql = (upsert ? QStringLiteral("INSERT INTO ") : QStringLiteral("INSERT OR REPLACE INTO ")) +
                  quoted(table.name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES ") + values.join(QStringLiteral(", "));
    if (upsert) {
        sql += QStringLiteral(" ON CONFLICT (") + quoted(table.primaryKey) +
               QStringLiteral(") DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    }
    return StatementText(sql.toStdString());
}

// Whether two column names are the same; the names of one writer's column sets are the same literals
// each time, so their texts are usually the very same.
bool sameName(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// What an insert of a table and a shape of column set needs, worked out once: a batch of thousands of rows
// of the same shape would otherwise spend most of its time composing the same text and matching the same
// names against the table's columns.
struct InsertShape
{
    const TableDef *table;
    InsertKind kind;
    QList<QString> columns;
    StatementText sql;
    QList<TableDef::IntegrityCheck> checks;
    // The statement of rowsPerStatement rows, made on first use.
    std::optional<StatementText> rowsSql{};

    bool fits(const ColumnSet &set) const
    {
        if (columns.size() != set.size())
            return false;
        for (qsizetype i = 0; i < set.size(); ++i) {
            if (!sameName(columns[i], set[i].column))
                return false;
        }
        return true;
    }

    const StatementText &sqlOfRows()
    {
        if (!rowsSql)
            rowsSql.emplace(insertStatement(*table, columns, kind, rowsPerStatement));
        return *rowsSql;
    }
};

InsertShape &insertShape(const TableDef &table, const ColumnSet &set, InsertKind kind)
{
    thread_local std::vector<std::unique_ptr<InsertShape>> cache;
    for (const auto &entry : cache) {
        if (entry->table == &table && entry->kind == kind && entry->fits(set))
            return *entry;
    }
    QList<QString> columns;
    for (const ColumnValue &column : set)
        columns.append(column.column);
    StatementText sql = insertStatement(table, columns, kind);
    cache.push_back(std::make_unique<InsertShape>(
        InsertShape{&table, kind, std::move(columns), std::move(sql), table.integrityChecks(set, true)}));
    return *cache.back();
}

void validate(const InsertShape &shape, const ColumnSet &values)
{
    const QStringList problems = TableDef::problemsOf(shape.checks, values);
    if (!problems.isEmpty())
        throw InvalidDataError(problems);
}

} // namespace

namespace TableInfoExt {

qint64 putNow(DbContext &context, const TableDef &table, const ColumnSet &values, bool noteWhole)
{
    const InsertShape &shape = insertShape(table, values, InsertKind::Upsert);
    validate(shape, values);
    if (noteWhole)
        context.noteWhole(table.name);
    if (values.isEmpty())
        throw InvalidDataError({QStringLiteral("no column given")});
    context.executeColumns(shape.sql, values);
    return context.db().getLastInsertRowid();
}

void putAllNow(DbContext &context, const TableDef &table, const QList<ColumnSet> &sets, bool noteWhole)
{
    qsizetype next = 0;
    while (next < sets.size()) {
        // The run of sets from `next` on that share the first one's shape, each checked before any of
        // them is written.
        InsertShape &shape = insertShape(table, sets[next], InsertKind::Upsert);
        qsizetype end = next;
        while (end < sets.size() && (end == next || shape.fits(sets[end]))) {
            validate(shape, sets[end]);
            ++end;
        }
        if (noteWhole)
            context.noteWhole(table.name);
        if (shape.columns.isEmpty())
            throw InvalidDataError({QStringLiteral("no column given")});
        for (; end - next >= rowsPerStatement; next += rowsPerStatement)
            context.executeColumns(shape.sqlOfRows(), sets.constData() + next, rowsPerStatement);
        for (; next < end; ++next)
            context.executeColumns(shape.sql, sets[next]);
    }
}

void insertOrReplaceNow(DbContext &context, const TableDef &table, const ColumnSet &values)
{
    const InsertShape &shape = insertShape(table, values, InsertKind::Replace);
    validate(shape, values);
    context.noteWhole(table.name);
    context.executeColumns(shape.sql, values);
}

int removeNow(DbContext &context, const TableDef &table, const SqlFilter &filter)
{
    context.noteWhole(table.name);
    return context.execute(QStringLiteral("DELETE FROM ") + quoted(table.name) + QStringLiteral(" WHERE ") +
                               filter.where,
                           filter.arguments);
}

void put(Batch &batch, const TableDef &table, ColumnSet values)
{
    batch.add(table.name,
              [&table, values = std::move(values)](DbContext &context) { putNow(context, table, values); });
}

void remove(Batch &batch, const TableDef &table, SqlFilter filter)
{
    batch.add(table.name, [&table, filter = std::move(filter)](DbContext &context) {
        removeNow(context, table, filter);
    });
}

void setAll(Batch &batch, const TableDef &table, QList<ColumnSet> values, SqlFilter filter, bool preDelete)
{
    batch.add(table.name, [&table, values = std::move(values), filter = std::move(filter),
                           preDelete](DbContext &context) {
        if (preDelete)
            removeNow(context, table, filter);
        putAllNow(context, table, values);
        if (!preDelete)
            removeNow(context, table, filter);
    });
}

QFuture<qint64> put(Database &database, const TableDef &table, ColumnSet values)
{
    return database.write({table.name},
                          [&table, values](DbContext &context) { return putNow(context, table, values); });
}

QFuture<int> remove(Database &database, const TableDef &table, SqlFilter filter)
{
    return database.write({table.name},
                          [&table, filter](DbContext &context) { return removeNow(context, table, filter); });
}

} // namespace TableInfoExt
