/*
 * Reads the proxy groups of one profile and replaces the whole stored set. queryNow() serves both
 * the one-off read and the watched query; it maps columns by position and turns stored text back
 * into lists and types. Writing goes through a batch that empties the table and inserts the given
 * groups with fresh order keys, so the caller has to pass the groups of all profiles.
 */
#include "database/proxy_groups_dao.h"

#include "common/order_key.h"
#include "database/converters.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/schema.h"
#include "database/table_ops.h"

#include <SQLiteCpp/Statement.h>

namespace {

// Keeps three states apart: unset is stored as NULL, which differs from an explicit false.
SqlValue optionalBool(const std::optional<bool> &value)
{
    if (!value)
        return std::monostate{};
    return DbValue::fromBool(*value);
}

// A parse failure is turned into a RowReadError that carries the stored text. queryNow() does not
// catch it, so one bad row fails the whole read instead of dropping out of the list.
GroupType readType(const QString &text)
{
    try {
        return GroupTypeExtension::parse(text);
    } catch (const std::exception &) {
        throw RowReadError("stored group type \"" + text.toStdString() + "\" is no group type");
    }
}

} // namespace

namespace ProxyGroupsCompanionExt {
// Names each column that queryNow() reads, with NULL for unset fields, so no old value survives a
// write. A passed order key takes precedence over the group's own; without one, the group's own is
// kept.
ColumnSet toCompanion(const ProxyGroup &group, const std::optional<QString> &order)
{
    return {
        {QStringLiteral("id"), group.id},
        {QStringLiteral("profile_id"), sqlValue(group.profileId)},
        {QStringLiteral("name"), group.name},
        {QStringLiteral("type"), qWireName(group.type)},
        {QStringLiteral("proxies"), StringListConverter::toSqlOptional(group.proxies)},
        {QStringLiteral("use"), StringListConverter::toSqlOptional(group.use)},
        {QStringLiteral("url"), sqlValue(group.url)},
        {QStringLiteral("interval"), sqlValue(group.interval)},
        {QStringLiteral("timeout"), sqlValue(group.timeout)},
        {QStringLiteral("max_failed_times"), sqlValue(group.maxFailedTimes)},
        {QStringLiteral("lazy"), optionalBool(group.lazy)},
        {QStringLiteral("disable_u_d_p"), optionalBool(group.disableUDP)},
        {QStringLiteral("filter"), sqlValue(group.filter)},
        {QStringLiteral("exclude_filter"), sqlValue(group.excludeFilter)},
        {QStringLiteral("exclude_type"), sqlValue(group.excludeType)},
        {QStringLiteral("expected_status"), sqlValue(group.expectedStatus)},
        {QStringLiteral("include_all"), optionalBool(group.includeAll)},
        {QStringLiteral("include_all_proxies"), optionalBool(group.includeAllProxies)},
        {QStringLiteral("include_all_providers"), optionalBool(group.includeAllProviders)},
        {QStringLiteral("hidden"), optionalBool(group.hidden)},
        {QStringLiteral("icon"), sqlValue(group.icon)},
        {QStringLiteral("order"), sqlValue(order ? order : group.order)},
    };
}
} // namespace ProxyGroupsCompanionExt

QList<ProxyGroup> ProxyGroupsDao::queryNow(DbContext &context, qint64 profileId)
{
    // Groups without an order come last. The index used for reading a column is its place in this
    // list, counted from 0.
    SQLite::Statement &statement =
        context.prepare(QStringLiteral("SELECT \"id\", \"profile_id\", \"name\", \"type\", \"proxies\", "
                                       "\"use\", \"url\", \"interval\", \"timeout\", "
                                       "\"max_failed_times\", \"lazy\", \"disable_u_d_p\", \"filter\", "
                                       "\"exclude_filter\", \"exclude_type\", "
                                       "\"expected_status\", \"include_all\", \"include_all_proxies\", "
                                       "\"include_all_providers\", \"hidden\", "
                                       "\"icon\", \"order\" FROM \"proxy_groups\" WHERE \"profile_id\" = ? "
                                       "ORDER BY \"order\" ASC NULLS LAST"));
    // A comparison with = does not match NULL, so groups stored without a profile are not returned
    // for any id.
    bindAll(statement, {profileId});
    QList<ProxyGroup> groups;
    while (statement.executeStep()) {
        using namespace RowRead;
        // Designated initializers must follow the declaration order of ProxyGroup, not that of the
        // SELECT, so the indexes jump: url is column 6 but comes after column 11.
        groups.append(ProxyGroup{
            .profileId = optionalInteger(statement, 1),
            .id = integer(statement, 0, "id"),
            .name = text(statement, 2, "name"),
            .type = readType(text(statement, 3, "type")),
            .proxies = StringListConverter::fromSqlOptional(optionalText(statement, 4)),
            .use = StringListConverter::fromSqlOptional(optionalText(statement, 5)),
            .interval = optionalInteger(statement, 7),
            .lazy = optionalBool(statement, 10),
            .disableUDP = optionalBool(statement, 11),
            .url = optionalText(statement, 6),
            .timeout = optionalInteger(statement, 8),
            .maxFailedTimes = optionalInteger(statement, 9),
            .filter = optionalText(statement, 12),
            .excludeFilter = optionalText(statement, 13),
            .excludeType = optionalText(statement, 14),
            .expectedStatus = optionalText(statement, 15),
            .includeAll = optionalBool(statement, 16),
            .includeAllProxies = optionalBool(statement, 17),
            .includeAllProviders = optionalBool(statement, 18),
            .hidden = optionalBool(statement, 19),
            .icon = optionalText(statement, 20),
            .order = optionalText(statement, 21),
        });
    }
    statement.reset();
    return groups;
}

QFuture<QList<ProxyGroup>> ProxyGroupsDao::query(qint64 profileId)
{
    // The id is captured by value because the read may run after this call has returned.
    return m_database.read([profileId](DbContext &context) { return queryNow(context, profileId); });
}

std::unique_ptr<WatchedQuery<QList<ProxyGroup>>>
ProxyGroupsDao::watch(qint64 profileId, WatchedQuery<QList<ProxyGroup>>::OnData onData,
                      WatchedQuery<QList<ProxyGroup>>::OnError onError)
{
    // The watch is by table, not by profile; the lambda narrows each run to the one profile.
    return std::make_unique<WatchedQuery<QList<ProxyGroup>>>(
        m_database, QSet<QString>{Schema::proxyGroupsTable},
        [profileId](DbContext &context) { return queryNow(context, profileId); }, std::move(onData),
        std::move(onError));
}

void ProxyGroupsDao::setAllWithBatch(Batch &batch, const QList<ProxyGroup> &groups)
{
    // One run of keys covers the whole list, across profiles: for groups of A, B and A, profile A
    // gets the first and third key and keeps its relative order.
    const QList<QString> keys = Indexing::generateNKeysBetween(int(groups.size()));
    QList<ColumnSet> companions;
    companions.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i)
        companions.append(ProxyGroupsCompanionExt::toCompanion(groups[i], keys[i]));
    // Delete and inserts share one step so that the table is cleared first. On a clash over a
    // unique value, the later group replaces the earlier row.
    batch.add(Schema::proxyGroupsTable, [companions = std::move(companions)](DbContext &context) {
        TableInfoExt::removeNow(context, Schema::proxyGroups(), SqlFilter::all());
        for (const ColumnSet &companion : companions)
            TableInfoExt::insertOrReplaceNow(context, Schema::proxyGroups(), companion);
    });
}
