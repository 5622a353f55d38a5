#pragma once

#include "database/batch.h"
#include "database/profile_rule_link.h"
#include "database/sql_value.h"
#include "database/watched_query.h"
#include "models/clash_config_rule.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class Database;
class DbContext;

// A row of the rules table. The order lives on the link, not here.
struct RawRule
{
    qint64 id = 0;
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content{};
    std::optional<QString> ruleTarget{};
    std::optional<QString> ruleProvider{};
    std::optional<QString> subRule{};
    bool noResolve = false;
    bool src = false;

    bool operator==(const RawRule &) const = default;
};

// A row of the profile_rule_mapping table.
struct RawProfileRuleLink
{
    QString id{};
    std::optional<qint64> profileId{};
    qint64 ruleId = 0;
    std::optional<RuleScene> scene{};
    std::optional<QString> order{};

    bool operator==(const RawProfileRuleLink &) const = default;
};

QString textForm(const RawRule &row);
Json toJson(const RawRule &row);
size_t qHash(const RawRule &row, size_t seed = 0);
QString textForm(const RawProfileRuleLink &row);
Json toJson(const RawProfileRuleLink &row);
size_t qHash(const RawProfileRuleLink &row, size_t seed = 0);

namespace RawRuleExt {
Rule toRule(const RawRule &row, const std::optional<QString> &order);
}
namespace RulesCompanionExt {
// All eight rule columns; the record's order is not part of the rule row.
ColumnSet toCompanion(const Rule &rule);
} // namespace RulesCompanionExt
namespace RawProfileRuleLinkExt {
// The stored id is dropped: it is the link key, recomputed when written.
ProfileRuleLink toLink(const RawProfileRuleLink &row);
} // namespace RawProfileRuleLinkExt
namespace ProfileRuleLinksCompanionExt {
// id = the link key, then profile, rule, scene and the given order (the link's own when none is given).
ColumnSet toCompanion(const ProfileRuleLink &link, const std::optional<QString> &order = std::nullopt);
} // namespace ProfileRuleLinksCompanionExt

// The rules table joined with its links: the rules of a scope, the rules in force for a profile, and
// the writes that keep rules and links together.
class RulesDao
{
  public:
    explicit RulesDao(Database &database) : m_database(database) {}

    // The tables every rule query reads.
    static QSet<QString> watchedTables();

    // Worker-side queries (also used by the migrations and the benchmarks).
    //
    // The rules of one scope, by ascending order key (a NULL key first): with no profile the global
    // links whatever their scene; with a profile its links of exactly that scene (none: scene NULL).
    static QList<Rule> queryScope(DbContext &context, std::optional<qint64> profileId,
                                  std::optional<RuleScene> scene);
    // The rules in force for a profile of the standard overwrite type: the global ones and the ones
    // added to it, without those it disables; global ones first, each part by descending key. A rule
    // linked both globally and as added comes out twice.
    static QList<Rule> queryAddedRulesNow(DbContext &context, qint64 profileId);
    static QList<RawProfileRuleLink> allLinksNow(DbContext &context);
    // The global list after `changes`, from the list before them: only the rules whose ids the changes
    // name are read again. Nothing when the changes do not name them (the whole list is read then).
    static std::optional<QList<Rule>> refreshGlobalRules(DbContext &context, const QList<Rule> &last,
                                                         const TableChanges &changes);
    static QList<RawRule> allRulesNow(DbContext &context);

    // Rule and global link written together (one transaction from the caller).
    static qint64 putNow(DbContext &context, const Rule &rule);
    // putNow of each rule: the rules first, then their global links, several rows to a statement.
    static void putAllNow(DbContext &context, const QList<Rule> &rules);
    static int deleteRulesNow(DbContext &context, const QList<qint64> &ids);
    static int orderGlobalRuleNow(DbContext &context, const QString &order, qint64 ruleId);
    // Gives every link a new key: links read by scene ascending, key descending, id descending, then
    // "a0", "a1", ... in that order. Within a scope the new keys run opposite to the old ones.
    static void resetOrdersNow(DbContext &context);

    // Awaitable forms (co_await the future).
    QFuture<QList<Rule>> queryAddedRules(qint64 profileId);
    QFuture<QList<Rule>> queryProfileCustomRules(qint64 profileId);
    QFuture<QList<Rule>> queryGlobalRules();
    // The row id the engine reports after writing the link.
    QFuture<qint64> put(const Rule &rule);
    QFuture<void> delAll(const QSet<qint64> &ids);
    QFuture<int> orderGlobalRule(const QString &order, qint64 ruleId);
    QFuture<void> resetOrders();

    // Watched forms: deliver now and after every committed change to rules or links.
    std::unique_ptr<WatchedQuery<QList<Rule>>>
    watchGlobalRules(WatchedQuery<QList<Rule>>::OnData onData,
                     WatchedQuery<QList<Rule>>::OnError onError = {});
    std::unique_ptr<WatchedQuery<QList<Rule>>>
    watchAddedRules(qint64 profileId, WatchedQuery<QList<Rule>>::OnData onData,
                    WatchedQuery<QList<Rule>>::OnError onError = {});

    // Into the caller's batch: the rules upserted and every other rule deleted; the links upserted with
    // new keys "a0", "a1", ... in list order and every other link deleted.
    static void restoreWithBatch(Batch &batch, QList<Rule> rules, QList<ProfileRuleLink> links);

  private:
    Database &m_database;
};
