#include "database/scripts_dao.h"
#include "db_fixture.h"
#include "models/common.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

using namespace dbtest;

namespace {

class DamagedFileTest : public DbFixture
{
  protected:
    // A database of the current schema holding one script, closed again.
    void makeDatabase() { putScript(7); }
    void putScript(qint64 id)
    {
        Batch batch;
        ScriptsDao::setAllWithBatch(batch, {Script{.id = id,
                                                   .label = QStringLiteral("script"),
                                                   .lastUpdateTime = QDateTime::fromSecsSinceEpoch(0)}});
        run(db().commit(std::move(batch)));
    }
    void overwrite(qint64 at, const QByteArray &bytes) const
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The damaged files kept aside, without the engine's files beside them.
    QStringList setAside(const QString &name = QStringLiteral("database.sqlite")) const
    {
        QStringList kept = QDir(dataDir()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files);
        kept.removeIf([](const QString &file) {
            return file.endsWith(QLatin1String("-wal")) || file.endsWith(QLatin1String("-shm"));
        });
        return kept;
    }
};

// A file the engine cannot read as a database is kept aside and a fresh one made; a file it cannot open
// for any other reason is never moved, and the opening fails.
TEST_F(DamagedFileTest, OnlyAFileThatIsNoDatabaseIsSetAside)
{
    enum class Setup { damagedHeader, malformed, locked, readOnlyFolder };
    const struct
    {
        const char *name;
        Setup setup;
        bool setAside;
    } cases[] = {
        {"the first 116 bytes overwritten", Setup::damagedHeader, true},
        {"the schema's page malformed", Setup::malformed, true},
        {"held by another connection", Setup::locked, false},
        {"in a folder that cannot be written", Setup::readOnlyFolder, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Root writes into any folder.
        if (c.setup == Setup::readOnlyFolder && ::geteuid() == 0)
            continue;
        QDir(dataDir()).removeRecursively();
        makeDatabase();
        reopen();
        std::unique_ptr<SQLite::Database> holder;
        switch (c.setup) {
        case Setup::damagedHeader:
            overwrite(0, QByteArray(116, 'x'));
            break;
        case Setup::malformed:
            overwrite(100, QByteArray(40, '\xff'));
            break;
        case Setup::locked:
            holder = raw();
            holder->exec("PRAGMA locking_mode = EXCLUSIVE");
            holder->exec("BEGIN EXCLUSIVE");
            holder->exec("INSERT INTO scripts (id, label, last_update_time) VALUES (8, 'held', 0)");
            break;
        case Setup::readOnlyFolder:
            ::chmod(QFile::encodeName(dataDir()).constData(), 0500);
            break;
        }
        const QByteArray before = contents(dbPath());
        testsupport::LogCapture log;

        if (c.setAside) {
            // The new file works, and holds nothing of the old one.
            EXPECT_TRUE(run(db().scriptsDao().all()).isEmpty());
            putScript(9);
            EXPECT_EQ(run(db().scriptsDao().all()).size(), 1);
            const QStringList kept = setAside();
            ASSERT_EQ(kept.size(), 1);
            const QString keptPath = QDir(dataDir()).filePath(kept.first());
            EXPECT_EQ(contents(keptPath), before);
            EXPECT_TRUE(log.contains(keptPath)) << log.all().toStdString();
        } else {
            EXPECT_THROW(run(db().scriptsDao().all()), std::exception);
            EXPECT_EQ(setAside(), QStringList());
            EXPECT_EQ(contents(dbPath()), before);
        }
        reopen();
        holder.reset();
        ::chmod(QFile::encodeName(dataDir()).constData(), 0700);
    }
}

// The engine's write-ahead log and its index go aside with a damaged file, under its new name, or nothing
// does: when one of them cannot be moved (here its new name would be past the longest a name may be), all
// stay in place and the opening fails, so a fresh file never opens over the old log.
TEST_F(DamagedFileTest, TheLogGoesAsideWithTheDamagedFileOrNothingDoes)
{
    const struct
    {
        const char *name;
        // Of the database's file name: 228 leaves room for ".damaged-<timestamp>" but not for "-wal" after
        // it.
        int nameLength;
        bool setAside;
    } cases[] = {
        {"every file can be moved", 15, true},
        {"the log's new name would be too long", 228, false},
    };
    const QByteArray damaged(4096, 'x');
    const QByteArray log(4096, 'w');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        const QString name = QString(c.nameLength - 7, u'd') + QStringLiteral(".sqlite");
        const QString path = QDir(dataDir()).filePath(name);
        for (const auto &[file, bytes] : {std::pair{path, damaged}, std::pair{path + "-wal", log},
                                          std::pair{path + "-shm", QByteArray(32768, '\0')}}) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
        Database database([path] { return path; }, memoryFlag(m_flag));
        if (c.setAside) {
            EXPECT_TRUE(run(database.scriptsDao().all()).isEmpty());
            const QStringList kept = setAside(name);
            ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
            const QString keptPath = QDir(dataDir()).filePath(kept.first());
            EXPECT_EQ(contents(keptPath), damaged);
            EXPECT_EQ(contents(keptPath + "-wal"), log);
            EXPECT_TRUE(QFileInfo::exists(keptPath + "-shm"));
        } else {
            EXPECT_THROW(run(database.scriptsDao().all()), std::exception);
            EXPECT_EQ(QDir(dataDir()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files),
                      QStringList());
            EXPECT_EQ(contents(path), damaged);
            EXPECT_EQ(contents(path + "-wal"), log);
            EXPECT_TRUE(QFileInfo::exists(path + "-shm"));
        }
    }
}

} // namespace
