/*
 * Reads script rows into Script values and turns them back into column sets for writing. The
 * static reads work directly on a DbContext; get(), all() and watchAll() pass those same functions
 * to the database or a watched query, so one-off and watched reads yield the same rows.
 */
#include "database/scripts_dao.h"

#include "database/converters.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/schema.h"
#include "database/table_ops.h"

#include <SQLiteCpp/Statement.h>

namespace {
// The column order is fixed here because readScript() reads by position. It ends without a
// semicolon so that getNow() can append its WHERE clause.
const QString kSelect = QStringLiteral("SELECT \"id\", \"label\", \"last_update_time\" FROM \"scripts\"");

Script readScript(const SQLite::Statement &row)
{
    return Script{
        .id = RowRead::integer(row, 0, "id"),
        .label = RowRead::text(row, 1, "label"),
        .lastUpdateTime = DbValue::toDateTime(RowRead::integer(row, 2, "last_update_time")),
    };
}
} // namespace

namespace ScriptsCompanionExt {
// The inverse of readScript(): a new field has to be added to both, to kSelect and to the table
// definition.
ColumnSet toCompanion(const Script &script)
{
    return {
        {QStringLiteral("id"), script.id},
        {QStringLiteral("label"), script.label},
        {QStringLiteral("last_update_time"), DbValue::fromDateTime(script.lastUpdateTime)},
    };
}
} // namespace ScriptsCompanionExt

std::optional<Script> ScriptsDao::getNow(DbContext &context, qint64 id)
{
    SQLite::Statement &statement = context.prepare(kSelect + QStringLiteral(" WHERE \"id\" = ?"));
    bindAll(statement, {id});
    std::optional<Script> script;
    if (statement.executeStep())
        script = readScript(statement);
    // The statement is held by reference and outlives this call. Resetting it ends the read; the
    // script has already been copied out.
    statement.reset();
    return script;
}

QList<Script> ScriptsDao::allNow(DbContext &context)
{
    SQLite::Statement &statement = context.prepare(kSelect);
    QList<Script> scripts;
    while (statement.executeStep())
        scripts.append(readScript(statement));
    statement.reset();
    return scripts;
}

QFuture<std::optional<Script>> ScriptsDao::get(qint64 id)
{
    return m_database.read([id](DbContext &context) { return getNow(context, id); });
}

QFuture<QList<Script>> ScriptsDao::all()
{
    return m_database.read([](DbContext &context) { return allNow(context); });
}

std::unique_ptr<WatchedQuery<QList<Script>>>
ScriptsDao::watchAll(WatchedQuery<QList<Script>>::OnData onData, WatchedQuery<QList<Script>>::OnError onError)
{
    return std::make_unique<WatchedQuery<QList<Script>>>(
        m_database, QSet<QString>{Schema::scriptsTable}, [](DbContext &context) { return allNow(context); },
        std::move(onData), std::move(onError));
}

// The ids collected are the rows to keep: with scripts 3 and 5, any row with another id goes. An
// empty list keeps nothing, so the table is emptied.
void ScriptsDao::setAllWithBatch(Batch &batch, const QList<Script> &scripts)
{
    QList<qint64> ids;
    QList<ColumnSet> companions;
    for (const Script &script : scripts) {
        ids.append(script.id);
        companions.append(ScriptsCompanionExt::toCompanion(script));
    }
    TableInfoExt::setAll(batch, Schema::scripts(), std::move(companions),
                         SqlFilter::notAmong(QStringLiteral("id"), ids));
}
