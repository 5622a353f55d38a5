/*
 * Keeps rules in one SQLite table and their places in another: a row of profile_rule_mapping ties
 * a rule to a scope and carries its sort key there. Functions that take a DbContext run the SQL,
 * and the instance methods wrap them in reads, writes or watched queries on the database. Reads
 * join both tables, so a Rule gets its order from the link it was found through. The writes for
 * single rules note the rule ids they touch, and refreshGlobalRules uses such ids to patch a list
 * instead of reading it whole.
 */
#include "database/rules_dao.h"

#include "common/order_key.h"
#include "database/converters.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/schema.h"
#include "database/table_ops.h"
#include "models/field_list_text.h"

#include <SQLiteCpp/Statement.h>
#include <algorithm>

namespace {

// Callers append their own WHERE and ORDER BY. The positions are fixed by the readers: 0 to 7 in
// readRawRule, 8 (the link's order) in readRules. The inner join leaves out a rule without a link
// and returns a rule once for each link that matches.
const QString kRuleColumns = QStringLiteral(
    "SELECT r.\"id\", r.\"rule_action\", r.\"content\", r.\"rule_target\", r.\"rule_provider\", "
    "r.\"sub_rule\", "
    "r.\"no_resolve\", r.\"src\", l.\"order\" "
    "FROM \"rules\" AS r INNER JOIN \"profile_rule_mapping\" AS l ON l.\"rule_id\" = r.\"id\" ");

// Reads the first eight columns as a rule row (the column order of kRuleColumns).
RawRule readRawRule(const SQLite::Statement &row)
{
    // allRulesNow has its own SELECT without the join but lists the same eight columns in the same
    // order, so a column moved there or in kRuleColumns must move in both and here.
    return RawRule{
        .id = RowRead::integer(row, 0, "id"),
        .ruleAction = RuleActionConverter::fromSql(RowRead::text(row, 1, "rule_action")),
        .content = RowRead::optionalText(row, 2),
        .ruleTarget = RowRead::optionalText(row, 3),
        .ruleProvider = RowRead::optionalText(row, 4),
        .subRule = RowRead::optionalText(row, 5),
        .noResolve = RowRead::boolean(row, 6, "no_resolve"),
        .src = RowRead::boolean(row, 7, "src"),
    };
}

// Reads the rows into a list reserved for `expected` of them at once: a large list grown step by step
// copies its records on every step and touches several times the memory it ends up with.
QList<Rule> readRules(SQLite::Statement &statement, qsizetype expected = 0)
{
    QList<Rule> rules;
    rules.reserve(expected);
    while (statement.executeStep())
        rules.append(RawRuleExt::toRule(readRawRule(statement), RowRead::optionalText(statement, 8)));
    // The statement belongs to the context, which lends it by reference. SQLite refuses new
    // bindings on a statement that was stepped and not reset, so it is handed back reset.
    statement.reset();
    // Gives memory back when `expected` was far too high. With room for 1000 and 100 rows read,
    // the limit is 264 and the list shrinks; with 600 rows it is 1264 and the spare room stays.
    // The 64 spares short lists a pointless reallocation.
    if (rules.capacity() > 2 * rules.size() + 64)
        rules.squeeze();
    return rules;
}

// How many links the scope can hold at most: the list of a scope never has more rows than this.
qsizetype linkCount(DbContext &context, bool globalOnly)
{
    // The result only sizes a reservation in readRules, so a count that is too high costs memory
    // for a moment and never changes which rules come back.
    SQLite::Statement &statement = context.prepare(
        globalOnly
            ? QStringLiteral("SELECT count(*) FROM \"profile_rule_mapping\" WHERE \"profile_id\" IS NULL")
            : QStringLiteral("SELECT count(*) FROM \"profile_rule_mapping\""));
    const qsizetype count = statement.executeStep() ? qsizetype(statement.getColumn(0).getInt64()) : 0;
    statement.reset();
    return count;
}

// Packs the ids into one text such as [3,17], which json_each unpacks inside the SQL. One bound
// value then serves a list of any length, so the statement text stays the same and SQLite's limit
// on bound parameters is not met. An empty list gives [], which matches no row.
QString idsJson(const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

QString textForm(const RawRule &row)
{
    return FieldListText("RawRule")
        .field("id", row.id)
        .field("ruleAction", row.ruleAction)
        .field("content", row.content)
        .field("ruleTarget", row.ruleTarget)
        .field("ruleProvider", row.ruleProvider)
        .field("subRule", row.subRule)
        .field("noResolve", row.noResolve)
        .field("src", row.src)
        .finish();
}

Json toJson(const RawRule &row)
{
    return Json{{"id", row.id},
                {"ruleAction", row.ruleAction},
                {"content", row.content},
                {"ruleTarget", row.ruleTarget},
                {"ruleProvider", row.ruleProvider},
                {"subRule", row.subRule},
                {"noResolve", row.noResolve},
                {"src", row.src}};
}

// Covers the same fields as the defaulted operator==. A field missing here would only add
// collisions, but one hashed and not compared would let equal rows hash differently and break
// lookups in QSet and QHash.
size_t qHash(const RawRule &row, size_t seed)
{
    using record_hash::hashOf;
    return qHashMulti(seed, row.id, row.ruleAction, hashOf(row.content), hashOf(row.ruleTarget),
                      hashOf(row.ruleProvider), hashOf(row.subRule), row.noResolve, row.src);
}

QString textForm(const RawProfileRuleLink &row)
{
    return FieldListText("RawProfileRuleLink")
        .field("id", row.id)
        .field("profileId", row.profileId)
        .field("ruleId", row.ruleId)
        .field("scene", row.scene)
        .field("order", row.order)
        .finish();
}

Json toJson(const RawProfileRuleLink &row)
{
    return Json{{"id", row.id},
                {"profileId", row.profileId},
                {"ruleId", row.ruleId},
                {"scene", row.scene},
                {"order", row.order}};
}

size_t qHash(const RawProfileRuleLink &row, size_t seed)
{
    using record_hash::hashOf;
    return qHashMulti(seed, row.id, hashOf(row.profileId), row.ruleId, hashOf(row.scene), hashOf(row.order));
}

namespace RawRuleExt {
// The order is a separate argument because one rule read through two links gives two Rules that
// differ only in it.
Rule toRule(const RawRule &row, const std::optional<QString> &order)
{
    return Rule{
        .id = row.id,
        .ruleAction = row.ruleAction,
        .content = row.content,
        .ruleTarget = row.ruleTarget,
        .ruleProvider = row.ruleProvider,
        .subRule = row.subRule,
        .noResolve = row.noResolve,
        .src = row.src,
        .order = order,
    };
}
} // namespace RawRuleExt

namespace RulesCompanionExt {
ColumnSet toCompanion(const Rule &rule)
{
    return {
        {QStringLiteral("id"), rule.id},
        {QStringLiteral("rule_action"), RuleActionConverter::toSql(rule.ruleAction)},
        {QStringLiteral("content"), sqlValue(rule.content)},
        {QStringLiteral("rule_target"), sqlValue(rule.ruleTarget)},
        {QStringLiteral("rule_provider"), sqlValue(rule.ruleProvider)},
        {QStringLiteral("sub_rule"), sqlValue(rule.subRule)},
        {QStringLiteral("no_resolve"), DbValue::fromBool(rule.noResolve)},
        {QStringLiteral("src"), DbValue::fromBool(rule.src)},
    };
}
} // namespace RulesCompanionExt

namespace RawProfileRuleLinkExt {
ProfileRuleLink toLink(const RawProfileRuleLink &row)
{
    return ProfileRuleLink{
        .profileId = row.profileId, .ruleId = row.ruleId, .scene = row.scene, .order = row.order};
}
} // namespace RawProfileRuleLinkExt

namespace ProfileRuleLinksCompanionExt {
ColumnSet toCompanion(const ProfileRuleLink &link, const std::optional<QString> &order)
{
    // The id is computed from the link and not from the `order` argument, so a link written with a
    // new key keeps its id; resetOrdersNow relies on this. Passing no order cannot clear a key,
    // since the link's own is then used.
    return {
        {QStringLiteral("id"), ProfileRuleLinkExt::key(link)},
        {QStringLiteral("profile_id"), sqlValue(link.profileId)},
        {QStringLiteral("rule_id"), link.ruleId},
        {QStringLiteral("scene"), RuleSceneConverter::toSql(link.scene)},
        {QStringLiteral("order"), sqlValue(order ? order : link.order)},
    };
}
} // namespace ProfileRuleLinksCompanionExt

QSet<QString> RulesDao::watchedTables()
{
    // Also serves as the set of written tables for put and restoreWithBatch, which change both.
    return {Schema::rulesTable, Schema::profileRuleLinksTable};
}

QList<Rule> RulesDao::queryScope(DbContext &context, std::optional<qint64> profileId,
                                 std::optional<RuleScene> scene)
{
    if (!profileId) {
        const qsizetype expected = linkCount(context, true);
        SQLite::Statement &statement = context.prepare(
            kRuleColumns + QStringLiteral("WHERE l.\"profile_id\" IS NULL ORDER BY l.\"order\" ASC"));
        return readRules(statement, expected);
    }
    // A missing scene needs its own statement: in SQL a comparison with NULL is never true, so
    // binding a null to the query below would return no rows.
    if (!scene) {
        SQLite::Statement &statement = context.prepare(
            kRuleColumns +
            QStringLiteral("WHERE l.\"profile_id\" = ? AND l.\"scene\" IS NULL ORDER BY l.\"order\" ASC"));
        bindAll(statement, {*profileId});
        return readRules(statement);
    }
    SQLite::Statement &statement = context.prepare(
        kRuleColumns +
        QStringLiteral("WHERE l.\"profile_id\" = ? AND l.\"scene\" IS NOT NULL AND l.\"scene\" = ? "
                       "ORDER BY l.\"order\" ASC"));
    bindAll(statement, {*profileId, qName(*scene)});
    return readRules(statement);
}

QList<Rule> RulesDao::queryAddedRulesNow(DbContext &context, qint64 profileId)
{
    // Counts the links of all profiles, a loose upper bound; readRules returns the excess.
    const qsizetype expected = linkCount(context, false);
    // ?1 stands in two places, so three values are bound. The NOT IN drops a disabled rule whether
    // it came in as global or as added. The CASE yields 1 for global links and NULL for the
    // others, and SQLite ranks NULL lowest, so DESC puts the global ones first. Example: globals 1
    // (a0) and 2 (a1), added rule 3, and 1 disabled give 2, 3; without the disabling they give 2,
    // 1, 3.
    SQLite::Statement &statement = context.prepare(
        kRuleColumns +
        QStringLiteral(
            "WHERE (l.\"profile_id\" IS NULL OR (l.\"profile_id\" = ?1 AND l.\"scene\" IS NOT NULL AND "
            "l.\"scene\" = ?2)) "
            "AND l.\"rule_id\" NOT IN (SELECT d.\"rule_id\" FROM \"profile_rule_mapping\" AS d "
            "WHERE d.\"profile_id\" = ?1 AND d.\"scene\" IS NOT NULL AND d.\"scene\" = ?3) "
            "ORDER BY (CASE WHEN l.\"profile_id\" IS NULL THEN 1 ELSE NULL END) DESC, l.\"order\" DESC"));
    bindAll(statement, {profileId, qName(RuleScene::added), qName(RuleScene::disabled)});
    return readRules(statement, expected);
}

QList<RawProfileRuleLink> RulesDao::allLinksNow(DbContext &context)
{
    // resetOrdersNow hands out keys by position in this result, so changing the sort changes what
    // a reset does. Links of different profiles may share a scene and a key; the id then settles
    // their order.
    SQLite::Statement &statement = context.prepare(QStringLiteral(
        "SELECT \"id\", \"profile_id\", \"rule_id\", \"scene\", \"order\" FROM \"profile_rule_mapping\" "
        "ORDER BY \"scene\" ASC, \"order\" DESC, \"id\" DESC"));
    QList<RawProfileRuleLink> links;
    while (statement.executeStep()) {
        links.append(RawProfileRuleLink{
            .id = RowRead::text(statement, 0, "id"),
            .profileId = RowRead::optionalInteger(statement, 1),
            .ruleId = RowRead::integer(statement, 2, "rule_id"),
            .scene = RuleSceneConverter::fromSql(RowRead::optionalText(statement, 3)),
            .order = RowRead::optionalText(statement, 4),
        });
    }
    statement.reset();
    return links;
}

QList<RawRule> RulesDao::allRulesNow(DbContext &context)
{
    SQLite::Statement &statement = context.prepare(QStringLiteral(
        "SELECT \"id\", \"rule_action\", \"content\", \"rule_target\", \"rule_provider\", \"sub_rule\", "
        "\"no_resolve\", \"src\" FROM \"rules\" ORDER BY \"id\""));
    QList<RawRule> rows;
    while (statement.executeStep())
        rows.append(readRawRule(statement));
    statement.reset();
    return rows;
}

qint64 RulesDao::putNow(DbContext &context, const Rule &rule)
{
    // Both tables are noted with the rule's id, not the link's text id, because refreshGlobalRules
    // merges the two key sets and looks them up as rule ids.
    context.noteKey(Schema::rulesTable, rule.id);
    context.noteKey(Schema::profileRuleLinksTable, rule.id);
    TableInfoExt::putNow(context, Schema::rules(), RulesCompanionExt::toCompanion(rule), false);
    // The global link is written whatever row id the engine reports for the rule: an update of an existing
    // rule reports the previous insert's id, which says nothing about whether the link exists.
    const ProfileRuleLink link{.ruleId = rule.id, .order = rule.order};
    return TableInfoExt::putNow(context, Schema::profileRuleLinks(),
                                ProfileRuleLinksCompanionExt::toCompanion(link), false);
}

void RulesDao::putAllNow(DbContext &context, const QList<Rule> &rules)
{
    QList<ColumnSet> ruleRows;
    QList<ColumnSet> linkRows;
    ruleRows.reserve(rules.size());
    linkRows.reserve(rules.size());
    for (const Rule &rule : rules) {
        // Noted as in putNow. Past 2000 distinct ids refreshGlobalRules gives up and the whole
        // list is read.
        context.noteKey(Schema::rulesTable, rule.id);
        context.noteKey(Schema::profileRuleLinksTable, rule.id);
        ruleRows.append(RulesCompanionExt::toCompanion(rule));
        linkRows.append(ProfileRuleLinksCompanionExt::toCompanion(
            ProfileRuleLink{.ruleId = rule.id, .order = rule.order}));
    }
    TableInfoExt::putAllNow(context, Schema::rules(), ruleRows, false);
    TableInfoExt::putAllNow(context, Schema::profileRuleLinks(), linkRows, false);
}

int RulesDao::deleteRulesNow(DbContext &context, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return 0;
    // Noting the rules table is enough for refreshGlobalRules: it drops the id from the old list,
    // and the inner join no longer finds a rule to put back.
    for (const qint64 id : ids)
        context.noteKey(Schema::rulesTable, id);
    return context.execute(
        QStringLiteral("DELETE FROM \"rules\" WHERE \"id\" IN (SELECT value FROM json_each(?))"),
        {idsJson(ids)});
}

int RulesDao::orderGlobalRuleNow(DbContext &context, const QString &order, qint64 ruleId)
{
    context.noteKey(Schema::profileRuleLinksTable, ruleId);
    // Touches only the link with neither profile nor scene, the kind putNow writes; the rule's
    // links to profiles keep their own keys.
    return context.execute(
        QStringLiteral("UPDATE \"profile_rule_mapping\" SET \"order\" = ? "
                       "WHERE \"profile_id\" IS NULL AND \"rule_id\" = ? AND \"scene\" IS NULL"),
        {order, ruleId});
}

std::optional<QList<Rule>> RulesDao::refreshGlobalRules(DbContext &context, const QList<Rule> &last,
                                                        const TableChanges &changes)
{
    if (changes.isWhole(Schema::rulesTable) || changes.isWhole(Schema::profileRuleLinksTable))
        return std::nullopt;
    QSet<qint64> ids = changes.keysOf(Schema::rulesTable);
    ids.unite(changes.keysOf(Schema::profileRuleLinksTable));
    // Beyond a few thousand rows one sorted read of everything is as quick.
    if (ids.size() > 2000)
        return std::nullopt;
    QList<Rule> next;
    next.reserve(last.size() + ids.size());
    // Removing entries keeps the rest in order, so `next` stays sorted by key as long as `last`
    // was. The binary search below depends on that. Deleted, moved and edited rules all leave
    // here, and those that still have a global link come back from the query.
    for (const Rule &rule : last) {
        if (!ids.contains(rule.id))
            next.append(rule);
    }
    if (ids.isEmpty())
        return next;
    SQLite::Statement &statement = context.prepare(
        kRuleColumns +
        QStringLiteral("WHERE l.\"profile_id\" IS NULL AND r.\"id\" IN (SELECT value FROM json_each(?)) "
                       "ORDER BY l.\"order\" ASC"));
    bindAll(statement, {idsJson(QList<qint64>(ids.cbegin(), ids.cend()))});
    // Each fresh row goes where the whole query would put it: after every key not above its own, a
    // missing key sorting first.
    const auto keyLess = [](const std::optional<QString> &a, const std::optional<QString> &b) {
        if (!b)
            return false;
        return !a || *a < *b;
    };
    // Example: from 1 (a0), 2 (a1), 3 (a2), rule 1 gets the key a1V. The loop above leaves 2, 3;
    // the search stops before a2, and the result is 2, 1, 3. The search runs anew for each row
    // because insert invalidates iterators.
    for (const Rule &rule : readRules(statement)) {
        const auto at = std::upper_bound(next.begin(), next.end(), rule, [&](const Rule &a, const Rule &b) {
            return keyLess(a.order, b.order);
        });
        next.insert(at, rule);
    }
    return next;
}

void RulesDao::resetOrdersNow(DbContext &context)
{
    const QList<RawProfileRuleLink> rows = allLinksNow(context);
    // One run of keys spans all scopes. Two global links x (a0) and y (a1) are read as y, x, so y
    // gets a0 and x gets a1, and a second reset swaps them back.
    const QList<QString> keys = Indexing::generateNKeysBetween(int(rows.size()));
    QList<ColumnSet> linkRows;
    linkRows.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        linkRows.append(
            ProfileRuleLinksCompanionExt::toCompanion(RawProfileRuleLinkExt::toLink(rows[i]), keys[i]));
    TableInfoExt::putAllNow(context, Schema::profileRuleLinks(), linkRows);
}

void RulesDao::restoreWithBatch(Batch &batch, QList<Rule> rules, QList<ProfileRuleLink> links)
{
    // The batch runs this later, when the caller's lists may be gone, so the lambda owns both.
    batch.add(watchedTables(), [rules = std::move(rules), links = std::move(links)](DbContext &context) {
        QList<qint64> ruleIds;
        QList<ColumnSet> ruleRows;
        ruleIds.reserve(rules.size());
        ruleRows.reserve(rules.size());
        for (const Rule &rule : rules) {
            ruleRows.append(RulesCompanionExt::toCompanion(rule));
            ruleIds.append(rule.id);
        }
        // Writing first and deleting the rest afterwards means a row that stays is never removed
        // in between. The rules are settled before the links that refer to them.
        TableInfoExt::putAllNow(context, Schema::rules(), ruleRows);
        TableInfoExt::removeNow(context, Schema::rules(), SqlFilter::notAmong(QStringLiteral("id"), ruleIds));
        const QList<QString> keys = Indexing::generateNKeysBetween(int(links.size()));
        QList<QString> linkIds;
        QList<ColumnSet> linkRows;
        linkIds.reserve(links.size());
        linkRows.reserve(links.size());
        for (qsizetype i = 0; i < links.size(); ++i) {
            linkRows.append(ProfileRuleLinksCompanionExt::toCompanion(links[i], keys[i]));
            // Must be the same key function as in toCompanion: these ids decide which links
            // survive the removal below, including the ones just written.
            linkIds.append(ProfileRuleLinkExt::key(links[i]));
        }
        TableInfoExt::putAllNow(context, Schema::profileRuleLinks(), linkRows);
        TableInfoExt::removeNow(context, Schema::profileRuleLinks(),
                                SqlFilter::notAmong(QStringLiteral("id"), linkIds));
    });
}

QFuture<QList<Rule>> RulesDao::queryAddedRules(qint64 profileId)
{
    return m_database.read(
        [profileId](DbContext &context) { return queryAddedRulesNow(context, profileId); });
}

QFuture<QList<Rule>> RulesDao::queryProfileCustomRules(qint64 profileId)
{
    return m_database.read(
        [profileId](DbContext &context) { return queryScope(context, profileId, RuleScene::custom); });
}

QFuture<QList<Rule>> RulesDao::queryGlobalRules()
{
    return m_database.read(
        [](DbContext &context) { return queryScope(context, std::nullopt, std::nullopt); });
}

QFuture<qint64> RulesDao::put(const Rule &rule)
{
    return m_database.write(watchedTables(), [rule](DbContext &context) { return putNow(context, rule); });
}

QFuture<void> RulesDao::delAll(const QSet<qint64> &ids)
{
    const QList<qint64> list(ids.cbegin(), ids.cend());
    return m_database.write({Schema::rulesTable},
                            [list](DbContext &context) { deleteRulesNow(context, list); });
}

QFuture<int> RulesDao::orderGlobalRule(const QString &order, qint64 ruleId)
{
    return m_database.write({Schema::profileRuleLinksTable}, [order, ruleId](DbContext &context) {
        return orderGlobalRuleNow(context, order, ruleId);
    });
}

QFuture<void> RulesDao::resetOrders()
{
    return m_database.write({Schema::profileRuleLinksTable},
                            [](DbContext &context) { resetOrdersNow(context); });
}

std::unique_ptr<WatchedQuery<QList<Rule>>>
RulesDao::watchGlobalRules(WatchedQuery<QList<Rule>>::OnData onData,
                           WatchedQuery<QList<Rule>>::OnError onError)
{
    return std::make_unique<WatchedQuery<QList<Rule>>>(
        m_database, watchedTables(),
        [](DbContext &context) { return queryScope(context, std::nullopt, std::nullopt); }, std::move(onData),
        std::move(onError), &RulesDao::refreshGlobalRules);
}

std::unique_ptr<WatchedQuery<QList<Rule>>>
RulesDao::watchAddedRules(qint64 profileId, WatchedQuery<QList<Rule>>::OnData onData,
                          WatchedQuery<QList<Rule>>::OnError onError)
{
    // No refresh function is passed, so the full query serves every delivery. refreshGlobalRules
    // knows only the global scope, while here a change to a disabled link can hide or reveal a
    // rule whose own row did not change.
    return std::make_unique<WatchedQuery<QList<Rule>>>(
        m_database, watchedTables(),
        [profileId](DbContext &context) { return queryAddedRulesNow(context, profileId); }, std::move(onData),
        std::move(onError));
}
