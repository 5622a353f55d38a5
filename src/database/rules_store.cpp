#include "database/rules_store.h"

#include "common/order_key.h"
#include "common/snowflake.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/rules_dao.h"
#include "database/schema.h"

namespace {
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

GlobalRules::GlobalRules(Database &database, QObject *parent) : QObject(parent), m_database(database)
{
    m_stream = database.rulesDao().watchGlobalRules(
        [this](const QList<Rule> &rules) {
            m_error = nullptr;
            setList(rules);
        },
        [this](std::exception_ptr error) {
            qWarning("rules: reading the global rules failed: %s", qPrintable(errorText(error)));
            m_error = error;
            Q_EMIT changed();
        });
}

GlobalRules::~GlobalRules() = default;

bool GlobalRules::updateShouldNotify(const std::optional<QList<Rule>> &previous,
                                     const std::optional<QList<Rule>> &next)
{
    return previous != next;
}

void GlobalRules::setList(QList<Rule> next)
{
    std::optional<QList<Rule>> value(std::move(next));
    const bool notify = updateShouldNotify(m_list, value);
    m_list = std::move(value);
    if (notify)
        Q_EMIT changed();
}

void GlobalRules::put(Rule rule)
{
    const QList<Rule> current = value();
    if (rule.id == -1)
        rule.id = snowflake().id();
    const std::optional<QString> firstKey = current.isEmpty() ? std::nullopt : current.first().order;
    rule = RuleExt::autoOrder(rule, firstKey);
    setList(RulesExt::copyAndPut(current, rule));
    Batch batch;
    batch.add(RulesDao::watchedTables(), [rule](DbContext &context) { RulesDao::putNow(context, rule); });
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

void GlobalRules::delAll(const QSet<qint64> &ids)
{
    QList<Rule> next = value();
    next.removeIf([&ids](const Rule &rule) { return ids.contains(rule.id); });
    setList(std::move(next));
    const QList<qint64> list(ids.cbegin(), ids.cend());
    Batch batch;
    batch.add(Schema::rulesTable, [list](DbContext &context) { RulesDao::deleteRulesNow(context, list); });
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

void GlobalRules::order(int oldIndex, int newIndex)
{
    QList<Rule> next = value();
    const Rule moved = next.takeAt(oldIndex);
    next.insert(newIndex, moved);
    setList(next);
    const std::optional<QString> lower = newIndex > 0 ? next[newIndex - 1].order : std::nullopt;
    const std::optional<QString> upper = newIndex + 1 < next.size() ? next[newIndex + 1].order : std::nullopt;
    const QString key = Indexing::generateKeyBetween(lower, upper);
    Batch batch;
    batch.add(Schema::profileRuleLinksTable, [key, ruleId = moved.id](DbContext &context) {
        RulesDao::orderGlobalRuleNow(context, key, ruleId);
    });
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

AddedRuleStream::AddedRuleStream(Database &database, qint64 profileId, QObject *parent)
    : QObject(parent), m_profileId(profileId)
{
    m_stream = database.rulesDao().watchAddedRules(
        profileId,
        [this](const QList<Rule> &rules) {
            const bool differs = m_list != rules;
            m_list = rules;
            if (differs)
                Q_EMIT changed();
        },
        [this](std::exception_ptr error) { Q_EMIT failed(errorText(error)); });
}

AddedRuleStream::~AddedRuleStream() = default;

void RuleSelection::set(const QString &key, QSet<qint64> ids)
{
    if (m_sets.value(key) == ids && m_sets.contains(key))
        return;
    m_sets.insert(key, std::move(ids));
    Q_EMIT changed(key);
}

void RuleSelection::toggleRuleSelection(const QString &key, qint64 ruleId)
{
    QSet<qint64> next = m_sets.value(key);
    if (!next.remove(ruleId))
        next.insert(ruleId);
    set(key, std::move(next));
}

void RuleSelection::selectAllRules(const QString &key, const QSet<qint64> &ids)
{
    const QSet<qint64> current = m_sets.value(key);
    set(key, current.contains(ids) ? QSet<qint64>() : ids);
}

void RuleSelection::clearRuleSelection(const QString &key)
{
    set(key, QSet<qint64>());
}

RuleSelection &ruleSelection()
{
    static RuleSelection selection;
    return selection;
}
