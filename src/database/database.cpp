#include "database/database.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/key_value_file.h"
#include "common/preferences.h"
#include "database/migration.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/schema.h"
#include "database/scripts_dao.h"
#include "models/profile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

// Lives on the database thread and owns the connection. Every job is a queued call on this object, so
// jobs run one at a time in the order they were posted.
class DatabaseWorker : public QObject
{
  public:
    void open(const QString &path, bool alreadySanitized,
              const std::shared_ptr<QPromise<SchemaMigration::Outcome>> &promise)
    {
        promise->start();
        try {
            try {
                promise->addResult(openFile(path, alreadySanitized));
            } catch (const SQLite::Exception &error) {
                if (!isDamagedFile(error))
                    throw;
                // A file the engine cannot read as a database is kept aside for the user, and a fresh one
                // made in its place. Locks, a full disk or a folder that cannot be written say nothing
                // about the file: those fail the opening instead. Its write-ahead log stays as it is, to go
                // aside with it: closing would otherwise copy the log into the damaged file and delete it.
                if (m_db)
                    sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                closeConnection();
                const QString kept = setAsideDamagedDatabase(path);
                if (kept.isEmpty())
                    throw;
                commonPrint().log(
                    QStringLiteral("database: %1 is damaged (%2); kept as %3, a new database is made")
                        .arg(path, QString::fromUtf8(error.what()), kept),
                    LogLevel::warning);
                promise->addResult(openFile(path, alreadySanitized));
            }
        } catch (...) {
            m_failure = std::current_exception();
            closeConnection();
            promise->setException(m_failure);
        }
        promise->finish();
    }

    void run(const Database::Job &job)
    {
        if (m_failure || !m_context)
            job(nullptr, m_failure ? m_failure : std::make_exception_ptr(DatabaseClosedError()));
        else
            job(m_context.get(), nullptr);
        if (m_context)
            m_context->resetAll();
    }

    void close()
    {
        m_context.reset();
        m_db.reset();
        if (!m_failure)
            m_failure = std::make_exception_ptr(DatabaseClosedError());
    }

    void fail(std::exception_ptr failure) { m_failure = std::move(failure); }

  private:
    SchemaMigration::Outcome openFile(const QString &path, bool alreadySanitized)
    {
        prepareFile(path);
        // Only this thread ever uses the connection, so the engine's own locking is not needed.
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                      SQLite::OPEN_NOMUTEX);
        // Another process (a second instance) may hold the file for a moment.
        m_db->setBusyTimeout(5000);
        // Write-ahead logging: a commit appends to the log instead of rewriting pages with several
        // syncs, and readers never block the writer. NORMAL sync keeps every commit atomic; a power
        // cut may only lose the last commits, never corrupt the file. The rule list of a large
        // profile (tens of thousands of rows, a few MB) stays in the page cache, and sorting happens
        // in memory.
        m_db->exec("PRAGMA journal_mode = WAL");
        m_db->exec("PRAGMA synchronous = NORMAL");
        m_db->exec("PRAGMA cache_size = -32768");
        m_db->exec("PRAGMA temp_store = MEMORY");
        m_context = std::make_unique<DbContext>(*m_db);
        const SchemaMigration::Outcome outcome = SchemaMigration::open(*m_context, alreadySanitized);
        m_context->setOpenedFromVersion(outcome.fromVersion);
        return outcome;
    }

    void closeConnection()
    {
        m_context.reset();
        m_db.reset();
    }

    // The engine's word that the file is no database, or a damaged one.
    static bool isDamagedFile(const SQLite::Exception &error)
    {
        const int code = error.getErrorCode() & 0xff;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    }

    // "<path>.damaged-<UTC timestamp>", with the write-ahead log and the other files of the engine beside
    // it under the same name, all or none (a log left in place would be read into the new file). Empty
    // when they could not all be moved: then everything stays where it was.
    static QString setAsideDamagedDatabase(const QString &path)
    {
        return setAsideDamagedFile(path, QDateTime::currentDateTimeUtc(), QLatin1String(".damaged-"),
                                   {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")});
    }

    // The directory private to the user and the file created 0600 before the engine opens it, so the
    // data is never readable by others, not even for a moment.
    static void prepareFile(const QString &path)
    {
        FileExt::makeDirectories(QFileInfo(path).absolutePath());
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EEXIST)
            ::chmod(name.constData(), 0600);
    }

    std::unique_ptr<SQLite::Database> m_db;
    std::unique_ptr<DbContext> m_context;
    std::exception_ptr m_failure;
};

