/*
 * Moves profiles between the model and the profiles table. Reading goes from a statement row
 * through RawProfile to Profile; writing goes from Profile to a set of named column values that a
 * batch applies later. The one-off read and the watched query share allNow(), so both deliver the
 * same order. Full replacement numbers rows by list position, while the plain upsert takes its
 * columns as the caller built them.
 */
#include "database/profiles_dao.h"

#include "database/converters.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/schema.h"
#include "database/table_ops.h"
#include "models/field_list_text.h"

#include <SQLiteCpp/Statement.h>

QString textForm(const RawProfile &row)
{
    QStringList selected;
    for (auto it = row.selectedMap.cbegin(); it != row.selectedMap.cend(); ++it)
        selected.append(it.key() + QStringLiteral(": ") + it.value());
    return FieldListText("RawProfile")
        .field("id", row.id)
        .field("label", row.label)
        .field("currentGroupName", row.currentGroupName)
        .field("url", row.url)
        .field("lastUpdateDate", row.lastUpdateDate)
        .field("overwriteType", row.overwriteType)
        .field("scriptId", row.scriptId)
        .field("autoUpdateDurationMillis", row.autoUpdateDurationMillis)
        .field("subscriptionInfo", row.subscriptionInfo)
        .field("autoUpdate", row.autoUpdate)
        .field("selectedMap", QLatin1Char('{') + selected.join(QStringLiteral(", ")) + QLatin1Char('}'))
        .field("unfoldSet", QLatin1Char('{') + row.unfoldSet.items().join(QStringLiteral(", ")) + QLatin1Char('}'))
        .field("order", row.order)
        .finish();
}

Json toJson(const RawProfile &row)
{
    // A missing date stays a JSON null, so the field is present either way.
    Json lastUpdate = nullptr;
    if (row.lastUpdateDate)
        lastUpdate = row.lastUpdateDate->toMSecsSinceEpoch();
    return Json{{"id", row.id},
                {"label", row.label},
                {"currentGroupName", row.currentGroupName},
                {"url", row.url},
                {"lastUpdateDate", lastUpdate},
                {"overwriteType", row.overwriteType},
                {"scriptId", row.scriptId},
                {"autoUpdateDurationMillis", row.autoUpdateDurationMillis},
                {"subscriptionInfo", row.subscriptionInfo},
                {"autoUpdate", row.autoUpdate},
                {"selectedMap", row.selectedMap},
                {"unfoldSet", row.unfoldSet.items()},
                {"order", row.order}};
}

size_t qHash(const RawProfile &row, size_t seed)
{
    using record_hash::hashOf;
    // The map is folded into one value by feeding each result in as the next seed. This depends on
    // the order of the entries, which QMap fixes by key, so equal maps hash alike.
    size_t selected = 0;
    for (auto it = row.selectedMap.cbegin(); it != row.selectedMap.cend(); ++it)
        selected = qHashMulti(selected, it.key(), it.value());
    return qHashMulti(seed, row.id, row.label, hashOf(row.currentGroupName), row.url, hashOf(row.lastUpdateDate),
                      row.overwriteType, hashOf(row.scriptId), row.autoUpdateDurationMillis,
                      hashOf(row.subscriptionInfo), row.autoUpdate, selected, row.unfoldSet, hashOf(row.order));
}

namespace RawProfileExt {
Profile toProfile(const RawProfile &row)
{
    // Only the interval changes its type; the other fields are copied as they are.
    return Profile{
        .id = row.id,
        .label = row.label,
        .currentGroupName = row.currentGroupName,
        .url = row.url,
        .lastUpdateDate = row.lastUpdateDate,
        .autoUpdateDuration = std::chrono::milliseconds(row.autoUpdateDurationMillis),
        .subscriptionInfo = row.subscriptionInfo,
        .autoUpdate = row.autoUpdate,
        .selectedMap = row.selectedMap,
        .unfoldSet = row.unfoldSet,
        .overwriteType = row.overwriteType,
        .scriptId = row.scriptId,
        .order = row.order,
    };
}
} // namespace RawProfileExt

namespace ProfilesCompanionExt {
// Whole milliseconds mean that a duration of 1,999 microseconds is stored as 1 and one of -1,999
// as -1, so a round trip can lose the fraction. The column names must match those of the schema.
ColumnSet toCompanion(const Profile &profile, std::optional<qint64> order)
{
    // duration_cast truncates toward zero, as the stored form wants.
    const qint64 millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count();
    // The empty alternative stands for SQL NULL, so an unset date clears whatever the row held.
    SqlValue lastUpdate = std::monostate{};
    if (profile.lastUpdateDate)
        lastUpdate = DbValue::fromDateTime(*profile.lastUpdateDate);
    // For the order, the test is whether the argument holds a value, not whether it is non-zero: a
    // given 0 replaces a record's 7, and no argument keeps the 7.
    return {
        {QStringLiteral("id"), profile.id},
        {QStringLiteral("label"), profile.label},
        {QStringLiteral("current_group_name"), sqlValue(profile.currentGroupName)},
        {QStringLiteral("url"), profile.url},
        {QStringLiteral("last_update_date"), lastUpdate},
        {QStringLiteral("overwrite_type"), OverwriteTypeConverter::toSql(profile.overwriteType)},
        {QStringLiteral("script_id"), sqlValue(profile.scriptId)},
        {QStringLiteral("auto_update_duration_millis"), millis},
        {QStringLiteral("subscription_info"), SubscriptionInfoConverter::toSql(profile.subscriptionInfo)},
        {QStringLiteral("auto_update"), DbValue::fromBool(profile.autoUpdate)},
        {QStringLiteral("selected_map"), StringMapConverter::toSql(profile.selectedMap)},
        {QStringLiteral("unfold_set"), StringSetConverter::toSql(profile.unfoldSet)},
        {QStringLiteral("order"), sqlValue(order ? order : profile.order)},
    };
}
} // namespace ProfilesCompanionExt

