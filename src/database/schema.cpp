/*
 * Builds the SQL text that creates the tables and indexes, and checks rows before they are
 * written. Small helpers make or adjust one ColumnDef, and the functions in Schema combine them
 * into definitions constructed on the first call and kept for the whole run, so pointers to them
 * stay valid. The same ColumnDef feeds both uses: createStatement() reads the type, null clause,
 * default and constraint, while integrityChecks() reads notNull, required and converted. A changed
 * flag can therefore alter the SQL, the check or both.
 */
#include "database/schema.h"

namespace {

ColumnDef integer(const char *name, bool notNull)
{
    return ColumnDef{.name = name, .sqlType = QStringLiteral("INTEGER"), .notNull = notNull};
}

ColumnDef text(const char *name, bool notNull)
{
    return ColumnDef{.name = name, .sqlType = QStringLiteral("TEXT"), .notNull = notNull};
}

// Affects the insert check alone; the CREATE statement is the same with or without it. Taking the
// column by value lets the helpers be nested around one another.
ColumnDef required(ColumnDef column)
{
    column.required = true;
    return column;
}

// The NOT NULL clause still goes into the SQL, so SQLite itself refuses a null here even though
// the insert check skips the column.
ColumnDef converted(ColumnDef column)
{
    column.converted = true;
    return column;
}

// SQLite has no boolean type, so the CHECK limits an integer to 0 and 1. A NULL passes the CHECK,
// because NULL IN (0, 1) is not false; only notNull keeps it out.
ColumnDef boolean(const char *name, bool notNull, const char *defaultValue = nullptr)
{
    ColumnDef column = integer(name, notNull);
    if (defaultValue != nullptr)
        column.defaultValue = QString::fromLatin1(defaultValue);
    column.constraint = QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(QString::fromLatin1(name));
    return column;
}

// Replaces any constraint the column already has, so wrapping a boolean() would drop its CHECK.
// SQLite carries out the cascade only on connections where foreign keys are switched on.
ColumnDef references(ColumnDef column, const char *table)
{
    column.constraint =
        QStringLiteral("REFERENCES %1 (id) ON DELETE CASCADE").arg(QString::fromLatin1(table));
    return column;
}

} // namespace

// Joins the problems into one message, such as "invalid data: label: is required; url: must not be
// null", and keeps the separate list for problems().
InvalidDataError::InvalidDataError(const QStringList &problems)
    : std::runtime_error("invalid data: " + problems.join(QStringLiteral("; ")).toStdString()),
      m_problems(problems)
{
}

// The match is case-sensitive, unlike column names in SQLite. The pointer leads into `columns` and
// holds only while that list is unchanged; an unknown name gives nullptr.
const ColumnDef *TableDef::column(const QString &columnName) const
{
    for (const ColumnDef &def : columns) {
        if (def.name == columnName)
            return &def;
    }
    return nullptr;
}

QString TableDef::createStatement() const
{
    QStringList parts;
    for (const ColumnDef &def : columns) {
        // For example, no_resolve becomes "no_resolve" INTEGER NOT NULL DEFAULT 0 CHECK
        // ("no_resolve" IN (0, 1)).
        QString part = quoted(def.name) + QLatin1Char(' ') + def.sqlType +
                       (def.notNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL"));
        if (!def.defaultValue.isEmpty())
            part += QStringLiteral(" DEFAULT ") + def.defaultValue;
        if (!def.constraint.isEmpty())
            part += QLatin1Char(' ') + def.constraint;
        parts.append(part);
    }
    // The three texts go in through a single arg() call, so a percent sign inside a column part is
    // not taken for a placeholder.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, PRIMARY KEY (%3));")
        .arg(quoted(name), parts.join(QStringLiteral(", ")), quoted(primaryKey));
}

QStringList TableDef::validateIntegrity(const ColumnSet &values, bool isInserting) const
{
    return problemsOf(integrityChecks(values, isInserting), values);
}

// The results point into this table's `columns`, so they must not outlive it or a change to that
// list.
QList<TableDef::IntegrityCheck> TableDef::integrityChecks(const ColumnSet &shape, bool isInserting) const
{
    QList<IntegrityCheck> checks;
    for (const ColumnDef &def : columns) {
        if (def.converted)
            continue;
        // Stays -1 when the shape lacks the column; if a name occurs twice, the first position
        // counts.
        qsizetype given = -1;
        for (qsizetype i = 0; i < shape.size(); ++i) {
            if (shape.at(i).column == def.name) {
                given = i;
                break;
            }
        }
        // A supplied column needs a look only if it is NOT NULL; an absent one matters only on an
        // insert that requires it. Inserting a script with just id and label yields checks for
        // both, plus one with index -1 for last_update_time.
        if (given >= 0 ? def.notNull : isInserting && def.required)
            checks.append(IntegrityCheck{.column = &def, .valueIndex = given});
    }
    return checks;
}

// `values` must hold its columns at the same positions as the shape the checks came from, because
// values are found by index and names are not compared again.
QStringList TableDef::problemsOf(const QList<IntegrityCheck> &checks, const ColumnSet &values)
{
    QStringList problems;
    for (const IntegrityCheck &check : checks) {
        if (check.valueIndex < 0)
            problems.append(check.column->name + QStringLiteral(": is required"));
        else if (isNull(values.at(check.valueIndex).value))
            problems.append(check.column->name + QStringLiteral(": must not be null"));
    }
    return problems;
}

QString IndexDef::createStatement() const
{
    QStringList names;
    // ORDER is an SQL keyword and must be quoted; the other names are written bare, so a new
    // column named like a keyword needs the same treatment. Without IF NOT EXISTS, the statement
    // fails if the index is already there.
    for (const QString &column : columns)
        names.append(column == QLatin1String("order") ? quoted(column) : column);
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3);").arg(name, table, names.join(QStringLiteral(", ")));
}