namespace database_detail {
void inTransaction(DbContext &context, const std::function<void()> &transactional)
{
    context.db().exec("BEGIN");
    try {
        transactional();
        context.db().exec("COMMIT");
    } catch (...) {
        context.discardChanges();
        try {
            context.db().exec("ROLLBACK");
        } catch (...) {
            // The engine may already have rolled back; the first error is the one to report.
        }
        throw;
    }
}
} // namespace database_detail

Database::SanitizedFlag Database::preferencesFlag()
{
    return SanitizedFlag{
        .read = []() -> QCoro::Task<std::optional<bool>> {
            const QString key = QString::fromLatin1(PreferenceKeys::dbLegacyRuleSanitizedV3);
            auto task = preferences().getBool(key);
            co_return co_await std::move(task);
        },
        .set = []() -> QCoro::Task<bool> {
            const QString key = QString::fromLatin1(PreferenceKeys::dbLegacyRuleSanitizedV3);
            auto task = preferences().setBool(key, true);
            co_return co_await std::move(task);
        },
    };
}

OwnFileIds Database::ownFileIds(const QString &path)
{
    OwnFileIds ids;
    ids.profiles.append(Profile::subscriptionProfileId);
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(1000);
        const auto read = [&db](const QString &table, QList<qint64> &into) {
            SQLite::Statement rows(db, QStringLiteral("SELECT id FROM %1").arg(table).toStdString());
            while (rows.executeStep())
                into.append(rows.getColumn(0).getInt64());
        };
        read(Schema::profilesTable, ids.profiles);
        read(Schema::scriptsTable, ids.scripts);
    } catch (const std::exception &error) {
        commonPrint().log(
            QStringLiteral("database: no ids read from %1: %2").arg(path, QString::fromUtf8(error.what())),
            LogLevel::warning);
    }
    return ids;
}

Database::Database(std::function<QString()> path, SanitizedFlag flag, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_flag(std::move(flag))
{
}

Database::~Database()
{
    if (m_thread != nullptr) {
        if (QCoreApplication::instance() != nullptr) {
            // Queued behind everything already posted, so those jobs still run and their waiters hear back.
            QMetaObject::invokeMethod(
                m_worker,
                [worker = m_worker] {
                    worker->close();
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
            m_thread->wait();
        } else {
            // Gone with the process's statics, after the application: the worker's loop no longer
            // delivers posted work, so it is stopped directly and the connection closed once it has ended.
            m_thread->quit();
            m_thread->wait();
            m_worker->close();
        }
        delete m_worker;
        delete m_thread;
    }
    const auto closed = std::make_exception_ptr(DatabaseClosedError());
    for (const Job &job : m_pending)
        job(nullptr, closed);
}

void Database::post(Job job)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, job = std::move(job)] { worker->run(job); }, Qt::QueuedConnection);
}

void Database::open()
{
    if (!m_closed && m_state == State::NotOpened)
        startOpening();
}

void Database::submit(Job job)
{
    if (m_closed) {
        job(nullptr, std::make_exception_ptr(DatabaseClosedError()));
        return;
    }
    switch (m_state) {
    case State::NotOpened:
        m_pending.push_back(std::move(job));
        startOpening();
        break;
    case State::Opening:
        m_pending.push_back(std::move(job));
        break;
    case State::Open:
        post(std::move(job));
        break;
    }
}

void Database::startOpening()
{
    m_state = State::Opening;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("database"));
    m_worker = new DatabaseWorker();
    m_worker->moveToThread(m_thread);
    m_thread->start();
    m_opening = openSequence();
}

QCoro::Task<> Database::openSequence()
{
    bool alreadySanitized = false;
    try {
        auto reading = m_flag.read();
        alreadySanitized = (co_await std::move(reading)).value_or(false);
    } catch (...) {
        // An unreadable flag only means the cleaning runs once more, which changes nothing.
    }
    const QPointer<Database> self(this);
    if (!self)
        co_return;

    auto promise = std::make_shared<QPromise<SchemaMigration::Outcome>>();
    QFuture<SchemaMigration::Outcome> future = promise->future();
    QString path;
    std::exception_ptr pathFailure;
    try {
        path = m_path();
    } catch (...) {
        pathFailure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, path, alreadySanitized, promise, pathFailure] {
            if (!pathFailure) {
                worker->open(path, alreadySanitized, promise);
                return;
            }
            worker->fail(pathFailure);
            promise->start();
            promise->setException(pathFailure);
            promise->finish();
        },
        Qt::QueuedConnection);
    // The jobs that arrived meanwhile queue up behind the opening, in the order they were issued.
    m_state = State::Open;
    while (!m_pending.empty()) {
        post(std::move(m_pending.front()));
        m_pending.pop_front();
    }

    bool sanitized = false;
    try {
        const SchemaMigration::Outcome outcome = co_await future;
        if (!self)
            co_return;
        sanitized = outcome.sanitized;
    } catch (const std::exception &error) {
        qWarning("database: opening failed: %s", error.what());
        co_return;
    }
    if (sanitized) {
        try {
            auto setting = m_flag.set();
            co_await std::move(setting);
        } catch (...) {
            // Not recorded: the next start cleans once more, harmlessly.
        }
    }
}

