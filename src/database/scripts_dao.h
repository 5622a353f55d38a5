#pragma once

#include "database/batch.h"
#include "database/sql_value.h"
#include "database/watched_query.h"
#include "models/common.h"

#include <QFuture>
#include <QList>
#include <memory>
#include <optional>

class Database;
class DbContext;

namespace ScriptsCompanionExt {
// id, label and the time in whole seconds.
ColumnSet toCompanion(const Script &script);
} // namespace ScriptsCompanionExt

// The metadata of the override scripts (their text lives in scripts/<id>.js).
class ScriptsDao
{
  public:
    explicit ScriptsDao(Database &database) : m_database(database) {}

    static std::optional<Script> getNow(DbContext &context, qint64 id);
    // In the table's own order (no order is asked for).
    static QList<Script> allNow(DbContext &context);

    QFuture<std::optional<Script>> get(qint64 id);
    QFuture<QList<Script>> all();
    std::unique_ptr<WatchedQuery<QList<Script>>> watchAll(WatchedQuery<QList<Script>>::OnData onData,
                                                          WatchedQuery<QList<Script>>::OnError onError = {});

    // Into the caller's batch: every script upserted, then every other script row deleted.
    static void setAllWithBatch(Batch &batch, const QList<Script> &scripts);

  private:
    Database &m_database;
};
