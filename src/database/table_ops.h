#pragma once

#include "database/batch.h"
#include "database/schema.h"
#include "database/sql_value.h"

#include <QFuture>

class Database;
class DbContext;

// The three writes every store uses on any table of the schema.
//
// put:    insert the row; on a conflict of the primary key, update that row's given columns instead
//         (nothing is deleted). Yields the engine's last inserted row id afterwards.
// remove: delete the rows the filter holds for; yields how many.
// setAll: upsert every column set in order and then delete the rows the filter holds for (the filter is
//         usually "id not among the new ones", so the table ends up holding exactly the new list); with
//         preDelete the deletion runs first.
//
// Every write is checked with the table's validateIntegrity first; a problem refuses it with
// InvalidDataError before anything is written.
namespace TableInfoExt {
// On the worker, inside the caller's transaction. Each counts as a change of the whole table unless the
// caller notes the keys it touched itself (noteWhole false).
qint64 putNow(DbContext &context, const TableDef &table, const ColumnSet &values, bool noteWhole = true);
// putNow of every set in order; the sets of a long run of one shape reach the engine several rows to a
// statement.
void putAllNow(DbContext &context, const TableDef &table, const QList<ColumnSet> &sets,
               bool noteWhole = true);
int removeNow(DbContext &context, const TableDef &table, const SqlFilter &filter);
// Insert, replacing a row with the same key (delete + insert).
void insertOrReplaceNow(DbContext &context, const TableDef &table, const ColumnSet &values);

// Into a batch.
void put(Batch &batch, const TableDef &table, ColumnSet values);
void remove(Batch &batch, const TableDef &table, SqlFilter filter);
void setAll(Batch &batch, const TableDef &table, QList<ColumnSet> values, SqlFilter filter,
            bool preDelete = false);

// Each as its own transaction.
QFuture<qint64> put(Database &database, const TableDef &table, ColumnSet values);
QFuture<int> remove(Database &database, const TableDef &table, SqlFilter filter);
} // namespace TableInfoExt
