#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class DbContext;

// Statements collected on the event loop and run later on the database's worker, in the order added, as
// one transaction: either all of them are written or none. Each step names the tables it writes, so the
// watched queries over them run again after the commit.
class Batch
{
  public:
    using Step = std::function<void(DbContext &)>;

    void add(const QString &table, Step step);
    void add(const QSet<QString> &tables, Step step);

    bool isEmpty() const { return m_steps.isEmpty(); }
    const QSet<QString> &tables() const { return m_tables; }
    // On the worker, inside the caller's transaction.
    void runAll(DbContext &context) const;

  private:
    QList<Step> m_steps;
    QSet<QString> m_tables;
};
