#include "database/table_ops.h"

#include "database/database.h"
#include "database/db_context.h"

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace {

void validate(const TableDef &table, const ColumnSet &values)
{
    const QStringList problems = table.validateIntegrity(values, true);
    if (!problems.isEmpty())
        throw InvalidDataError(problems);
}

// INSERT INTO "t" ("a", "b") VALUES (?, ?) followed by the conflict clause.
QString insertStatement(const TableDef &table, const ColumnSet &set, const QString &verb, bool upsert)
{
    QStringList names;
    QStringList placeholders;
    QStringList updates;
    for (const ColumnValue &column : set) {
        names.append(quoted(column.column));
        placeholders.append(QStringLiteral("?"));
        updates.append(quoted(column.column) + QStringLiteral(" = excluded.") + quoted(column.column));
    }
    QString sql = verb + QLatin1Char(' ') + quoted(table.name) + QStringLiteral(" (") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (upsert) {
        sql += QStringLiteral(" ON CONFLICT (") + quoted(table.primaryKey) +
               QStringLiteral(") DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    }
    return sql;
}

enum class InsertKind { Upsert, Replace };

// The statement text for a table and a shape of column set, built once: a batch of thousands of rows of
// the same shape would otherwise spend most of its time composing the same text.
const std::string &insertSql(const TableDef &table, const ColumnSet &set, InsertKind kind)
{
    struct Entry
    {
        const TableDef *table;
        InsertKind kind;
        QList<QString> columns;
        std::string sql;
    };
    thread_local std::vector<std::unique_ptr<Entry>> cache;
    for (const auto &entry : cache) {
        if (entry->table != &table || entry->kind != kind || entry->columns.size() != set.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < set.size(); ++i)
            same = entry->columns[i] == set[i].column;
        if (same)
            return entry->sql;
    }
    QList<QString> columns;
    for (const ColumnValue &column : set)
        columns.append(column.column);
    const QString sql = kind == InsertKind::Upsert
                            ? insertStatement(table, set, QStringLiteral("INSERT INTO"), true)
                            : insertStatement(table, set, QStringLiteral("INSERT OR REPLACE INTO"), false);
    cache.push_back(std::make_unique<Entry>(Entry{&table, kind, std::move(columns), sql.toStdString()}));
    return cache.back()->sql;
}

} // namespace

namespace TableInfoExt {

qint64 putNow(DbContext &context, const TableDef &table, const ColumnSet &values, bool noteWhole)
{
    validate(table, values);
    if (noteWhole)
        context.noteWhole(table.name);
    if (values.isEmpty())
        throw InvalidDataError({QStringLiteral("no column given")});
    context.executeColumns(insertSql(table, values, InsertKind::Upsert), values);
    return context.db().getLastInsertRowid();
}

void insertOrReplaceNow(DbContext &context, const TableDef &table, const ColumnSet &values)
{
    validate(table, values);
    context.noteWhole(table.name);
    context.executeColumns(insertSql(table, values, InsertKind::Replace), values);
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
        for (const ColumnSet &set : values)
            putNow(context, table, set);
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
