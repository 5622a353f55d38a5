#pragma once

#include "database/sql_value.h"
#include "database/table_changes.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

// A statement text with its hash worked out once. A batch runs the same few statements for thousands of
// rows, and hashing a long text again for every row to find its prepared form costs more than the lookup.
struct StatementText
{
    explicit StatementText(std::string sql) : text(std::move(sql)), hash(std::hash<std::string>{}(text)) {}

    std::string text;
    std::size_t hash;
};

// What a job sees on the database's worker thread: the open connection and a cache of prepared
// statements, so the thousands of rows of a batch share one compiled statement.
class DbContext
{
  public:
    explicit DbContext(SQLite::Database &db) : m_db(db) {}
    DbContext(const DbContext &) = delete;
    DbContext &operator=(const DbContext &) = delete;

    SQLite::Database &db() { return m_db; }

    // The schema version the file had when this run opened it.
    int openedFromVersion() const { return m_openedFromVersion; }
    void setOpenedFromVersion(int version) { m_openedFromVersion = version; }

    // A prepared statement for the text, reset and with its bindings cleared, ready to bind and step.
    // Valid until the next call with the same text.
    SQLite::Statement &prepare(const QString &sql);
    SQLite::Statement &prepare(const std::string &sql);
    SQLite::Statement &prepare(const StatementText &sql);

    // Runs a statement that returns no rows, with the values bound; the number of rows changed.
    int execute(const QString &sql, const QList<SqlValue> &arguments = {});
    // The same with the values of a column set, in its order.
    int executeColumns(const StatementText &sql, const ColumnSet &values);
    // The same with the values of `count` column sets one after the other (a statement of several rows).
    int executeColumns(const StatementText &sql, const ColumnSet *rows, qsizetype count);

    // What the running write changed, for the watched queries. A writer that knows the rows it touched
    // notes their keys; every other write of a table counts as a change of the whole table.
    void noteKey(const QString &table, qint64 key);
    void noteWhole(const QString &table) { m_whole.insert(table); }
    // The changes of the write that declared `tables`, and a clean slate for the next one.
    TableChanges takeChanges(const QSet<QString> &tables);
    void discardChanges();

    // Puts every cached statement back to its start, so none holds the file open for reading after a
    // job (a failed read stops in the middle of its rows).
    void resetAll();

    // Forgets the cached statements (before a schema change, which would make them stale).
    void clearCache() { m_statements.clear(); }

  private:
    // Finds a text by its hash as a string or a StatementText, whichever the caller holds.
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(const std::string &sql) const { return std::hash<std::string>{}(sql); }
        std::size_t operator()(const StatementText &sql) const { return sql.hash; }
    };
    struct TextEqual
    {
        using is_transparent = void;
        bool operator()(const std::string &a, const std::string &b) const { return a == b; }
        bool operator()(const StatementText &a, const std::string &b) const { return a.text == b; }
        bool operator()(const std::string &a, const StatementText &b) const { return a == b.text; }
    };
    template <typename Text> SQLite::Statement &prepared(const Text &sql);

    SQLite::Database &m_db;
    int m_openedFromVersion = 0;
    QHash<QString, QSet<qint64>> m_keys;
    QSet<QString> m_whole;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>, TextHash, TextEqual> m_statements;
};
