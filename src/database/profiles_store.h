#pragma once

#include "database/watched_query.h"
#include "models/profile.h"

#include <QList>
#include <QObject>
#include <memory>

class Database;

// The list of profiles as views and actions see it. Every operation changes the list at once and
// starts its write without waiting; once the write is committed, the watched query of the table
// delivers the stored list (in database order), which replaces the state. changed() is emitted only
// when the list really differs.
class Profiles : public QObject
{
    Q_OBJECT

  public:
    explicit Profiles(Database &database, QObject *parent = nullptr);
    ~Profiles() override;

    // Empty until the first delivery.
    const QList<Profile> &value() const { return m_value; }
    // True once the table has been read.
    bool isLoaded() const { return m_loaded; }

    // Replaces the profile with the same id in place, or appends it; the label is made unique.
    void put(const Profile &profile);
    // Removes the profile's row only: its rule links and proxy groups stay.
    void del(qint64 id);
    // The list as given, each row's order rewritten to its position (start-up normalisation).
    void setAndReorder(const QList<Profile> &profiles);

    static bool updateShouldNotify(const QList<Profile> &previous, const QList<Profile> &next);

  Q_SIGNALS:
    void changed();

  private:
    void setState(QList<Profile> next);

    Database &m_database;
    QList<Profile> m_value;
    bool m_loaded = false;
    std::unique_ptr<WatchedQuery<QList<Profile>>> m_stream;
};
