/*
 * Queues steps together with the union of their tables; a step that throws keeps later ones from
 * running.
 */
#include "database/batch.h"

void Batch::add(const QString &table, Step step)
{
    m_tables.insert(table);
    m_steps.append(std::move(step));
}

void Batch::add(const QSet<QString> &tables, Step step)
{
    m_tables.unite(tables);
    m_steps.append(std::move(step));
}

void Batch::runAll(DbContext &context) const
{
    for (const Step &step : m_steps)
        step(context);
}
