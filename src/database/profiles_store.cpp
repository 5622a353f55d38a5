/*
 * Keeps the profile list in memory and in the database together. put(), del() and setAndReorder()
 * follow one path: new state first, then a batch, then expectWrite() on the watched query, then
 * the commit. The query's deliveries enter through the same setState().
 */
#include "database/profiles_store.h"

#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/schema.h"
#include "database/table_ops.h"

#include <algorithm>

Profiles::Profiles(Database &database, QObject *parent) : QObject(parent), m_database(database)
{
    m_stream = database.profilesDao().watchAll(
        [this](const QList<Profile> &profiles) {
            // Set before setState(), so a changed() handler already sees isLoaded() as true.
            m_loaded = true;
            setState(profiles);
        },
        [](std::exception_ptr error) {
            // The list last delivered stays.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                qWarning("profiles: reading the list failed: %s", e.what());
            }
        });
}

Profiles::~Profiles() = default;

bool Profiles::updateShouldNotify(const QList<Profile> &previous, const QList<Profile> &next)
{
    return previous != next;
}

void Profiles::setState(QList<Profile> next)
{
    // Compared before the move, which overwrites the old value.
    const bool notify = updateShouldNotify(m_value, next);
    m_value = std::move(next);
    if (notify)
        Q_EMIT changed();
}

void Profiles::put(const Profile &profile)
{
    auto [next, stored] = ProfilesExt::copyAndAddProfile(m_value, profile);
    setState(std::move(next));
    Batch batch;
    // What is written is the stored copy, not the argument, because its label may have been
    // changed to be unique.
    TableInfoExt::put(batch, Schema::profiles(), ProfilesCompanionExt::toCompanion(stored));
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

void Profiles::del(qint64 id)
{
    // An unknown id leaves the list equal, so changed() stays silent, yet the delete is still
    // queued.
    QList<Profile> next = m_value;
    next.removeIf([id](const Profile &profile) { return profile.id == id; });
    setState(std::move(next));
    Batch batch;
    TableInfoExt::remove(batch, Schema::profiles(), SqlFilter::idEquals(id));
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}

void Profiles::setAndReorder(const QList<Profile> &profiles)
{
    setState(profiles);
    Batch batch;
    ProfilesDao::setAllWithBatch(batch, profiles);
    m_stream->expectWrite();
    m_database.commitLater(std::move(batch));
}
