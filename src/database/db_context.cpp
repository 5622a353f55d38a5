#include "database/db_context.h"

#include <vector>

SQLite::Statement &DbContext::prepare(const std::string &sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        slot = std::make_unique<SQLite::Statement>(m_db, sql);
    } else {
        slot->reset();
        slot->clearBindings();
    }
    return *slot;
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

int DbContext::executeColumns(const std::string &sql, const ColumnSet &values)
{
    SQLite::Statement &statement = prepare(sql);
    // The texts stay alive until the statement has run, so the engine need not copy them again.
    std::vector<std::string> texts;
    texts.reserve(std::size_t(values.size()));
    int index = 1;
    for (const ColumnValue &column : values) {
        if (const auto *text = std::get_if<QString>(&column.value)) {
            texts.push_back(text->toStdString());
            statement.bindNoCopy(index, texts.back());
        } else {
            bindValue(statement, index, column.value);
        }
        ++index;
    }
    const int changed = statement.exec();
    statement.reset();
    return changed;
}

void DbContext::resetAll()
{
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
