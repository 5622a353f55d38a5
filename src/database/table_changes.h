#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// What a committed write changed: the tables it wrote and, where the writer knew them, the keys of the
// rows it touched (for the rule tables: rule ids). A table without keys counts as changed as a whole.
// Watched queries use the keys to refresh only those rows of a long list.
struct TableChanges
{
    QSet<QString> tables;
    QHash<QString, QSet<qint64>> keys;

    static TableChanges whole(const QSet<QString> &tables) { return TableChanges{tables, {}}; }

    bool isEmpty() const { return tables.isEmpty(); }
    bool touches(const QSet<QString> &watched) const { return tables.intersects(watched); }
    bool isWhole(const QString &table) const { return tables.contains(table) && !keys.contains(table); }
    // The keys of the table's changed rows (empty for a whole or untouched table).
    QSet<qint64> keysOf(const QString &table) const { return keys.value(table); }

    // Both writes together: a table changed as a whole by either stays whole.
    void merge(const TableChanges &other)
    {
        for (const QString &table : other.tables) {
            const bool had = tables.contains(table);
            const bool wasWhole = had && !keys.contains(table);
            if (wasWhole)
                continue;
            if (other.isWhole(table)) {
                keys.remove(table);
            } else {
                keys[table].unite(other.keys.value(table));
            }
            tables.insert(table);
        }
    }
};
