/*
 * Brings a database file to the current schema and repairs rule data left by old layouts. open()
 * is the entry point: within one transaction it reads the stored version, creates or upgrades the
 * tables, runs the cleaning unless told it was done, and writes the version last. The conversion
 * of the rules table adds the new columns, reads the old lines into memory and fills the columns
 * by row id before the old one goes. Table and column checks guard the cleaning, so it can run
 * before and after that conversion.
 */
#include "database/migration.h"

#include "database/converters.h"
#include "database/database.h"
#include "database/db_context.h"
#include "database/rules_dao.h"
#include "database/schema.h"
#include "models/clash_config_rule.h"

#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace {

bool isSchemaTable(const QString &name)
{
    for (const SchemaEntity &entity : Schema::allSchemaEntities()) {
        if (const auto *table = std::get_if<const TableDef *>(&entity); table && (*table)->name == name)
            return true;
    }
    return false;
}

void requireSchemaTable(const QString &name)
{
    if (!isSchemaTable(name))
        throw std::invalid_argument("not a table of the schema: " + name.toStdString());
}

// Missing and empty text count alike as no value, which lets the cleaning fall back to the parts
// found in the action text.
bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// A table of the schema that the file does not have yet gives an empty list, not an error;
// migrateRules() and columnExists() depend on this.
QList<QString> columnNames(DbContext &context, const QString &table)
{
    requireSchemaTable(table);
    // The table-valued form takes the name as a bound value, so it never becomes part of the statement.
    SQLite::Statement statement(context.db(), "SELECT name FROM pragma_table_info(?)");
    bindAll(statement, {table});
    QList<QString> names;
    while (statement.executeStep())
        names.append(RowRead::text(statement, 0, "name"));
    return names;
}

void resetOrders(DbContext &context)
{
    RulesDao::resetOrdersNow(context);
}

} // namespace

