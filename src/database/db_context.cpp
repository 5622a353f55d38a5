/*
 * Runs SQL for a job through a cache of compiled statements keyed by their text, and collects
 * which tables and rows the job changed. The execute calls fetch a statement from the cache, bind
 * values, run it and reset it. Writers note keys or whole tables as they go; takeChanges turns
 * those notes into one report after the commit, while discardChanges drops them on a rollback.
 */
#include "database/db_context.h"

#include <type_traits>
#include <vector>

template <typename Text> SQLite::Statement &DbContext::prepared(const Text &sql)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end()) {
        found->second->reset();
        // executeColumns leaves bindings that point at texts gone once it returns, so they are
        // dropped here; a parameter not bound again reads as NULL, not as an earlier row's value.
        found->second->clearBindings();
        return *found->second;
    }
    std::string text;
    if constexpr (std::is_same_v<Text, StatementText>)
        text = sql.text;
    else
        text = sql;
    // Compiled before it is cached, so a text that fails to compile leaves no entry behind.
    auto statement = std::make_unique<SQLite::Statement>(m_db, text);
    return *m_statements.emplace(std::move(text), std::move(statement)).first->second;
}

SQLite::Statement &DbContext::prepare(const std::string &sql)
{
    return prepared(sql);
}

SQLite::Statement &DbContext::prepare(const StatementText &sql)
{
    return prepared(sql);
}

SQLite::Statement &DbContext::prepare(const QString &sql)
{
    return prepare(sql.toStdString());
}

int DbContext::execute(const QString &sql, const QList<SqlValue> &arguments)
{
    SQLite::Statement &statement = prepare(sql);
    bindAll(statement, arguments);
    const int changed = statement.exec();
    statement.reset();
    return changed;
}

int DbContext::executeColumns(const StatementText &sql, const ColumnSet &values)
{
    return executeColumns(sql, &values, 1);
}

int DbContext::executeColumns(const StatementText &sql, const ColumnSet *rows, qsizetype count)
{
    SQLite::Statement &statement = prepare(sql);
    // The texts stay alive until the statement has run, so the engine need not copy them again; room for
    // all of them is made first, so none moves while the others are added.
    std::size_t textCount = 0;
    for (qsizetype row = 0; row < count; ++row) {
        for (const ColumnValue &column : rows[row])
            textCount += std::holds_alternative<QString>(column.value) ? 1 : 0;
    }
    std::vector<std::string> texts;
    texts.reserve(textCount);
    // Parameters count from 1 and run on across rows: with three columns, the second row starts at
    // 4.
    int index = 1;
    for (qsizetype row = 0; row < count; ++row) {
        for (const ColumnValue &column : rows[row]) {
            if (const auto *text = std::get_if<QString>(&column.value)) {
                texts.push_back(text->toStdString());
                statement.bindNoCopy(index, texts.back());
            } else {
                bindValue(statement, index, column.value);
            }
            ++index;
        }
    }
    const int changed = statement.exec();
    statement.reset();
    return changed;
}

void DbContext::resetAll()
{
    // tryReset reports an error by its return code instead of throwing, so one failed statement
    // does not keep the rest from being reset.
    for (auto &entry : m_statements)
        entry.second->tryReset();
}

void DbContext::noteKey(const QString &table, qint64 key)
{
    // A bulk write is simpler to treat as a change of the whole table than key by key.
    constexpr qsizetype kMostKeys = 2000;
    if (m_whole.contains(table))
        return;
    QSet<qint64> &keys = m_keys[table];
    keys.insert(key);
    // Repeated keys count once; the 2001st distinct key turns the table into a whole change.
    if (keys.size() > kMostKeys) {
        m_keys.remove(table);
        m_whole.insert(table);
    }
}

TableChanges DbContext::takeChanges(const QSet<QString> &tables)
{
    TableChanges changes;
    QSet<QString> all = tables;
    all.unite(m_whole);
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it)
        all.insert(it.key());
    for (const QString &table : all) {
        changes.tables.insert(table);
        // A table listed without keys counts as changed throughout, and a whole change outranks
        // keys noted beside it.
        if (!m_whole.contains(table) && m_keys.contains(table))
            changes.keys.insert(table, m_keys.value(table));
    }
    discardChanges();
    return changes;
}

void DbContext::discardChanges()
{
    m_keys.clear();
    m_whole.clear();
}
