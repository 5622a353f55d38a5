#pragma once

#include "database/database.h"
#include "database/table_changes.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A query that delivers its result now and again after every committed write to one of its tables,
// without polling. Writes that commit while a run is under way are folded into one more run after it,
// so a burst of writes costs at most two reads. Deliveries happen on the event loop; destroying the
// object stops them at once (a run in flight is ignored).
//
// A long list can be kept up to date without reading it whole: `refresh` gets the last result and the
// changes since, and gives the new result, or nothing when it cannot (the whole query runs then).
template <typename T> class WatchedQuery
{
  public:
    using Query = std::function<T(DbContext &)>;
    using Refresh = std::function<std::optional<T>(DbContext &, const T &last, const TableChanges &changes)>;
    using OnData = std::function<void(const T &)>;
    using OnError = std::function<void(std::exception_ptr)>;

    WatchedQuery(Database &database, QSet<QString> tables, Query query, OnData onData, OnError onError = {},
                 Refresh refresh = {})
        : m_database(database), m_tables(std::move(tables)), m_query(std::move(query)),
          m_refresh(std::move(refresh)), m_onData(std::move(onData)), m_onError(std::move(onError)),
          m_watcher(std::make_unique<QFutureWatcher<T>>())
    {
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(),
                         [this] { finished(); });
        QObject::connect(&m_database, &Database::tablesChanged, m_watcher.get(),
                         [this](const TableChanges &changes) { changed(changes); });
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
    // its result is not delivered; the change notice of the write brings the next one. An owner that
    // shows its change at once thus never sees it undone by an older read.
    void expectWrite()
    {
        if (m_running)
            m_suppress = true;
    }

    // Runs the whole query again, as after a change of every watched table: for an owner whose shown
    // state ran ahead of a write that never happened.
    void reload() { changed(TableChanges::whole(m_tables)); }

  private:
    void changed(const TableChanges &changes)
    {
        if (!changes.touches(m_tables))
            return;
        m_pending.merge(changes);
        if (m_running)
            m_dirty = true;
        else
            run();
    }

    void run()
    {
        m_running = true;
        m_dirty = false;
        const TableChanges changes = std::exchange(m_pending, TableChanges());
        std::optional<T> last = m_refresh ? m_last : std::nullopt;
        m_watcher->setFuture(m_database.read(
            [query = m_query, refresh = m_refresh, last = std::move(last), changes](DbContext &context) -> T {
                if (last) {
                    if (std::optional<T> next = refresh(context, *last, changes))
                        return std::move(*next);
                }
                return query(context);
            }));
    }

    void finished()
    {
        m_running = false;
        const QFuture<T> future = m_watcher->future();
        const std::shared_ptr<bool> alive = m_alive;
        // When a newer run is due anyway, delivering this older result would only flicker.
        const bool deliver = !m_dirty && !m_suppress;
        m_suppress = false;
        try {
            m_last = future.result();
            if (deliver) {
                m_delivered = true;
                m_onData(*m_last);
            }
        } catch (...) {
            m_last.reset();
            if (deliver) {
                m_delivered = true;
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
    Refresh m_refresh;
    OnData m_onData;
    OnError m_onError;
    std::unique_ptr<QFutureWatcher<T>> m_watcher;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The last result, the base of the next refresh.
    std::optional<T> m_last;
    TableChanges m_pending;
    bool m_running = false;
    bool m_dirty = false;
    bool m_suppress = false;
    bool m_delivered = false;
};
