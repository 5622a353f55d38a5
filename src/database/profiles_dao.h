#pragma once

#include "database/batch.h"
#include "database/sql_value.h"
#include "database/watched_query.h"
#include "models/profile.h"

#include <QFuture>
#include <QList>
#include <memory>
#include <optional>

class Database;
class DbContext;

// A row of the profiles table, as stored: the interval in milliseconds.
struct RawProfile
{
    qint64 id = 0;
    QString label{};
    std::optional<QString> currentGroupName{};
    QString url{};
    std::optional<QDateTime> lastUpdateDate{};
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId{};
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo{};
    bool autoUpdate = true;
    QMap<QString, QString> selectedMap{};
    OrderedStringSet unfoldSet{};
    std::optional<qint64> order{};

    bool operator==(const RawProfile &) const = default;
};

// Date-times in the JSON form are milliseconds since the epoch.
QString textForm(const RawProfile &row);
Json toJson(const RawProfile &row);
size_t qHash(const RawProfile &row, size_t seed = 0);

namespace RawProfileExt {
// The interval goes from milliseconds to microseconds.
Profile toProfile(const RawProfile &row);
} // namespace RawProfileExt

namespace ProfilesCompanionExt {
// All thirteen columns, so a write overwrites every column (NULL where the record holds nothing). The
// interval is stored in whole milliseconds, truncated toward zero; `order` replaces the record's own.
ColumnSet toCompanion(const Profile &profile, std::optional<qint64> order = std::nullopt);
} // namespace ProfilesCompanionExt

// Queries and batch writes on the profiles table.
class ProfilesDao
{
  public:
    explicit ProfilesDao(Database &database) : m_database(database) {}

    // Every profile by ascending order (profiles without one last), then ascending id.
    static QList<Profile> allNow(DbContext &context);

    QFuture<QList<Profile>> all();
    std::unique_ptr<WatchedQuery<QList<Profile>>>
    watchAll(WatchedQuery<QList<Profile>>::OnData onData, WatchedQuery<QList<Profile>>::OnError onError = {});

    // Makes the table hold exactly `profiles`, each with its list position as its order (one transaction).
    QFuture<void> setAll(const QList<Profile> &profiles);
    static void setAllWithBatch(Batch &batch, const QList<Profile> &profiles);
    // One upsert per column set; nothing is deleted.
    static void putAllWithBatch(Batch &batch, QList<ColumnSet> companions);

  private:
    Database &m_database;
};