void Database::announce(TableChanges changes)
{
    // From the worker: the signal is emitted on the event loop of this object's thread.
    QMetaObject::invokeMethod(
        this, [this, changes = std::move(changes)] { Q_EMIT tablesChanged(changes); }, Qt::QueuedConnection);
}

QFuture<void> Database::commit(Batch batch)
{
    if (batch.isEmpty())
        return QtFuture::makeReadyFuture();
    const QSet<QString> tables = batch.tables();
    return write(tables, [batch = std::move(batch)](DbContext &context) { batch.runAll(context); });
}

void Database::commitLater(Batch batch)
{
    if (batch.isEmpty())
        return;
    const QSet<QString> tables = batch.tables();
    submit([this, tables, batch = std::move(batch)](DbContext *context, std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
            database_detail::inTransaction(*context, [&] { batch.runAll(*context); });
            announce(context->takeChanges(tables));
        } catch (const std::exception &error) {
            qWarning("database: a write failed: %s", error.what());
            // The stores showed the change already; reading the tables again shows what is stored.
            announce(TableChanges::whole(tables));
        }
    });
}

QFuture<int> Database::openedFromVersion()
{
    // Like any statement, this one waits for the opening.
    return read([](DbContext &context) { return context.openedFromVersion(); });
}

QFuture<void> Database::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (m_closed || m_state == State::NotOpened) {
        m_closed = true;
        promise->finish();
        return future;
    }
    // A job like any other, so everything issued before it still runs first.
    submit([worker = m_worker, promise](DbContext *, std::exception_ptr) {
        worker->close();
        promise->finish();
    });
    m_closed = true;
    return future;
}

bool removeDatabaseFiles(const QString &path)
{
    bool removed = true;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QString file = path + suffix;
        // Never follow a link planted in place of the file: remove the entry itself.
        if (QFileInfo(file).isSymLink() || QFileInfo::exists(file))
            removed = QFile::remove(file) && removed;
    }
    return removed;
}

QFuture<void> Database::restore(const QList<Profile> &profiles, const QList<Script> &scripts,
                                const QList<Rule> &rules, const QList<ProfileRuleLink> &links,
                                const QList<ProxyGroup> &proxyGroups)
{
    if (profiles.isEmpty() && scripts.isEmpty() && rules.isEmpty() && links.isEmpty())
        return QtFuture::makeReadyFuture();
    Batch batch;
    QList<ColumnSet> profileColumns;
    for (const Profile &profile : profiles)
        profileColumns.append(ProfilesCompanionExt::toCompanion(profile));
    ProfilesDao::putAllWithBatch(batch, std::move(profileColumns));
    ScriptsDao::setAllWithBatch(batch, scripts);
    RulesDao::restoreWithBatch(batch, rules, links);
    ProxyGroupsDao::setAllWithBatch(batch, proxyGroups);
    return commit(std::move(batch));
}

ProfilesDao &Database::profilesDao()
{
    if (!m_profilesDao)
        m_profilesDao = std::make_unique<ProfilesDao>(*this);
    return *m_profilesDao;
}

RulesDao &Database::rulesDao()
{
    if (!m_rulesDao)
        m_rulesDao = std::make_unique<RulesDao>(*this);
    return *m_rulesDao;
}

ScriptsDao &Database::scriptsDao()
{
    if (!m_scriptsDao)
        m_scriptsDao = std::make_unique<ScriptsDao>(*this);
    return *m_scriptsDao;
}

ProxyGroupsDao &Database::proxyGroupsDao()
{
    if (!m_proxyGroupsDao)
        m_proxyGroupsDao = std::make_unique<ProxyGroupsDao>(*this);
    return *m_proxyGroupsDao;
}

Database &database()
{
    static Database instance([] { return appPath().databasePath(); });
    return instance;
}
