#pragma once

#include "database/database.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

// A query that delivers its result now and again after every committed write to one of its tables,
// without polling. Writes that commit while a run is under way are folded into one more run after it,
// so a burst of writes costs at most two reads. Deliveries happen on the event loop; destroying the
// object stops them at once (a run in flight is ignored).
template <typename T>
class WatchedQuery
{
public:
    using Query = std::function<T(DbContext &)>;
    using OnData = std::function<void(const T &)>;
    using OnError = std::function<void(std::exception_ptr)>;

    WatchedQuery(Database &database, QSet<QString> tables, Query query, OnData onData, OnError onError = {})
        : m_database(database), m_tables(std::move(tables)), m_query(std::move(query)), m_onData(std::move(onData)),
          m_onError(std::move(onError)), m_watcher(std::make_unique<QFutureWatcher<T>>())
    {
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(), [this] { finished(); });
        QObject::connect(&m_database, &Database::tablesChanged, m_watcher.get(),
                         [this](const QSet<QString> &tables) {
                             if (tables.intersects(m_tables))
                                 rerun();
                         });
        run();
    }
    ~WatchedQuery()
    {
        *m_alive = false;
        // The owner may drop this object from inside a delivery, that is inside the watcher's own
        // signal: cut the watcher loose and let the event loop delete it.
        m_watcher->disconnect();
        QObject::disconnect(&m_database, nullptr, m_watcher.get(), nullptr);
        m_watcher.release()->deleteLater();
    }

    WatchedQuery(const WatchedQuery &) = delete;
    WatchedQuery &operator=(const WatchedQuery &) = delete;

    // True until the first result or failure has been delivered.
    bool isLoading() const { return !m_delivered; }

    // The owner has just issued a write to the watched tables. A run already under way predates it, so
    // its result is dropped and the query runs again behind the write: an owner that shows its change at
    // once never sees it undone by an older read.
    void expectWrite()
    {
        if (m_running)
            m_dirty = true;
    }

private:
    void rerun()
    {
        if (m_running)
            m_dirty = true;
        else
            run();
    }

    void run()
    {
        m_running = true;
        m_dirty = false;
        m_watcher->setFuture(m_database.read(m_query));
    }

    void finished()
    {
        m_running = false;
        const QFuture<T> future = m_watcher->future();
        const std::shared_ptr<bool> alive = m_alive;
        // A newer run is due anyway; delivering this older result would only flicker.
        const bool stale = m_dirty;
        if (!stale) {
            m_delivered = true;
            try {
                const T value = future.result();
                m_onData(value);
            } catch (...) {
                if (m_onError)
                    m_onError(std::current_exception());
            }
        }
        // The callback may have destroyed this object.
        if (*alive && m_dirty)
            run();
    }

    Database &m_database;
    QSet<QString> m_tables;
    Query m_query;
    OnData m_onData;
    OnError m_onError;
    std::unique_ptr<QFutureWatcher<T>> m_watcher;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_running = false;
    bool m_dirty = false;
    bool m_delivered = false;
};
