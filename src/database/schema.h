#pragma once

#include "database/sql_value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <variant>

// The schema of database.sqlite, version 3: six tables and four indexes. The definitions below are the
// single source of the CREATE statements and of the insert check.

struct ColumnDef
{
    QString name{};
    // INTEGER or TEXT.
    QString sqlType{};
    bool notNull = false;
    // The DEFAULT clause's value, written as is ("0").
    QString defaultValue{};
    // Written after the type, null clause and default: CHECK (...) or REFERENCES ... .
    QString constraint{};
    // A new row must supply it.
    bool required = false;
    // Stored through a converter; the insert check leaves such columns to the engine.
    bool converted = false;
};

// The write was refused before anything reached the file; the message names each offending column.
class InvalidDataError : public std::runtime_error
{
  public:
    explicit InvalidDataError(const QStringList &problems);

    const QStringList &problems() const { return m_problems; }

  private:
    QStringList m_problems;
};

struct TableDef
{
    QString name{};
    QList<ColumnDef> columns{};
    QString primaryKey{};

    const ColumnDef *column(const QString &name) const;
    // CREATE TABLE IF NOT EXISTS with every name quoted, the columns in order, and the key last.
    QString createStatement() const;
    // The problems of a set of values about to be written: NULL for a NOT NULL column and, on an insert,
    // a required column that is missing. Converted columns are not inspected.
    QStringList validateIntegrity(const ColumnSet &values, bool isInserting = false) const;

    // The same check in two steps, for writers of many sets of one shape: what to look at follows from the
    // column names alone and is worked out once; the values of each set are then looked at in place.
    struct IntegrityCheck
    {
        const ColumnDef *column;
        // The index of the column's value in the set, or -1 when the set lacks the column (a problem in
        // itself).
        qsizetype valueIndex;
    };
    QList<IntegrityCheck> integrityChecks(const ColumnSet &shape, bool isInserting = false) const;
    static QStringList problemsOf(const QList<IntegrityCheck> &checks, const ColumnSet &values);
};

struct IndexDef
{
    QString name{};
    QString table{};
    QList<QString> columns{};

    QString createStatement() const;
};

using SchemaEntity = std::variant<const TableDef *, const IndexDef *>;

namespace Schema {
inline constexpr int version = 3;

const TableDef &profiles();
const TableDef &scripts();
const TableDef &rules();
const TableDef &profileRuleLinks();
const TableDef &proxyGroups();
const TableDef &iconRecords();

const IndexDef &idxRuleTarget();
const IndexDef &idxProfileSceneOrder();
const IndexDef &idxProfileNameOrder();
const IndexDef &lastAccessedUrl();

// The order in which a new database creates them: the six tables, then the four indexes.
const QList<SchemaEntity> &allSchemaEntities();

QString createStatement(const SchemaEntity &entity);

// Table names as they appear in the change notifications of the stores.
inline const QString profilesTable = QStringLiteral("profiles");
inline const QString scriptsTable = QStringLiteral("scripts");
inline const QString rulesTable = QStringLiteral("rules");
inline const QString profileRuleLinksTable = QStringLiteral("profile_rule_mapping");
inline const QString proxyGroupsTable = QStringLiteral("proxy_groups");
inline const QString iconRecordsTable = QStringLiteral("icon_records");
} // namespace Schema
