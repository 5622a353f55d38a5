/*
 * Pins down the database file itself: the tables and indexes a fresh file holds, the form in which
 * values are stored, and what happens with bad input, a damaged file, a failing path or a closed
 * database. The schema is spelled out by hand in two tables and compared with what the engine
 * reports, so a change to the schema code shows up here as a difference. Other tests write through
 * the DAOs and look at the stored text with raw SQL, or write raw rows and read them through the
 * DAOs, which checks each direction on its own. The last tests cover the text parsers without a
 * database.
 */
#include "database/converters.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/schema.h"
#include "database/table_ops.h"
#include "db_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace dbtest;

namespace {

// One expected column. Rows of the same table are compared by position, so their sequence in
// kColumns must match the order in which the columns are declared.
struct ExpectedColumn
{
    const char *table;
    const char *name;
    const char *type;
    bool notNull;
    const char *defaultValue; // as PRAGMA table_info reports it; "NULL" for none
    bool primaryKey;
    bool boolean;           // carries CHECK ("name" IN (0, 1))
    const char *references; // the referenced table, or nullptr
};

// Every column of every table, in table order.
const ExpectedColumn kColumns[] = {
    {"profiles", "id", "INTEGER", true, "NULL", true, false, nullptr},
    {"profiles", "label", "TEXT", true, "NULL", false, false, nullptr},
    {"profiles", "current_group_name", "TEXT", false, "NULL", false, false, nullptr},
    {"profiles", "url", "TEXT", true, "NULL", false, false, nullptr},
    {"profiles", "last_update_date", "INTEGER", false, "NULL", false, false, nullptr},
    {"profiles", "overwrite_type", "TEXT", true, "NULL", false, false, nullptr},
    {"profiles", "script_id", "INTEGER", false, "NULL", false, false, nullptr},
    {"profiles", "auto_update_duration_millis", "INTEGER", true, "NULL", false, false, nullptr},
    {"profiles", "subscription_info", "TEXT", false, "NULL", false, false, nullptr},
    {"profiles", "auto_update", "INTEGER", true, "NULL", false, true, nullptr},
    {"profiles", "selected_map", "TEXT", true, "NULL", false, false, nullptr},
    {"profiles", "unfold_set", "TEXT", true, "NULL", false, false, nullptr},
    {"profiles", "order", "INTEGER", false, "NULL", false, false, nullptr},
    {"scripts", "id", "INTEGER", true, "NULL", true, false, nullptr},
    {"scripts", "label", "TEXT", true, "NULL", false, false, nullptr},
    {"scripts", "last_update_time", "INTEGER", true, "NULL", false, false, nullptr},
    {"rules", "id", "INTEGER", true, "NULL", true, false, nullptr},
    {"rules", "rule_action", "TEXT", true, "NULL", false, false, nullptr},
    {"rules", "content", "TEXT", false, "NULL", false, false, nullptr},
    {"rules", "rule_target", "TEXT", false, "NULL", false, false, nullptr},
    {"rules", "rule_provider", "TEXT", false, "NULL", false, false, nullptr},
    {"rules", "sub_rule", "TEXT", false, "NULL", false, false, nullptr},
    {"rules", "no_resolve", "INTEGER", true, "0", false, true, nullptr},
    {"rules", "src", "INTEGER", true, "0", false, true, nullptr},
    {"profile_rule_mapping", "id", "TEXT", true, "NULL", true, false, nullptr},
    {"profile_rule_mapping", "profile_id", "INTEGER", false, "NULL", false, false, "profiles"},
    {"profile_rule_mapping", "rule_id", "INTEGER", true, "NULL", false, false, "rules"},
    {"profile_rule_mapping", "scene", "TEXT", false, "NULL", false, false, nullptr},
    {"profile_rule_mapping", "order", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "id", "INTEGER", true, "NULL", true, false, nullptr},
    {"proxy_groups", "profile_id", "INTEGER", false, "NULL", false, false, "profiles"},
    {"proxy_groups", "name", "TEXT", true, "NULL", false, false, nullptr},
    {"proxy_groups", "type", "TEXT", true, "NULL", false, false, nullptr},
    {"proxy_groups", "proxies", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "use", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "url", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "interval", "INTEGER", false, "NULL", false, false, nullptr},
    {"proxy_groups", "timeout", "INTEGER", false, "NULL", false, false, nullptr},
    {"proxy_groups", "max_failed_times", "INTEGER", false, "NULL", false, false, nullptr},
    {"proxy_groups", "lazy", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "disable_u_d_p", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "filter", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "exclude_filter", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "exclude_type", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "expected_status", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "include_all", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "include_all_proxies", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "include_all_providers", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "hidden", "INTEGER", false, "NULL", false, true, nullptr},
    {"proxy_groups", "icon", "TEXT", false, "NULL", false, false, nullptr},
    {"proxy_groups", "order", "TEXT", false, "NULL", false, false, nullptr},
    {"icon_records", "url", "TEXT", true, "NULL", true, false, nullptr},
    {"icon_records", "last_accessed", "INTEGER", true, "NULL", false, false, nullptr},
};

// One expected index. The sequence of `columns` counts, since it decides which lookups and sorts
// the index can serve.
struct ExpectedIndex
{
    const char *name;
    const char *table;
    std::vector<std::string> columns;
};

const ExpectedIndex kIndexes[] = {
    {"idx_rule_target", "rules", {"rule_target"}},
    {"idx_profile_scene_order", "profile_rule_mapping", {"profile_id", "scene", "order"}},
    {"idx_profile_name_order", "proxy_groups", {"profile_id", "name", "order"}},
    {"last_accessed_url", "icon_records", {"last_accessed", "url"}},
};

class SchemaTest : public DbFixture
{
};

TEST_F(SchemaTest, FreshFileHoldsExactlyTheSchemaOfVersionThree)
{
    // Nothing exists on disk until the first operation opens the database, not even the directory.
    EXPECT_FALSE(QFileInfo::exists(dataDir()));
    // Version 0 means that the file had no schema yet when it was opened.
    EXPECT_EQ(run(db().openedFromVersion()), 0);

    EXPECT_EQ(userVersion(), 3);
    // The cleaning ran over the empty tables and was recorded.
    EXPECT_EQ(m_flag->value, std::optional<bool>(true));

    auto connection = raw();
    // Entities: every table and index, nothing else (the engine's own sqlite_ entries aside).
    std::map<std::string, std::string> entities;
    // Rows enter sqlite_master as objects are created, so sorting by rowid yields the creation
    // order.
    SQLite::Statement master(*connection, "SELECT type, name, tbl_name FROM sqlite_master "
                                          "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
    std::vector<std::string> creationOrder;
    while (master.executeStep()) {
        // The name maps to its kind and owning table, for example "table:rules" or "index:rules".
        entities[master.getColumn(1).getString()] =
            master.getColumn(0).getString() + ":" + master.getColumn(2).getString();
        creationOrder.push_back(master.getColumn(1).getString());
    }
    // The tables come first because an index can be created only on a table that exists. Comparing
    // the whole list also rules out extra objects.
    const std::vector<std::string> expectedOrder{"profiles",
                                                 "scripts",
                                                 "rules",
                                                 "profile_rule_mapping",
                                                 "proxy_groups",
                                                 "icon_records",
                                                 "idx_rule_target",
                                                 "idx_profile_scene_order",
                                                 "idx_profile_name_order",
                                                 "last_accessed_url"};
    EXPECT_EQ(creationOrder, expectedOrder);
    // A name that is not in the map yields an empty string, so an absent index fails the
    // comparison instead of stopping the test.
    for (const ExpectedIndex &index : kIndexes)
        EXPECT_EQ(entities[index.name], std::string("index:") + index.table);

    // Columns, table by table, in order.
    std::map<std::string, std::vector<const ExpectedColumn *>> byTable;
    // The pointers stay valid because kColumns lives for the whole run. Appending in array order
    // keeps the column order within each table.
    for (const ExpectedColumn &column : kColumns)
        byTable[column.table].push_back(&column);
    ASSERT_EQ(byTable.size(), 6u);
    for (const auto &[table, columns] : byTable) {
        SCOPED_TRACE(table);
        EXPECT_EQ(entities[table], "table:" + table);
        SQLite::Statement info(*connection,
                               "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        info.bind(1, table);
        std::size_t i = 0;
        while (info.executeStep()) {
            // Stops before indexing past the expected columns if the table has more of them; the
            // comparison after the loop catches a table that has fewer.
            ASSERT_LT(i, columns.size());
            const ExpectedColumn &expected = *columns[i++];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(info.getColumn(0).getString(), expected.name);
            EXPECT_EQ(info.getColumn(1).getString(), expected.type);
            EXPECT_EQ(info.getColumn(2).getInt() == 1, expected.notNull);
            // The engine reports an absent default as SQL NULL and a present one as its text, so
            // no_resolve and src report "0". The absent case is mapped to the word used in
            // kColumns.
            EXPECT_EQ(info.getColumn(3).isNull() ? std::string("NULL") : info.getColumn(3).getString(),
                      expected.defaultValue);
            // pk is the column's position within the primary key, counted from 1, and 0 for a
            // column outside it.
            EXPECT_EQ(info.getColumn(4).getInt() == 1, expected.primaryKey);
        }
        EXPECT_EQ(i, columns.size());

        // Boolean columns carry their CHECK; references are declared as written.
        SQLite::Statement sql(*connection, "SELECT sql FROM sqlite_master WHERE name = ?");
        sql.bind(1, table);
        ASSERT_TRUE(sql.executeStep());
        const std::string createText = sql.getColumn(0).getString();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(createText.rfind("CREATE TABLE", 0), 0u);
        // The absent options are pinned as well. A table WITHOUT ROWID, for instance, could not
        // hand out an id when a row comes without one, which the scripts insert in a later test
        // depends on.
        EXPECT_EQ(createText.find("WITHOUT ROWID"), std::string::npos);
        EXPECT_EQ(createText.find("STRICT"), std::string::npos);
        EXPECT_EQ(createText.find("UNIQUE"), std::string::npos);
        std::map<std::string, std::string> references;
        SQLite::Statement keys(*connection,
                               "SELECT \"from\", \"table\", on_delete FROM pragma_foreign_key_list(?)");
        keys.bind(1, table);
        while (keys.executeStep()) {
            references[keys.getColumn(0).getString()] = keys.getColumn(1).getString();
            // The cascade is part of the declaration; what a delete does to the referring rows is
            // checked separately below.
            EXPECT_EQ(keys.getColumn(2).getString(), "CASCADE");
        }
        for (const ExpectedColumn *column : columns) {
            const std::string check = std::string("CHECK (\"") + column->name + "\" IN (0, 1))";
            // Compared in both directions: a boolean column must carry its CHECK, and a column not
            // marked as boolean must not.
            EXPECT_EQ(createText.find(check) != std::string::npos, column->boolean) << column->name;
            // For a column without a reference the map is asked with count, since operator[] would
            // add an entry.
            if (column->references != nullptr)
                EXPECT_EQ(references[column->name], column->references) << column->name;
            else
                EXPECT_EQ(references.count(column->name), 0u) << column->name;
        }
    }

    for (const ExpectedIndex &index : kIndexes) {
        SCOPED_TRACE(index.name);
        // seqno is the position of a column in the index, so the result can be compared with the
        // expected sequence directly.
        SQLite::Statement info(*connection, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        info.bind(1, index.name);
        std::vector<std::string> columns;
        while (info.executeStep())
            columns.push_back(info.getColumn(0).getString());
        EXPECT_EQ(columns, index.columns);
        // Uniqueness is reported in the list of a table's indexes, not with the index's own
        // columns, hence the second query.
        SQLite::Statement unique(*connection, "SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?");
        unique.bind(1, index.table);
        unique.bind(2, index.name);
        ASSERT_TRUE(unique.executeStep());
        EXPECT_EQ(unique.getColumn(0).getInt(), 0);
    }

    // Private to the user: the directory 0700, the file 0600.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dataDir()).constData(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(dbPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SchemaTest, InsertCheckRefusesMissingRequiredColumnsAndWritesNothing)
{
    struct Case
    {
        const TableDef *table;
        ColumnSet values;
        QStringList problems;
    };
    // A column left out is "required", while one given as monostate, the SQL null, "must not be
    // null". The proxy group lacks two columns and both are reported, so the check goes on after
    // the first problem. Nullable columns and an absent id raise no complaint.
    const Case cases[] = {
        {&Schema::profiles(),
         {{"id", qint64(1)},
          {"url", QString()},
          {"auto_update_duration_millis", qint64(0)},
          {"auto_update", qint64(1)},
          {"overwrite_type", QStringLiteral("standard")},
          {"selected_map", QStringLiteral("{}")},
          {"unfold_set", QStringLiteral("[]")}},
         {QStringLiteral("label: is required")}},
        {&Schema::profileRuleLinks(),
         {{"id", QStringLiteral("5")}},
         {QStringLiteral("rule_id: is required")}},
        {&Schema::scripts(),
         {{"id", qint64(2)}, {"label", std::monostate{}}, {"last_update_time", qint64(0)}},
         {QStringLiteral("label: must not be null")}},
        {&Schema::proxyGroups(),
         {{"id", qint64(3)}},
         {QStringLiteral("name: is required"), QStringLiteral("type: is required")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.table->name.toStdString());
        try {
            // The failure surfaces when the operation's result is taken, so both the put and the
            // wait for it belong inside the try block.
            run(TableInfoExt::put(db(), *testCase.table, testCase.values));
            ADD_FAILURE() << "the write was accepted";
        } catch (const InvalidDataError &error) {
            EXPECT_EQ(error.problems(), testCase.problems);
        }
        EXPECT_EQ(rawValue("SELECT count(*) FROM \"" + testCase.table->name.toStdString() + "\""), "0");
    }

    // A row without its id is fine: the engine gives the next row id.
    const qint64 rowId = run(TableInfoExt::put(
        db(), Schema::scripts(), {{"label", QStringLiteral("s")}, {"last_update_time", qint64(0)}}));
    EXPECT_EQ(rowId, 1);
}

TEST_F(SchemaTest, PuttingManySetsStoresWhatPuttingThemOneByOneWould)
{
    // Runs of one shape longer than a statement takes, a set of another shape between them and a key
    // written twice, the later value winning.
    QList<ColumnSet> sets;
    std::map<qint64, std::string> expected;
    // Appends a set and notes the label the table should end up with. Because the map overwrites,
    // a repeated id keeps its latest label. `reordered` names the same columns in another
    // sequence, which gives the set a different shape.
    const auto add = [&](qint64 id, const QString &label, bool reordered = false) {
        const ColumnValue idValue{QStringLiteral("id"), id};
        const ColumnValue labelValue{QStringLiteral("label"), label};
        const ColumnValue time{QStringLiteral("last_update_time"), qint64(0)};
        sets.append(reordered ? ColumnSet{labelValue, idValue, time} : ColumnSet{idValue, labelValue, time});
        expected[id] = label.toStdString();
    };
    // The list comes to 302 sets for 300 ids. Sets 5 and 7 are repeated, the first by the
    // reordered set in the middle and the second at the very end, so the expected labels are
    // "again" and "later".
    for (qint64 id = 1; id <= 150; ++id)
        add(id, QStringLiteral("s%1").arg(id));
    add(5, QStringLiteral("again"), true);
    for (qint64 id = 151; id <= 300; ++id)
        add(id, QStringLiteral("s%1").arg(id));
    add(7, QStringLiteral("later"));
    // The lambda holds its own copy of the sets, so it does not depend on the local list while the
    // write is carried out.
    run(db().write({Schema::scriptsTable}, [sets](DbContext &context) {
        TableInfoExt::putAllNow(context, Schema::scripts(), sets);
    }));
    std::vector<std::string> rows;
    // The map iterates by ascending id, matching the ORDER BY of the query below.
    for (const auto &[id, label] : expected)
        rows.push_back(std::to_string(id) + ":" + label);
    EXPECT_EQ(rawColumn("SELECT id || ':' || label FROM scripts ORDER BY id"), rows);

    // A set that fails the check anywhere in the list refuses the whole write.
    QList<ColumnSet> refused;
    // Of 200 sets only the 151st, id 1150, has a null label. The 150 good ones ahead of it must
    // not be stored either.
    for (qint64 id = 1000; id < 1200; ++id)
        refused.append({{QStringLiteral("id"), id},
                        {QStringLiteral("label"), id == 1150 ? SqlValue() : SqlValue(QStringLiteral("r"))},
                        {QStringLiteral("last_update_time"), qint64(0)}});
    try {
        run(db().write({Schema::scriptsTable}, [refused](DbContext &context) {
            TableInfoExt::putAllNow(context, Schema::scripts(), refused);
        }));
        ADD_FAILURE() << "the write was accepted";
    } catch (const InvalidDataError &error) {
        EXPECT_EQ(error.problems(), QStringList{QStringLiteral("label: must not be null")});
    }
    // The count is still 300, the rows of the accepted write.
    EXPECT_EQ(rawValue("SELECT count(*) FROM scripts"), std::to_string(expected.size()));
}

TEST_F(SchemaTest, StoredFormsOfConvertedColumns)
{
    Profile plain;
    plain.id = 1;
    plain.label = QStringLiteral("plain");
    // 1500 microseconds are stored as 1 millisecond. The second profile's -2500 becomes -2 and not
    // -3, so the fraction is cut off toward zero.
    plain.autoUpdateDuration = std::chrono::microseconds(1500);
    Profile full = plain;
    full.id = 2;
    full.label = QStringLiteral("full");
    full.subscriptionInfo = SubscriptionInfo{.upload = 1, .download = 2, .total = 3, .expire = 4};
    // Given as b, a but stored with a first: the map is written in key order. The unfold set below
    // is stored as z, a, in the sequence it was given.
    full.selectedMap = {{QStringLiteral("b"), QStringLiteral("y")},
                        {QStringLiteral("a"), QStringLiteral("x")}};
    full.unfoldSet = {QStringLiteral("z"), QStringLiteral("a")};
    // The column holds whole seconds. The 999 milliseconds are dropped, not rounded up, and
    // 1700000000 is stored.
    full.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000999);
    full.autoUpdateDuration = std::chrono::microseconds(-2500);
    run(db().profilesDao().setAll({plain, full}));

    Rule rule;
    rule.id = 7;
    rule.ruleAction = RuleAction::DOMAIN_SUFFIX;
    rule.content = QStringLiteral("example.com");
    rule.ruleTarget = QStringLiteral("DIRECT");
    run(db().rulesDao().put(rule));

    // Optional fields that stay unset, such as `use` and `lazy`, must be stored as SQL null and
    // not as an empty list or 0.
    ProxyGroup group;
    group.id = 9;
    group.profileId = 2;
    group.name = QStringLiteral("G");
    group.type = GroupType::URLTest;
    group.proxies = QList<QString>{QStringLiteral("p1")};
    Batch batch;
    ProxyGroupsDao::setAllWithBatch(batch, {group});
    run(db().commit(std::move(batch)));

    struct Case
    {
        std::string sql;
        std::string stored;
    };
    // The enum texts follow different conventions: a rule action is stored under its constant's
    // name, DOMAIN_SUFFIX, while a group type is stored as url-test. The expected "NULL" is how
    // the fixture's helper shows an SQL null.
    const Case cases[] = {
        {"SELECT selected_map FROM profiles WHERE id = 1", "{}"},
        {"SELECT unfold_set FROM profiles WHERE id = 1", "[]"},
        {"SELECT subscription_info FROM profiles WHERE id = 1", "NULL"},
        {"SELECT last_update_date FROM profiles WHERE id = 1", "NULL"},
        {"SELECT overwrite_type FROM profiles WHERE id = 1", "standard"},
        {"SELECT auto_update FROM profiles WHERE id = 1", "1"},
        {"SELECT auto_update_duration_millis FROM profiles WHERE id = 1", "1"},
        {"SELECT auto_update_duration_millis FROM profiles WHERE id = 2", "-2"},
        {"SELECT subscription_info FROM profiles WHERE id = 2",
         R"({"upload":1,"download":2,"total":3,"expire":4})"},
        {"SELECT selected_map FROM profiles WHERE id = 2", R"({"a":"x","b":"y"})"},
        {"SELECT unfold_set FROM profiles WHERE id = 2", R"(["z","a"])"},
        {"SELECT last_update_date FROM profiles WHERE id = 2", "1700000000"},
        {"SELECT rule_action FROM rules WHERE id = 7", "DOMAIN_SUFFIX"},
        {"SELECT no_resolve || src FROM rules WHERE id = 7", "00"},
        {"SELECT type FROM proxy_groups WHERE id = 9", "url-test"},
        {"SELECT proxies FROM proxy_groups WHERE id = 9", R"(["p1"])"},
        {"SELECT use FROM proxy_groups WHERE id = 9", "NULL"},
        {"SELECT lazy FROM proxy_groups WHERE id = 9", "NULL"},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(rawValue(testCase.sql), testCase.stored) << testCase.sql;

    // Read back: whole seconds in local time, the interval in whole milliseconds.
    const QList<Profile> profiles = run(db().profilesDao().all());
    ASSERT_EQ(profiles.size(), 2);
    // What is read back is the stored value, not the one written: 1500 microseconds return as
    // 1000. A caller that compares a profile before and after saving must allow for that.
    EXPECT_EQ(profiles[0].autoUpdateDuration, std::chrono::microseconds(1000));
    EXPECT_EQ(profiles[1].lastUpdateDate, QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(profiles[1].lastUpdateDate->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(profiles[1].selectedMap, full.selectedMap);
    EXPECT_EQ(profiles[1].unfoldSet.items(), full.unfoldSet.items());
    EXPECT_EQ(profiles[1].subscriptionInfo, full.subscriptionInfo);
}

TEST_F(SchemaTest, UnreadableStoredTextsReadLeniently)
{
    run(db().openedFromVersion());
    // The lower-case ip-cidr6 is not recognised and falls back to DOMAIN, just like the nonsense
    // text. IP-CIDR6 with its hyphens is read as IP_CIDR6.
    rawExec("INSERT INTO rules (id, rule_action, rule_target) VALUES (1, 'no such action', 'X'), "
            "(2, 'ip-cidr6', NULL), (3, 'IP-CIDR6', NULL)");
    rawExec("INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, \"order\") VALUES "
            "('1', NULL, 1, 'Added', 'a0'), ('2', NULL, 2, NULL, 'a1'), ('3', NULL, 3, NULL, 'a2')");
    const QList<RawProfileRuleLink> links =
        run(db().read([](DbContext &context) { return RulesDao::allLinksNow(context); }));
    ASSERT_EQ(links.size(), 3);
    // The unknown scene "Added" reads as no scene, the same as the two links that store none.
    for (const RawProfileRuleLink &link : links)
        EXPECT_EQ(link.scene, std::nullopt) << link.id.toStdString();
    const QList<Rule> rules = run(db().rulesDao().queryGlobalRules());
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0].ruleAction, RuleAction::DOMAIN);
    EXPECT_EQ(rules[1].ruleAction, RuleAction::DOMAIN);
    EXPECT_EQ(rules[2].ruleAction, RuleAction::IP_CIDR6);
}

TEST_F(SchemaTest, ReadingABrokenRowFailsTheQuery)
{
    run(db().openedFromVersion());
    const std::string columns =
        "INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
        "auto_update, selected_map, unfold_set) VALUES ";
    // One fault per row: an unknown overwrite type, an array where the map belongs, an object
    // where the list belongs, and a map value that is a number. Unlike an unknown rule action,
    // none of these has a fallback, so the read throws instead of returning altered data.
    const std::string rows[] = {
        columns + "(1, 'a', '', 'override', 0, 1, '{}', '[]')",
        columns + "(1, 'a', '', 'standard', 0, 1, '[1]', '[]')",
        columns + "(1, 'a', '', 'standard', 0, 1, '{}', '{\"x\":1}')",
        columns + "(1, 'a', '', 'standard', 0, 1, '{\"g\":2}', '[]')",
    };
    for (const std::string &row : rows) {
        // The rows all use id 1, so the previous one has to go first.
        rawExec("DELETE FROM profiles");
        rawExec(row);
        EXPECT_THROW(run(db().profilesDao().all()), RowReadError) << row;
    }
    rawExec("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (1, 5, 'g', 'no-type')");
    // An unknown group type is an error too. The query asks for profile 5, for which no profile
    // row is needed.
    EXPECT_THROW(run(db().proxyGroupsDao().query(5)), RowReadError);
}

TEST_F(SchemaTest, DeletingARowLeavesTheRowsThatReferToIt)
{
    Profile profile;
    profile.id = 1;
    run(db().profilesDao().setAll({profile}));
    Rule rule;
    rule.id = 5;
    rule.order = QStringLiteral("a0");
    // This put also creates the rule's global link. Together with the raw link to profile 1 that
    // makes the two links counted below.
    run(db().rulesDao().put(rule));
    rawExec("INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene) VALUES ('1_5_added', 1, 5, "
            "'added')");
    rawExec("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (3, 1, 'g', 'select')");

    // Profile 1 is referred to by a link and by a group, rule 5 by both links. The referring rows
    // stay although the tables declare ON DELETE CASCADE, so code that wants them gone has to
    // delete them itself.
    run(TableInfoExt::remove(db(), Schema::profiles(), SqlFilter::idEquals(qint64(1))));
    run(db().rulesDao().delAll({5}));
    EXPECT_EQ(rawValue("SELECT count(*) FROM profile_rule_mapping"), "2");
    EXPECT_EQ(rawValue("SELECT count(*) FROM proxy_groups"), "1");
    // A link without its rule takes no part in the queries.
    EXPECT_TRUE(run(db().rulesDao().queryGlobalRules()).isEmpty());
}

// Kept aside whole, and a fresh database made in its place.
TEST_F(SchemaTest, AFileThatIsNoDatabaseIsKeptAsideUntouched)
{
    // The database has not been opened yet, so the directory must be made by hand to hold the bad
    // file.
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    const QByteArray garbage(
        "this is not a database file, only text that happens to be long enough to matter\n");
    {
        // The inner block closes the file, and thereby flushes it, before the database looks at
        // it.
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage.repeated(100));
    }
    // The first read triggers the opening. It must succeed on the replacement, so the caller sees
    // an empty database and no error.
    EXPECT_TRUE(run(db().profilesDao().all()).isEmpty());
    EXPECT_TRUE(run(db().rulesDao().queryGlobalRules()).isEmpty());
    const QStringList kept =
        QDir(dataDir()).entryList({QStringLiteral("database.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile file(QDir(dataDir()).filePath(kept.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file set aside has to match byte for byte, so that its content can still be examined or
    // recovered.
    EXPECT_EQ(file.readAll(), garbage.repeated(100));
}

TEST_F(SchemaTest, AnUnknownPathFailsEveryOperation)
{
    // The path comes from a function, and constructing the object must not throw: the error
    // belongs to the operations, which is why this line stands outside the try block.
    Database broken([]() -> QString { throw std::runtime_error("no application-support directory"); },
                    memoryFlag(m_flag));
    // The second round shows that the failure lasts: a later operation reports the same error
    // again instead of hanging or working on an unopened database.
    for (int i = 0; i < 2; ++i) {
        try {
            run(broken.profilesDao().all());
            ADD_FAILURE() << "read succeeded";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "no application-support directory");
        }
    }
}

TEST_F(SchemaTest, CloseFinishesIssuedStatementsAndRefusesLaterOnes)
{
    Profile profile;
    profile.id = 4;
    // The write is issued but its result is not awaited before the database is closed. Closing has
    // to let it finish, and its result can still be collected afterwards.
    auto write = db().profilesDao().setAll({profile});
    run(db().close());
    run(std::move(write));
    EXPECT_EQ(rawValue("SELECT count(*) FROM profiles"), "1");
    // An operation issued after the close fails with its own error type, so callers can tell it
    // from a failed query.
    EXPECT_THROW(run(db().profilesDao().all()), DatabaseClosedError);
}

TEST(StoredRuleText, ActionTextsReadAsTheStoreExpects)
{
    struct Case
    {
        const char *text;
        StoredRuleAction expected;
    };
    // A bare word is first taken as an action, exactly as written apart from outer spaces, and
    // then as a target in either case. So "MATCH" is an action while "match" becomes the target
    // MATCH with the default action. With commas the first part is the action and the last the
    // target; the commas inside the brackets of SUB-RULE belong to the content. Text that fits
    // none of this, such as "one,", yields the default value.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"DOMAIN_SUFFIX", {RuleAction::DOMAIN_SUFFIX, {}, {}}},
        {" IP-CIDR6 ", {RuleAction::IP_CIDR6, {}, {}}},
        {"MATCH", {RuleAction::MATCH, {}, {}}},
        {"direct", {RuleAction::DOMAIN, {}, QStringLiteral("DIRECT")}},
        {"Reject", {RuleAction::DOMAIN, {}, QStringLiteral("REJECT")}},
        {"match", {RuleAction::DOMAIN, {}, QStringLiteral("MATCH")}},
        {"DOMAIN-SUFFIX,example.com,PROXY",
         {RuleAction::DOMAIN_SUFFIX, QStringLiteral("example.com"), QStringLiteral("PROXY")}},
        {"SUB-RULE,(NETWORK,tcp),sub",
         {RuleAction::SUB_RULE, QStringLiteral("(NETWORK,tcp)"), QStringLiteral("sub")}},
        {"one,", {}},
        {"domain_suffix", {}},
        {"whatever", {}},
    };
    for (const Case &testCase : cases) {
        const StoredRuleAction parsed = parseStoredRuleAction(QString::fromUtf8(testCase.text));
        EXPECT_EQ(parsed, testCase.expected) << testCase.text;
    }
}

TEST(StoredRuleText, SceneTextsMatchExactlyAfterTrimming)
{
    struct Case
    {
        std::optional<QString> text;
        std::optional<RuleScene> expected;
    };
    // Outer spaces are ignored but case is not. "global" is not a scene either: a link counts as
    // global when it has no profile.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("added"), RuleScene::added},
        {QStringLiteral(" disabled "), RuleScene::disabled},
        {QStringLiteral("custom"), RuleScene::custom},
        {QStringLiteral("Added"), std::nullopt},
        {QStringLiteral("global"), std::nullopt},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(parseStoredRuleScene(testCase.text), testCase.expected)
            << testCase.text.value_or("<none>").toStdString();
}

} // namespace