namespace Schema {

// The id is not marked required: SQLite assigns a single INTEGER primary key itself when an insert
// leaves it out.
const TableDef &profiles()
{
    static const TableDef table{
        .name = profilesTable,
        .columns =
            {
                integer("id", true),
                required(text("label", true)),
                text("current_group_name", false),
                required(text("url", true)),
                integer("last_update_date", false),
                converted(text("overwrite_type", true)),
                integer("script_id", false),
                required(integer("auto_update_duration_millis", true)),
                converted(text("subscription_info", false)),
                required(boolean("auto_update", true)),
                converted(text("selected_map", true)),
                converted(text("unfold_set", true)),
                integer("order", false),
            },
        .primaryKey = QStringLiteral("id"),
    };
    return table;
}

const TableDef &scripts()
{
    static const TableDef table{
        .name = scriptsTable,
        .columns = {integer("id", true), required(text("label", true)),
                    required(integer("last_update_time", true))},
        .primaryKey = QStringLiteral("id"),
    };
    return table;
}

// An insert may omit no_resolve and src, which then become 0, but an explicit NULL for either is
// reported as a problem.
const TableDef &rules()
{
    static const TableDef table{
        .name = rulesTable,
        .columns =
            {
                integer("id", true),
                converted(text("rule_action", true)),
                text("content", false),
                text("rule_target", false),
                text("rule_provider", false),
                text("sub_rule", false),
                boolean("no_resolve", true, "0"),
                boolean("src", true, "0"),
            },
        .primaryKey = QStringLiteral("id"),
    };
    return table;
}

// The id is text, which SQLite does not fill in by itself, so an insert has to supply it. A NULL
// profile_id satisfies the foreign key, so a link can exist without a profile.
const TableDef &profileRuleLinks()
{
    static const TableDef table{
        .name = profileRuleLinksTable,
        .columns =
            {
                required(text("id", true)),
                references(integer("profile_id", false), "profiles"),
                required(references(integer("rule_id", true), "rules")),
                converted(text("scene", false)),
                text("order", false),
            },
        .primaryKey = QStringLiteral("id"),
    };
    return table;
}

// The booleans here are nullable, so each has three states: NULL for not set, 0 and 1.
const TableDef &proxyGroups()
{
    static const TableDef table{
        .name = proxyGroupsTable,
        .columns =
            {
                integer("id", true),
                references(integer("profile_id", false), "profiles"),
                required(text("name", true)),
                required(text("type", true)),
                converted(text("proxies", false)),
                converted(text("use", false)),
                text("url", false),
                integer("interval", false),
                integer("timeout", false),
                integer("max_failed_times", false),
                boolean("lazy", false),
                boolean("disable_u_d_p", false),
                text("filter", false),
                text("exclude_filter", false),
                text("exclude_type", false),
                text("expected_status", false),
                boolean("include_all", false),
                boolean("include_all_proxies", false),
                boolean("include_all_providers", false),
                boolean("hidden", false),
                text("icon", false),
                text("order", false),
            },
        .primaryKey = QStringLiteral("id"),
    };
    return table;
}

const TableDef &iconRecords()
{
    static const TableDef table{
        .name = iconRecordsTable,
        .columns = {required(text("url", true)), required(integer("last_accessed", true))},
        .primaryKey = QStringLiteral("url"),
    };
    return table;
}

const IndexDef &idxRuleTarget()
{
    static const IndexDef index{
        QStringLiteral("idx_rule_target"), rulesTable, {QStringLiteral("rule_target")}};
    return index;
}

// With profile_id and scene fixed, the entries are already sorted by order, so such a query needs
// no separate sort. Changing the column sequence would lose that.
const IndexDef &idxProfileSceneOrder()
{
    static const IndexDef index{
        QStringLiteral("idx_profile_scene_order"),
        profileRuleLinksTable,
        {QStringLiteral("profile_id"), QStringLiteral("scene"), QStringLiteral("order")},
    };
    return index;
}

const IndexDef &idxProfileNameOrder()
{
    static const IndexDef index{
        QStringLiteral("idx_profile_name_order"),
        proxyGroupsTable,
        {QStringLiteral("profile_id"), QStringLiteral("name"), QStringLiteral("order")},
    };
    return index;
}

// Holds both columns of icon_records, sorted by time, so a query by age can be answered from the
// index alone.
const IndexDef &lastAccessedUrl()
{
    static const IndexDef index{
        QStringLiteral("last_accessed_url"),
        iconRecordsTable,
        {QStringLiteral("last_accessed"), QStringLiteral("url")},
    };
    return index;
}

// Tables must come before the indexes, since CREATE INDEX fails while its table does not exist.
const QList<SchemaEntity> &allSchemaEntities()
{
    static const QList<SchemaEntity> entities{
        &profiles(),
        &scripts(),
        &rules(),
        &profileRuleLinks(),
        &proxyGroups(),
        &iconRecords(),
        &idxRuleTarget(),
        &idxProfileSceneOrder(),
        &idxProfileNameOrder(),
        &lastAccessedUrl(),
    };
    return entities;
}

QString createStatement(const SchemaEntity &entity)
{
    // The generic lambda works for either pointer type because both definitions have a
    // createStatement().
    return std::visit([](const auto *definition) { return definition->createStatement(); }, entity);
}

} // namespace Schema