namespace SchemaMigration {

int userVersion(DbContext &context)
{
    SQLite::Statement statement(context.db(), "PRAGMA user_version");
    statement.executeStep();
    return statement.getColumn(0).getInt();
}

// Statements run in the order the schema lists them, so a table has to be listed before an index
// on it.
void create(DbContext &context)
{
    for (const SchemaEntity &entity : Schema::allSchemaEntities())
        context.db().exec(Schema::createStatement(entity).toStdString());
}

// The blocks are cumulative, not exclusive, so a further version needs only one more block at the
// end.
void upgrade(DbContext &context, int from, int to)
{
    Q_UNUSED(to);
    if (from < 2) {
        context.db().exec(Schema::proxyGroups().createStatement().toStdString());
        context.db().exec(Schema::iconRecords().createStatement().toStdString());
        // While rules has no rule_action column, this pass can only clear unknown link scenes; the
        // rule columns wait for the pass after migrateRules().
        sanitizeLegacyRuleData(context);
        migrateRules(context);
        sanitizeLegacyRuleData(context);
        resetOrders(context);
    }
    if (from < 3) {
        sanitizeLegacyRuleData(context);
        resetOrders(context);
    }
}

Outcome open(DbContext &context, bool alreadySanitized)
{
    Outcome outcome;
    database_detail::inTransaction(context, [&] {
        outcome.fromVersion = userVersion(context);
        if (outcome.fromVersion == 0)
            create(context);
        else if (outcome.fromVersion != Schema::version)
            upgrade(context, outcome.fromVersion, Schema::version);
        if (!alreadySanitized) {
            sanitizeLegacyRuleData(context);
            outcome.sanitized = true;
        }
        if (outcome.fromVersion != Schema::version)
            context.db().exec("PRAGMA user_version = " + std::to_string(Schema::version));
    });
    // Statements prepared against the old schema are of no further use.
    context.clearCache();
    return outcome;
}

bool tableExists(DbContext &context, const QString &table)
{
    requireSchemaTable(table);
    SQLite::Statement statement(context.db(),
                                "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? LIMIT 1");
    bindAll(statement, {QStringLiteral("table"), table});
    return statement.executeStep();
}

bool columnExists(DbContext &context, const QString &table, const QString &column)
{
    return columnNames(context, table).contains(column);
}

void migrateRules(DbContext &context)
{
    const QList<QString> names = columnNames(context, Schema::rulesTable);
    if (names.isEmpty()) {
        context.db().exec(Schema::rules().createStatement().toStdString());
        return;
    }
    // The new column doubles as the mark of a converted table, so a second call changes nothing.
    if (names.contains(QStringLiteral("rule_action")))
        return;
    SQLite::Database &db = context.db();
    // SQLite adds a NOT NULL column only with a non-null default; existing rows hold it until the
    // updates below.
    db.exec("ALTER TABLE rules ADD COLUMN rule_action TEXT NOT NULL DEFAULT ''");
    db.exec("ALTER TABLE rules ADD COLUMN content TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN rule_target TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN rule_provider TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN sub_rule TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN no_resolve INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE rules ADD COLUMN src INTEGER NOT NULL DEFAULT 0");

    struct OldRow
    {
        qint64 id;
        QString value;
    };
    // Rows are copied out first and the SELECT ends with its block, so its cursor is closed before
    // the table is updated and altered.
    QList<OldRow> rows;
    {
        SQLite::Statement select(db, "SELECT id, value FROM rules");
        // A missing line is read as the empty one: old files may hold NULL there, and stopping the
        // upgrade over it would leave the database unusable.
        while (select.executeStep())
            rows.append(
                {RowRead::integer(select, 0, "id"), RowRead::optionalText(select, 1).value_or(QString())});
    }
    SQLite::Statement update(
        db, "UPDATE rules SET rule_action = ?, content = ?, rule_target = ?, rule_provider = ?, "
            "sub_rule = ?, no_resolve = ?, src = ? WHERE id = ?");
    for (const OldRow &row : rows) {
        Rule rule;
        try {
            rule = Rule::parse(row.value, row.id);
        } catch (const std::exception &) {
            // A line that cannot be parsed becomes a default Rule under its old id, so the row
            // stays and links naming it still find it.
            rule = Rule();
            rule.id = row.id;
        }
        update.reset();
        bindAll(update, {qName(rule.ruleAction), sqlValue(rule.content), sqlValue(rule.ruleTarget),
                         sqlValue(rule.ruleProvider), sqlValue(rule.subRule),
                         DbValue::fromBool(rule.noResolve), DbValue::fromBool(rule.src), row.id});
        update.exec();
    }
    // The old text must stay until the loop has converted the rows; the index needs rule_target to
    // exist.
    db.exec("ALTER TABLE rules DROP COLUMN value");
    db.exec(Schema::idxRuleTarget().createStatement().toStdString());
}

void sanitizeLegacyRuleData(DbContext &context)
{
    SQLite::Database &db = context.db();
    if (tableExists(context, Schema::profileRuleLinksTable) &&
        columnExists(context, Schema::profileRuleLinksTable, QStringLiteral("scene"))) {
        // An unknown scene becomes NULL, the same as no scene; the links themselves stay.
        SQLite::Statement clear(db, "UPDATE profile_rule_mapping SET scene = NULL "
                                    "WHERE scene IS NOT NULL AND scene NOT IN (?, ?, ?)");
        bindAll(clear, {qName(RuleScene::added), qName(RuleScene::disabled), qName(RuleScene::custom)});
        clear.exec();
    }
    if (!tableExists(context, Schema::rulesTable) ||
        !columnExists(context, Schema::rulesTable, QStringLiteral("rule_action")))
        return;

    struct StoredRow
    {
        qint64 id;
        QString action;
        std::optional<QString> content, target, provider, subRule;
    };
    QList<StoredRow> rows;
    {
        SQLite::Statement select(
            db, "SELECT id, rule_action, content, rule_target, rule_provider, sub_rule FROM rules");
        while (select.executeStep()) {
            rows.append({RowRead::integer(select, 0, "id"),
                         RowRead::optionalText(select, 1).value_or(QString()),
                         RowRead::optionalText(select, 2), RowRead::optionalText(select, 3),
                         RowRead::optionalText(select, 4), RowRead::optionalText(select, 5)});
        }
    }
    SQLite::Statement update(
        db, "UPDATE rules SET rule_action = ?, content = ?, rule_target = ?, rule_provider = ?, "
            "sub_rule = ? WHERE id = ?");
    for (const StoredRow &row : rows) {
        const StoredRuleAction parsed = parseStoredRuleAction(row.action);
        const bool isSubRule = parsed.action == RuleAction::SUB_RULE;
        // A filled column wins over the part parsed from the action text.
        const std::optional<QString> content = nonEmpty(row.content) ? row.content : parsed.content;
        std::optional<QString> target;
        if (nonEmpty(row.target))
            target = row.target;
        else if (!isSubRule)
            target = parsed.target;
        // For SUB_RULE the parsed target belongs in sub_rule: with both columns empty and a parsed
        // target "x", target ends as NULL and sub_rule as "x". For other actions sub_rule is left
        // alone.
        const std::optional<QString> subRule =
            (nonEmpty(row.subRule) || !isSubRule) ? row.subRule : parsed.target;
        const QString actionName = qName(parsed.action);
        // Only rows that differ are written; the provider is passed through unchanged and so needs
        // no comparison.
        if (row.action == actionName && row.content == content && row.target == target &&
            row.subRule == subRule)
            continue;
        update.reset();
        bindAll(update, {actionName, sqlValue(content), sqlValue(target), sqlValue(row.provider),
                         sqlValue(subRule), row.id});
        update.exec();
    }
}

} // namespace SchemaMigration
