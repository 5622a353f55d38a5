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
    QStringList setAside() const
    {
        return QDir(dataDir()).entryList({QStringLiteral("database.sqlite.damaged-*")}, QDir::Files);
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

} // namespace
