#pragma once

#include "database/batch.h"
#include "database/sql_value.h"
#include "database/watched_query.h"
#include "models/clash_config_rule.h"

#include <QFuture>
#include <QList>
#include <memory>
#include <optional>

class Database;
class DbContext;

namespace ProxyGroupsCompanionExt {
// Every column given (NULL where the group holds nothing); the type as its core text ("url-test"); the
// order the given key, else the group's own.
ColumnSet toCompanion(const ProxyGroup &group, const std::optional<QString> &order = std::nullopt);
} // namespace ProxyGroupsCompanionExt

// The proxy groups of profiles whose override type is custom.
class ProxyGroupsDao
{
  public:
    explicit ProxyGroupsDao(Database &database) : m_database(database) {}

    // The profile's groups by ascending order key, those without one last. A stored type that is no
    // group type fails the read.
    static QList<ProxyGroup> queryNow(DbContext &context, qint64 profileId);

    QFuture<QList<ProxyGroup>> query(qint64 profileId);
    std::unique_ptr<WatchedQuery<QList<ProxyGroup>>>
    watch(qint64 profileId, WatchedQuery<QList<ProxyGroup>>::OnData onData,
          WatchedQuery<QList<ProxyGroup>>::OnError onError = {});

    // Into the caller's batch: every row of the table deleted, then the groups inserted in list order with
    // the new keys "a0", "a1", ..., whatever keys they carried.
    static void setAllWithBatch(Batch &batch, const QList<ProxyGroup> &groups);

  private:
    Database &m_database;
};