QList<Profile> ProfilesDao::allNow(DbContext &context)
{
    // The read below goes by position, so a change in the column list has to be matched in the
    // indexes that follow it. "order" is quoted because it is an SQL keyword. The id settles ties,
    // which keeps the list stable between reads.
    SQLite::Statement &statement = context.prepare(QStringLiteral(
        "SELECT \"id\", \"label\", \"current_group_name\", \"url\", \"last_update_date\", "
        "\"overwrite_type\", "
        "\"script_id\", \"auto_update_duration_millis\", \"subscription_info\", \"auto_update\", "
        "\"selected_map\", "
        "\"unfold_set\", \"order\" FROM \"profiles\" ORDER BY \"order\" ASC NULLS LAST, \"id\" ASC"));
    QList<Profile> profiles;
    while (statement.executeStep()) {
        // NULL stays an unset date instead of turning into the epoch.
        std::optional<QDateTime> lastUpdate;
        if (const auto seconds = RowRead::optionalInteger(statement, 4))
            lastUpdate = DbValue::toDateTime(*seconds);
        const RawProfile row{
            .id = RowRead::integer(statement, 0, "id"),
            .label = RowRead::text(statement, 1, "label"),
            .currentGroupName = RowRead::optionalText(statement, 2),
            .url = RowRead::text(statement, 3, "url"),
            .lastUpdateDate = lastUpdate,
            .overwriteType = OverwriteTypeConverter::fromSql(RowRead::text(statement, 5, "overwrite_type")),
            .scriptId = RowRead::optionalInteger(statement, 6),
            .autoUpdateDurationMillis = RowRead::integer(statement, 7, "auto_update_duration_millis"),
            .subscriptionInfo = SubscriptionInfoConverter::fromSql(RowRead::optionalText(statement, 8)),
            .autoUpdate = RowRead::boolean(statement, 9, "auto_update"),
            .selectedMap = StringMapConverter::fromSql(RowRead::text(statement, 10, "selected_map")),
            .unfoldSet = StringSetConverter::fromSql(RowRead::text(statement, 11, "unfold_set")),
            .order = RowRead::optionalInteger(statement, 12),
        };
        profiles.append(RawProfileExt::toProfile(row));
    }
    // The context keeps the prepared statement for later calls; the reset ends this read and
    // readies it for the next.
    statement.reset();
    return profiles;
}

QFuture<QList<Profile>> ProfilesDao::all()
{
    // The lambda captures nothing, so the pending read does not depend on this object.
    return m_database.read([](DbContext &context) { return allNow(context); });
}

std::unique_ptr<WatchedQuery<QList<Profile>>>
ProfilesDao::watchAll(WatchedQuery<QList<Profile>>::OnData onData,
                      WatchedQuery<QList<Profile>>::OnError onError)
{
    return std::make_unique<WatchedQuery<QList<Profile>>>(
        m_database, QSet<QString>{Schema::profilesTable}, [](DbContext &context) { return allNow(context); },
        std::move(onData), std::move(onError));
}

QFuture<void> ProfilesDao::setAll(const QList<Profile> &profiles)
{
    Batch batch;
    setAllWithBatch(batch, profiles);
    return m_database.commit(std::move(batch));
}

// Each profile's place in the list replaces its own order: three profiles get 0, 1 and 2 whatever
// they held. The ids are collected alongside so that rows outside the list can be picked out.
void ProfilesDao::setAllWithBatch(Batch &batch, const QList<Profile> &profiles)
{
    QList<qint64> ids;
    QList<ColumnSet> companions;
    ids.reserve(profiles.size());
    companions.reserve(profiles.size());
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        ids.append(profiles[i].id);
        companions.append(ProfilesCompanionExt::toCompanion(profiles[i], qint64(i)));
    }
    // The filter matches the rows whose id is not in the list; these are the ones to go, and the
    // listed ones are written.
    TableInfoExt::setAll(batch, Schema::profiles(), std::move(companions),
                         SqlFilter::notAmong(QStringLiteral("id"), ids));
}

void ProfilesDao::putAllWithBatch(Batch &batch, QList<ColumnSet> companions)
{
    // The column sets are moved into the closure because it runs when the batch is carried out,
    // after this call has returned. The table name tells the batch which table changes.
    batch.add(Schema::profilesTable, [companions = std::move(companions)](DbContext &context) {
        for (const ColumnSet &companion : companions)
            TableInfoExt::putNow(context, Schema::profiles(), companion);
    });
}
