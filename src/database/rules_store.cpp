/*
 * Keeps the global rule list in memory for the user interface and writes edits through to the
 * database. GlobalRules objects over one database share a State, which holds the list, the last
 * read error and the watched query. An edit changes the shared list at once, signals every front,
 * then queues a batch; the stored list delivered later signals again only if it differs.
 * AddedRuleStream offers a read-only watched list for one profile, and RuleSelection keeps sets of
 * selected ids by key.
 */
#include "database/rules_store.h"

#include "common/order_key.h"
#include "common/snowflake.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/rules_dao.h"
#include "database/schema.h"

#include <QPointer>
#include <utility>

namespace {
// Rethrowing is the way to look inside an exception_ptr. The pointer must not be null, since
// rethrowing a null one is undefined.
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

// The list behind every GlobalRules over one database, alive while one of them is.
class GlobalRules::State : public std::enable_shared_from_this<State>
{
  public:
    explicit State(Database &database) : database(database) {}

    ~State()
    {
        QHash<const Database *, std::weak_ptr<State>> &all = registry();
        // The entry goes only if it is expired; a newer state registered for the same database
        // stays.
        if (all.value(&database).expired())
            all.remove(&database);
    }

    static std::shared_ptr<State> of(Database &database)
    {
        QHash<const Database *, std::weak_ptr<State>> &all = registry();
        if (std::shared_ptr<State> state = all.value(&database).lock())
            return state;
        auto state = std::make_shared<State>(database);
        all.insert(&database, state);
        // Started outside the constructor because notify calls shared_from_this, which throws
        // until a shared_ptr owns the state.
        state->start();
        return state;
    }

    void setList(QList<Rule> next)
    {
        std::optional<QList<Rule>> value(std::move(next));
        // An unset list differs from an empty one, so the first delivery signals even when there
        // are no rules.
        const bool changed = updateShouldNotify(list, value);
        list = std::move(value);
        if (changed)
            notify();
    }

    void notify()
    {
        // A receiver may drop its object, or the last one and with it this state.
        const std::shared_ptr<State> keep = shared_from_this();
        // A copy, because a receiver may create or destroy fronts while the loop runs, which
        // changes `fronts`. A destroyed one turns null here and is skipped.
        QList<QPointer<GlobalRules>> receivers;
        receivers.reserve(fronts.size());
        for (GlobalRules *front : std::as_const(fronts))
            receivers.append(front);
        for (const QPointer<GlobalRules> &front : std::as_const(receivers)) {
            if (front)
                Q_EMIT front->changed();
        }
    }

    // Queues the batch behind the writes already issued; the stored list read after it is delivered.
    void write(Batch batch)
    {
        stream->expectWrite();
        database.commitLater(std::move(batch));
    }

    Database &database;
    std::optional<QList<Rule>> list;
    std::exception_ptr error;
    std::unique_ptr<WatchedQuery<QList<Rule>>> stream;
    QList<GlobalRules *> fronts;

  private:
    static QHash<const Database *, std::weak_ptr<State>> &registry()
    {
        // Weak pointers, so the registry keeps no state alive. No lock guards it: fronts must be
        // created and destroyed on one thread.
        static QHash<const Database *, std::weak_ptr<State>> all;
        return all;
    }

    void start()
    {
        stream = database.rulesDao().watchGlobalRules(
            [this](const QList<Rule> &rules) {
                error = nullptr;
                setList(rules);
            },
            [this](std::exception_ptr failure) {
                qWarning("rules: reading the global rules failed: %s", qPrintable(errorText(failure)));
                error = failure;
                notify();
            });
    }
};

GlobalRules::GlobalRules(Database &database, QObject *parent)
    : QObject(parent), m_state(State::of(database))
{
    m_state->fronts.append(this);
}

GlobalRules::~GlobalRules()
{
    m_state->fronts.removeOne(this);
}

bool GlobalRules::isLoading() const
{
    return !m_state->list && !m_state->error;
}

std::exception_ptr GlobalRules::error() const
{
    return m_state->error;
}

const QList<Rule> &GlobalRules::value() const
{
    static const QList<Rule> none;
    return m_state->list ? *m_state->list : none;
}

bool GlobalRules::updateShouldNotify(const std::optional<QList<Rule>> &previous,
                                     const std::optional<QList<Rule>> &next)
{
    return previous != next;
}

void GlobalRules::put(Rule rule)
{
    // Refers into the shared list, so everything needed from it is read before setList replaces
    // that list.
    const QList<Rule> &current = value();
    if (rule.id == -1)
        rule.id = snowflake().id();
    const std::optional<QString> firstKey = current.isEmpty() ? std::nullopt : current.first().order;
    rule = RuleExt::autoOrder(rule, firstKey);
    m_state->setList(RulesExt::copyAndPut(current, rule));
    Batch batch;
    batch.add(RulesDao::watchedTables(), [rule](DbContext &context) { RulesDao::putNow(context, rule); });
    m_state->write(std::move(batch));
}

void GlobalRules::delAll(const QSet<qint64> &ids)
{
    QList<Rule> next = value();
    next.removeIf([&ids](const Rule &rule) { return ids.contains(rule.id); });
    m_state->setList(std::move(next));
    const QList<qint64> list(ids.cbegin(), ids.cend());
    Batch batch;
    batch.add(Schema::rulesTable, [list](DbContext &context) { RulesDao::deleteRulesNow(context, list); });
    m_state->write(std::move(batch));
}

void GlobalRules::order(int oldIndex, int newIndex)
{
    // One copy of the list at most: the list may hold tens of thousands of rules, and every copy of it
    // delays the move reaching the screen.
    QList<Rule> next = value();
    next.move(oldIndex, newIndex);
    const QList<Rule> &placed = std::as_const(next);
    // The neighbours are taken after the move. Moving index 0 to 2 in a0, a1, a2 gives a1, a2, a0,
    // so lower is a2 and upper is missing.
    const std::optional<QString> lower = newIndex > 0 ? placed.at(newIndex - 1).order : std::nullopt;
    const std::optional<QString> upper =
        newIndex + 1 < placed.size() ? placed.at(newIndex + 1).order : std::nullopt;
    QString key;
    try {
        key = Indexing::generateKeyBetween(lower, upper);
    } catch (...) {
        // Nothing is written, so no commit would bring the stored order back: read it again.
        m_state->setList(std::move(next));
        // The moved list was set first so that the stored one, still in the old order, differs
        // from it and is signalled.
        m_state->stream->reload();
        throw;
    }
    // The moved rule carries its new key at once: a later move next to it makes its key from this one,
    // and the stored list, once delivered, then equals the list shown (no second change).
    next[newIndex].order = key;
    // `placed` is another name for `next`, so the id is read before the list is moved away.
    const qint64 ruleId = placed.at(newIndex).id;
    m_state->setList(std::move(next));
    Batch batch;
    batch.add(Schema::profileRuleLinksTable, [key, ruleId](DbContext &context) {
        RulesDao::orderGlobalRuleNow(context, key, ruleId);
    });
    m_state->write(std::move(batch));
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
    // A key never used also reads as an empty set; the contains check lets its first empty set be
    // stored and signalled.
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
    // Acts as a toggle: with 1, 2, 3 selected and ids 1, 2 everything is cleared, 3 included. With
    // only 3 selected the result is 1, 2, since the ids replace the old set. Empty ids always
    // clear.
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
