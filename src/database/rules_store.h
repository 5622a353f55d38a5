#pragma once

#include "database/watched_query.h"
#include "models/clash_config_rule.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class Database;

// The global override rules as the rules view edits them, in ascending key order (the top of the view
// first). Every operation changes the list at once and starts its write without waiting; once the
// write is committed, the watched query delivers the stored list, which replaces the state. A write
// that fails is logged and shows as the stored list coming back.
//
// All the objects over one database share one list and one watched query: a change made through any
// of them reaches every other at once, without waiting for its write and a read of the whole list.
class GlobalRules : public QObject
{
    Q_OBJECT

  public:
    explicit GlobalRules(Database &database, QObject *parent = nullptr);
    ~GlobalRules() override;

    // Until the first delivery.
    bool isLoading() const;
    // The failure of the last delivery; the list delivered before it stays readable.
    std::exception_ptr error() const;
    // The current list; empty while none is known. A reference, so that reading one rule of a long list
    // never copies the list; it stays valid until the next change.
    const QList<Rule> &value() const;

    // A rule with id -1 gets a fresh id; a rule without an order key gets one before the first rule's
    // ("a0" when there is none). It replaces the rule with the same id in place, or goes to the top.
    void put(Rule rule);
    void delAll(const QSet<qint64> &ids);
    // Moves the rule at oldIndex so that it ends up at newIndex of the resulting list, giving it a key
    // between its new neighbours'. The list shows the rule in its new place with its new key at once, as
    // a read of the stored list will once the write is committed. Throws std::invalid_argument when no
    // such key exists (neighbours out of order or malformed keys); the list has been rearranged by then
    // and the stored list, read again, restores the stored order.
    void order(int oldIndex, int newIndex);

    static bool updateShouldNotify(const std::optional<QList<Rule>> &previous,
                                   const std::optional<QList<Rule>> &next);

  Q_SIGNALS:
    void changed();

  private:
    class State;

    std::shared_ptr<State> m_state;
};

// The rules in force for one profile of the standard overwrite type (global ones first, then the ones
// added to it, without those it disables), delivered again after every committed change.
class AddedRuleStream : public QObject
{
    Q_OBJECT

  public:
    AddedRuleStream(Database &database, qint64 profileId, QObject *parent = nullptr);
    ~AddedRuleStream() override;

    qint64 profileId() const { return m_profileId; }
    bool isLoading() const { return !m_list; }
    QList<Rule> value() const { return m_list.value_or(QList<Rule>()); }

  Q_SIGNALS:
    void changed();
    void failed(const QString &message);

  private:
    qint64 m_profileId;
    std::optional<QList<Rule>> m_list;
    std::unique_ptr<WatchedQuery<QList<Rule>>> m_stream;
};

// The selected rule ids of each view, by the view's key. A key starts with the empty set.
class RuleSelection : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

    QSet<qint64> selectedRuleIds(const QString &key) const { return m_sets.value(key); }
    // Removes the id when selected, adds it otherwise.
    void toggleRuleSelection(const QString &key, qint64 ruleId);
    // Selects exactly `ids`; when every one of them is already selected, clears the selection instead.
    void selectAllRules(const QString &key, const QSet<qint64> &ids);
    void clearRuleSelection(const QString &key);
    // Forgets the key (its last view is gone).
    void release(const QString &key) { m_sets.remove(key); }

  Q_SIGNALS:
    void changed(const QString &key);

  private:
    void set(const QString &key, QSet<qint64> ids);

    QHash<QString, QSet<qint64>> m_sets;
};

// The selections of the rules views that are open now, kept for the whole run.
RuleSelection &ruleSelection();
