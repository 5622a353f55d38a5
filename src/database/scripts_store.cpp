/*
 * Keeps the script list in memory, shows each edit at once and queues the matching write. Edits
 * and deliveries from the watched query both pass through setList(), which signals only real
 * differences, so a delivery equal to what is already shown stays silent.
 */
#include "database/scripts_store.h"

#include "database/database.h"
#include "database/schema.h"
#include "database/scripts_dao.h"
#include "database/table_ops.h"

#include <algorithm>

Scripts::Scripts(Database &database, QObject *parent) : QObject(parent), m_database(database)
{
    m_stream = database.scriptsDao().watchAll(
        [this](const QList<Script> &scripts) {
            m_error = nullptr;
            setList(scripts);
        },
        [this](std::exception_ptr error) {
            // m_list is left alone, so the last good list stays readable beside the error.
            m_error = error;
            Q_EMIT changed();
        });
}

Scripts::~Scripts() = default;

// No list and an empty list count as different, so a first delivery without scripts still notifies
// and ends the loading state.
bool Scripts::updateShouldNotify(const std::optional<QList<Script>> &previous,
                                 const std::optional<QList<Script>> &next)
{
    return previous != next;
}

void Scripts::setList(QList<Script> next)
{
    std::optional<QList<Script>> value(std::move(next));
    // Compared before the move overwrites m_list, and signalled after it, so that slots calling
    // value() see the new list.
    const bool notify = updateShouldNotify(m_list, value);
    m_list = std::move(value);
    if (notify)
        Q_EMIT changed();
}

void Scripts::put(const Script &script)
{
    QList<Script> next = value();
    const auto found =
        std::find_if(next.begin(), next.end(), [&](const Script &s) { return s.id == script.id; });
    if (found == next.end())
        next.append(script);
    else
        *found = script;
    setList(std::move(next));
    Batch batch;
    TableInfoExt::put(batch, Schema::scripts(), ScriptsCompanionExt::toCompanion(script));
    // The stream is told before the write is queued, so it knows of the write before the commit
    // can happen.
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

// An id missing from the current list starts no write either.
void Scripts::del(qint64 id)
{
    QList<Script> next = value();
    const auto found = std::find_if(next.begin(), next.end(), [id](const Script &s) { return s.id == id; });
    if (found == next.end())
        return;
    next.erase(found);
    setList(std::move(next));
    Batch batch;
    TableInfoExt::remove(batch, Schema::scripts(), SqlFilter::idEquals(id));
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

bool Scripts::isExists(const QString &label) const
{
    const QList<Script> list = value();
    return std::any_of(list.cbegin(), list.cend(),
                       [&label](const Script &script) { return script.label == label; });
}

// Without an id the future is already finished and the database is not touched.
QFuture<std::optional<Script>> lookupScript(Database &database, std::optional<qint64> id)
{
    if (!id)
        return QtFuture::makeReadyFuture(std::optional<Script>());
    return database.scriptsDao().get(*id);
}
