#pragma once

#include "common/app_path.h"
#include "database/batch.h"
#include "database/db_context.h"
#include "database/table_changes.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

class QThread;
class DatabaseWorker;
class ProfilesDao;
class RulesDao;
class ScriptsDao;
class ProxyGroupsDao;
struct Profile;
struct Script;
struct Rule;
struct ProfileRuleLink;
struct ProxyGroup;

// The operation was issued after close(), or while the program was shutting the database down.
class DatabaseClosedError : public std::runtime_error
{
  public:
    DatabaseClosedError() : std::runtime_error("the database is closed") {}
};

// The local database file database.sqlite: one connection, owned by one worker thread, on which every
// statement runs, one at a time, in the order issued. Callers co_await the results on the event loop,
// which never waits on the disk.
//
// The file is opened by the first statement of the run: the parent directory is made (0700), the file
// created 0600, and the schema brought to version 3 (creation, upgrade and the one-time cleaning of old
// rule data, all in one transaction, so a failed upgrade leaves the file as it was). Statements issued
// meanwhile wait and then run in order. When the opening fails, it and every later operation of the run
// fail with the same error.
//
// Writes run in a transaction each (a batch is one transaction) and, once committed, announce the tables
// they touched through tablesChanged(); watched queries (WatchedQuery) run again on that signal.
class Database : public QObject
{
    Q_OBJECT

  public:
    // Where the one-time cleaning of old rule data records that it has run. The default keeps it in the
    // preferences under "db_legacy_rule_sanitized_v3".
    struct SanitizedFlag
    {
        std::function<QCoro::Task<std::optional<bool>>()> read;
        std::function<QCoro::Task<bool>()> set;
    };
    static SanitizedFlag preferencesFlag();

    // The ids of the profiles and the scripts stored in the file at `path`, read without changing it, and
    // the managed subscription profile's id; only that one when the file cannot be read. For the clean-up
    // at start (secureAppFilesAtStart), before the database is opened.
    static OwnFileIds ownFileIds(const QString &path);

    // `path` is asked once, by the first statement.
    explicit Database(std::function<QString()> path, SanitizedFlag flag = preferencesFlag(),
                      QObject *parent = nullptr);
    // Lets the statements already issued finish, then closes the connection.
    ~Database() override;

    // Starts the opening now instead of with the first statement, so that it overlaps other work;
    // nothing when it has started already or the connection is closed.
    void open();

    // A job runs on the worker with the open connection, or with the reason why there is none.
    using Job = std::function<void(DbContext *context, std::exception_ptr failure)>;
    void submit(Job job);

    // Runs `query(DbContext &)` on the worker; the future yields its result or its exception. Await it
    // with `auto future = db.read(...); co_await future;` (keep the call out of the co_await expression:
    // the compiler mishandles temporaries there).
    template <typename F> auto read(F query) -> QFuture<std::invoke_result_t<F &, DbContext &>>;

    // Runs `job(DbContext &)` in one transaction; after the commit the written tables are announced.
    template <typename F>
    auto write(QSet<QString> tables, F job) -> QFuture<std::invoke_result_t<F &, DbContext &>>;

    // Commits the batch as one transaction (nothing when it is empty).
    QFuture<void> commit(Batch batch);
    // The same without waiting: for the stores, whose state has already changed. A failure is logged;
    // the next delivery of the watched queries shows what is stored.
    void commitLater(Batch batch);

    // The schema version the opening found in the file (before bringing it to 3).
    QFuture<int> openedFromVersion();

    // Closes the connection after the statements already issued; everything issued later fails with
    // DatabaseClosedError. Used by the clear-all action before it deletes the file.
    QFuture<void> close();

    // Writes the data recovered from an old version's settings, in one transaction: profiles upserted,
    // and scripts, rules, links and proxy groups made exactly the given lists. Does nothing when the
    // profile, script, rule and link lists are all empty.
    QFuture<void> restore(const QList<Profile> &profiles, const QList<Script> &scripts,
                          const QList<Rule> &rules, const QList<ProfileRuleLink> &links,
                          const QList<ProxyGroup> &proxyGroups);

    ProfilesDao &profilesDao();
    RulesDao &rulesDao();
    ScriptsDao &scriptsDao();
    ProxyGroupsDao &proxyGroupsDao();

  Q_SIGNALS:
    // After a committed write, with what it changed; also after a write of the stores that failed (then
    // as whole tables), so that what they show is read again.
    void tablesChanged(const TableChanges &changes);

  private:
    enum class State { NotOpened, Opening, Open };

    void post(Job job);
    void startOpening();
    QCoro::Task<> openSequence();
    // Called from the worker after a commit.
    void announce(TableChanges changes);

    std::function<QString()> m_path;
    SanitizedFlag m_flag;
    State m_state = State::NotOpened;
    bool m_closed = false;
    QCoro::Task<> m_opening;
    std::deque<Job> m_pending;
    QThread *m_thread = nullptr;
    DatabaseWorker *m_worker = nullptr;
    std::unique_ptr<ProfilesDao> m_profilesDao;
    std::unique_ptr<RulesDao> m_rulesDao;
    std::unique_ptr<ScriptsDao> m_scriptsDao;
    std::unique_ptr<ProxyGroupsDao> m_proxyGroupsDao;
};

// The process-wide database over appPath().databasePath(), built on first use without opening anything.
Database &database();

// Deletes the database file with its write-ahead log and shared-memory index, so a later opening starts
// from an empty schema instead of replaying a stale log. Call it only after close() has finished. Returns
// false when a file that exists could not be removed.
bool removeDatabaseFiles(const QString &path);

namespace database_detail {
// Runs `transactional` inside BEGIN/COMMIT (ROLLBACK on any exception, which also forgets the changes
// it noted).
void inTransaction(DbContext &context, const std::function<void()> &transactional);
} // namespace database_detail

template <typename F> auto Database::read(F query) -> QFuture<std::invoke_result_t<F &, DbContext &>>
{
    using R = std::invoke_result_t<F &, DbContext &>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    submit([promise, query = std::move(query)](DbContext *context, std::exception_ptr failure) mutable {
        try {
            if (failure)
                std::rethrow_exception(failure);
            if constexpr (std::is_void_v<R>)
                query(*context);
            else
                promise->addResult(query(*context));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // No statement may stay in the middle of its rows once the caller hears back.
        if (context)
            context->resetAll();
        promise->finish();
    });
    return future;
}

template <typename F>
auto Database::write(QSet<QString> tables, F job) -> QFuture<std::invoke_result_t<F &, DbContext &>>
{
    using R = std::invoke_result_t<F &, DbContext &>;
    return read([this, tables = std::move(tables), job = std::move(job)](DbContext &context) mutable -> R {
        if constexpr (std::is_void_v<R>) {
            database_detail::inTransaction(context, [&] { job(context); });
            announce(context.takeChanges(tables));
        } else {
            std::optional<R> result;
            database_detail::inTransaction(context, [&] { result.emplace(job(context)); });
            announce(context.takeChanges(tables));
            return std::move(*result);
        }
    });
}
