#pragma once

#include "database/database.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dbtest {

using testsupport::run;

// Lets the event loop deliver what the database worker has finished, until `done` holds. The bound only
// guards against a hang; a passing test never comes near it.
inline bool waitUntil(const std::function<bool()> &done, int boundMs = 10000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The one-time cleaning flag, kept in memory.
struct FlagStore
{
    std::optional<bool> value;
    int sets = 0;
};

inline Database::SanitizedFlag memoryFlag(std::shared_ptr<FlagStore> store)
{
    return Database::SanitizedFlag{
        .read = [store]() -> QCoro::Task<std::optional<bool>> { co_return store->value; },
        .set = [store]() -> QCoro::Task<bool> {
            store->value = true;
            ++store->sets;
            co_return true;
        },
    };
}

// A database file in a fresh temporary directory ("<tmp>/data/database.sqlite", the directory not yet
// made), with the cleaning flag in memory.
class DbFixture : public ::testing::Test
{
  protected:
    QString dataDir() const { return m_tmp.path() + QStringLiteral("/data"); }
    QString dbPath() const { return dataDir() + QStringLiteral("/database.sqlite"); }

    Database &db()
    {
        if (!m_db)
            m_db = std::make_unique<Database>([path = dbPath()] { return path; }, memoryFlag(m_flag));
        return *m_db;
    }
    // Closes and forgets the connection so the next db() opens the file again (a new run).
    void reopen() { m_db.reset(); }

    // Direct access to the file, for building fixtures and checking what is stored.
    std::unique_ptr<SQLite::Database> raw() const
    {
        auto connection = std::make_unique<SQLite::Database>(dbPath().toStdString(),
                                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        connection->setBusyTimeout(5000);
        return connection;
    }
    void rawExec(const std::string &sql) const { raw()->exec(sql); }
    // The first column of every row, as text ("NULL" for NULL).
    std::vector<std::string> rawColumn(const std::string &sql) const
    {
        auto connection = raw();
        SQLite::Statement statement(*connection, sql);
        std::vector<std::string> values;
        while (statement.executeStep())
            values.push_back(statement.getColumn(0).isNull() ? "NULL" : statement.getColumn(0).getString());
        return values;
    }
    std::string rawValue(const std::string &sql) const
    {
        const auto values = rawColumn(sql);
        return values.empty() ? std::string("<no row>") : values.front();
    }
    int userVersion() const { return std::stoi(rawValue("PRAGMA user_version")); }

    QTemporaryDir m_tmp;
    std::shared_ptr<FlagStore> m_flag = std::make_shared<FlagStore>();
    std::unique_ptr<Database> m_db;
};

} // namespace dbtest
