/*
 * Opens database files of different schema versions and checks what the opening does to them, then
 * checks restoring recovered data and deleting the files. The upgrade tests write an old file
 * through a raw SQLite connection, stamp its user_version, and let openedFromVersion() open and
 * convert it. The outcome is read back with raw queries, so a fault in the DAOs cannot hide a
 * wrong stored value. The old file has to be written before the Database opens it. The cleaning
 * flag lives in the fixture's memory and outlasts reopen(), as a stored setting would outlast a
 * restart.
 */
#include "database/legacy_data_restorer.h"
#include "database/profile_rule_link.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "db_fixture.h"
#include "models/clash_config_rule.h"
#include "models/common.h"
#include "models/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace dbtest;

namespace {

// Tables as the program wrote them before proxy groups and split rule columns existed.
const char *const kVersionOneSchema = R"(
CREATE TABLE "profiles" ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, "current_group_name" TEXT NULL,
  "url" TEXT NOT NULL, "last_update_date" INTEGER NULL, "overwrite_type" TEXT NOT NULL, "script_id" INTEGER NULL,
  "auto_update_duration_millis" INTEGER NOT NULL, "subscription_info" TEXT NULL,
  "auto_update" INTEGER NOT NULL CHECK ("auto_update" IN (0, 1)), "selected_map" TEXT NOT NULL,
  "unfold_set" TEXT NOT NULL, "order" INTEGER NULL, PRIMARY KEY ("id"));
CREATE TABLE "scripts" ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, "last_update_time" INTEGER NOT NULL,
  PRIMARY KEY ("id"));
CREATE TABLE "profile_rule_mapping" ("id" TEXT NOT NULL, "profile_id" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE,
  "rule_id" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, "scene" TEXT NULL, "order" TEXT NULL,
  PRIMARY KEY ("id"));
)";

// Kept apart from the other version-one tables so that a test can build a file with no rules
// table.
const char *const kVersionOneRules =
    R"(CREATE TABLE "rules" ("id" INTEGER NOT NULL, "value" TEXT, PRIMARY KEY ("id"));)";

// The tables of the current schema, without the indexes a version-2 file may lack.
const char *const kVersionTwoRules = R"(
CREATE TABLE "rules" ("id" INTEGER NOT NULL, "rule_action" TEXT NOT NULL, "content" TEXT NULL,
  "rule_target" TEXT NULL, "rule_provider" TEXT NULL, "sub_rule" TEXT NULL,
  "no_resolve" INTEGER NOT NULL DEFAULT 0 CHECK ("no_resolve" IN (0, 1)),
  "src" INTEGER NOT NULL DEFAULT 0 CHECK ("src" IN (0, 1)), PRIMARY KEY ("id"));
CREATE TABLE "proxy_groups" ("id" INTEGER NOT NULL, "profile_id" INTEGER NULL, "name" TEXT NOT NULL,
  "type" TEXT NOT NULL, "proxies" TEXT NULL, "use" TEXT NULL, "url" TEXT NULL, "interval" INTEGER NULL,
  "timeout" INTEGER NULL, "max_failed_times" INTEGER NULL, "lazy" INTEGER NULL, "disable_u_d_p" INTEGER NULL,
  "filter" TEXT NULL, "exclude_filter" TEXT NULL, "exclude_type" TEXT NULL, "expected_status" TEXT NULL,
  "include_all" INTEGER NULL, "include_all_proxies" INTEGER NULL, "include_all_providers" INTEGER NULL,
  "hidden" INTEGER NULL, "icon" TEXT NULL, "order" TEXT NULL, PRIMARY KEY ("id"));
CREATE TABLE "icon_records" ("url" TEXT NOT NULL, "last_accessed" INTEGER NOT NULL, PRIMARY KEY ("url"));
)";

// One stored rule with its columns as text, which keeps SQL NULL ("NULL") distinct from an empty
// string ("").
struct RuleRow
{
    std::string id, action, content, target, provider, subRule, noResolve, src;
    bool operator==(const RuleRow &) const = default;
};

// Lets GoogleTest print the differing rows when a comparison fails, instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const RuleRow &row)
{
    return out << row.id << "|" << row.action << "|" << row.content << "|" << row.target << "|"
               << row.provider << "|" << row.subRule << "|" << row.noResolve << "|" << row.src;
}

class MigrationTest : public DbFixture
{
  protected:
    // Returns void because ASSERT_TRUE needs that. A failed assertion here ends this helper, not
    // the calling test.
    void makeFile(const std::string &sql, int version)
    {
        // SQLite creates a missing file but not a missing directory.
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        // The connection closes when the helper returns, so the Database later opens the file
        // without a second connection on it.
        auto connection = raw();
        connection->exec(sql);
        connection->exec("PRAGMA user_version = " + std::to_string(version));
    }

    std::vector<RuleRow> ruleRows() const
    {
        auto connection = raw();
        // The column order has to match the field order of RuleRow, since the values are assigned
        // by position. Sorting by id makes the result comparable with a fixed list.
        SQLite::Statement statement(*connection,
                                    "SELECT id, rule_action, content, rule_target, rule_provider, sub_rule, "
                                    "no_resolve, src FROM rules ORDER BY id");
        std::vector<RuleRow> rows;
        auto text = [&](int i) {
            return statement.getColumn(i).isNull() ? std::string("NULL") : statement.getColumn(i).getString();
        };
        while (statement.executeStep())
            rows.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)});
        return rows;
    }

    std::vector<std::string> columnsOf(const std::string &table) const
    {
        // Gives the names in table order, and an empty list for a table that does not exist. The
        // name is pasted into the SQL, so it must not contain a quote.
        return rawColumn("SELECT name FROM pragma_table_info('" + table + "')");
    }
    bool hasEntity(const std::string &name) const
    {
        // sqlite_master holds tables and indexes alike, so one check serves both.
        return rawValue("SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'") == "1";
    }
};

TEST_F(MigrationTest, VersionOneRuleLinesAreSplitIntoColumns)
{
    // The lines cover a plain rule, a trailing option, a lone word, an empty line, a provider, a
    // sub-rule whose condition contains a comma, and NULL. Profile 10 is not inserted; the mapping
    // rows still go in because SQLite does not enforce foreign keys by default.
    makeFile(std::string(kVersionOneSchema) + kVersionOneRules + R"(
INSERT INTO rules (id, value) VALUES (1, 'DOMAIN-SUFFIX,example.com,PROXY'), (2, 'IP-CIDR,10.0.0.0/8,DIRECT,no-resolve'),
  (3, 'single'), (4, ''), (5, 'RULE-SET,myset,REJECT,src'), (6, 'SUB-RULE,(NETWORK,tcp),sub1'), (7, NULL);
INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, "order") VALUES
  ('1', NULL, 1, NULL, 'a0'), ('2', NULL, 2, NULL, 'a1'), ('10_3_added', 10, 3, 'added', 'a0'),
  ('10_4_Bogus', 10, 4, 'Bogus', 'a1');
)",
             1);

    // The result is the version found in the file, not the one it ends up with, hence 1 here and 3
    // below. Waiting for it also means the raw reads that follow see the finished upgrade.
    EXPECT_EQ(run(db().openedFromVersion()), 1);
    EXPECT_EQ(userVersion(), 3);
    const std::vector<std::string> expectedColumns{
        "id", "rule_action", "content", "rule_target", "rule_provider", "sub_rule", "no_resolve", "src"};
    EXPECT_EQ(columnsOf("rules"), expectedColumns);
    EXPECT_TRUE(hasEntity("idx_rule_target"));
    EXPECT_TRUE(hasEntity("proxy_groups"));
    EXPECT_TRUE(hasEntity("icon_records"));
    // Only the index made by the rule conversion is added.
    EXPECT_FALSE(hasEntity("idx_profile_scene_order"));
    EXPECT_FALSE(hasEntity("last_accessed_url"));

    // Hyphens in the action become underscores and the other parts go to columns by kind.
    // 'RULE-SET,myset,REJECT,src' puts myset in rule_provider and sets src, while
    // 'SUB-RULE,(NETWORK,tcp),sub1' keeps the bracketed comma and puts sub1 in sub_rule. The
    // unknown word 'single' falls back to DOMAIN without a target, but an empty line gets DIRECT.
    const std::vector<RuleRow> expected{
        {"1", "DOMAIN_SUFFIX", "example.com", "PROXY", "NULL", "NULL", "0", "0"},
        {"2", "IP_CIDR", "10.0.0.0/8", "DIRECT", "NULL", "NULL", "1", "0"},
        {"3", "DOMAIN", "NULL", "NULL", "NULL", "NULL", "0", "0"},
        {"4", "DOMAIN", "NULL", "DIRECT", "NULL", "NULL", "0", "0"},
        {"5", "RULE_SET", "NULL", "REJECT", "myset", "NULL", "0", "1"},
        {"6", "SUB_RULE", "(NETWORK,tcp)", "NULL", "NULL", "sub1", "0", "0"},
        // A missing line reads as the empty one.
        {"7", "DOMAIN", "NULL", "DIRECT", "NULL", "NULL", "0", "0"},
    };
    EXPECT_EQ(ruleRows(), expected);

    // Unknown scenes are cleared without touching the key; known ones stay.
    EXPECT_EQ(rawValue("SELECT scene FROM profile_rule_mapping WHERE id = '10_4_Bogus'"), "NULL");
    EXPECT_EQ(rawValue("SELECT scene FROM profile_rule_mapping WHERE id = '10_3_added'"), "added");
    // Two renumberings, each reversing the scope: the global rules keep their order.
    const QList<Rule> global = run(db().rulesDao().queryGlobalRules());
    // Stops the test here if the size is wrong, because the next lines index into the list.
    ASSERT_EQ(global.size(), 2);
    EXPECT_EQ(global[0].id, 1);
    EXPECT_EQ(global[1].id, 2);
    // Upgrading also records the one-time cleaning as done.
    EXPECT_EQ(m_flag->value, std::optional<bool>(true));
}

TEST_F(MigrationTest, VersionOneWithoutRulesTableGetsTheTableWithoutItsIndex)
{
    // With no rule lines to convert, the conversion that makes idx_rule_target has nothing to run
    // on, yet the table itself must still appear with its eight current columns.
    makeFile(kVersionOneSchema, 1);
    run(db().openedFromVersion());
    EXPECT_EQ(userVersion(), 3);
    EXPECT_EQ(columnsOf("rules").size(), 8u);
    EXPECT_FALSE(hasEntity("idx_rule_target"));
}

TEST_F(MigrationTest, AFailedUpgradeLeavesTheOldFileAsItWas)
{
    // A row the upgrade cannot rewrite stops it part-way.
    makeFile(std::string(kVersionOneSchema) + kVersionOneRules +
                 "INSERT INTO rules (id, value) VALUES (1, 'DOMAIN,a.com,DIRECT'), (2, 'MATCH,DIRECT');"
                 "CREATE TRIGGER refuse BEFORE UPDATE ON rules WHEN OLD.id = 2 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
             1);
    // Both calls must throw: the second shows that a failed opening does not leave a half-upgraded
    // database in use for later queries.
    EXPECT_THROW(run(db().profilesDao().all()), std::exception);
    EXPECT_THROW(run(db().rulesDao().queryGlobalRules()), std::exception);
    // A failed upgrade must not be recorded as a finished cleaning.
    EXPECT_FALSE(m_flag->value.has_value());
    // Drops the failed Database, so the db() call further down makes a new one and tries the
    // upgrade afresh.
    reopen();

    EXPECT_EQ(userVersion(), 1);
    // The old two columns show that the schema changes were undone along with the row changes.
    EXPECT_EQ(columnsOf("rules"), (std::vector<std::string>{"id", "value"}));
    EXPECT_FALSE(hasEntity("proxy_groups"));
    EXPECT_EQ(rawValue("SELECT value FROM rules WHERE id = 1"), "DOMAIN,a.com,DIRECT");

    // Once the file is mended, the next start upgrades.
    rawExec("DROP TRIGGER refuse");
    // Still 1, since the failed attempt left the version number untouched.
    EXPECT_EQ(run(db().openedFromVersion()), 1);
    EXPECT_EQ(userVersion(), 3);
    EXPECT_EQ(ruleRows().size(), 2u);
}

TEST_F(MigrationTest, VersionTwoIsCleanedAndRenumbered)
{
    // Version two already has the split columns, but some rows hold a whole line in rule_action.
    // Rule 2 has empty strings and a provider already set, rule 3 has a target name where the
    // action belongs, and rule 5 has both a full line and filled columns.
    makeFile(std::string(kVersionOneSchema) + kVersionTwoRules + R"(
INSERT INTO rules (id, rule_action, content, rule_target, rule_provider, sub_rule) VALUES
  (1, 'DOMAIN-SUFFIX,example.com,PROXY', NULL, NULL, NULL, NULL),
  (2, 'SUB-RULE,(NETWORK,udp),blocked', NULL, '', 'prov', ''),
  (3, 'direct', 'x.com', NULL, NULL, NULL),
  (4, 'GEOIP', 'CN', 'DIRECT', NULL, NULL),
  (5, 'DOMAIN-SUFFIX,other.com,PROXY', 'kept.com', 'KEPT', NULL, NULL);
INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, "order") VALUES
  ('1', NULL, 1, NULL, 'a0'), ('2', NULL, 2, NULL, 'a1'), ('3', NULL, 3, NULL, 'a2'),
  ('7_4_custom', 7, 4, 'custom', 'a0'), ('7_5_CUSTOM', 7, 5, 'CUSTOM', 'a1');
)",
             2);

    EXPECT_EQ(run(db().openedFromVersion()), 2);
    EXPECT_EQ(userVersion(), 3);
    // Parts of a line fill just the columns that are NULL or empty: rule 2 gains 'blocked' but
    // keeps 'prov', and rule 5 takes its action from the line but keeps 'kept.com' and 'KEPT'. The
    // empty target of rule 2 becomes NULL. In rule 3 'direct' moves to the target as DIRECT and
    // the action becomes DOMAIN.
    const std::vector<RuleRow> expected{
        {"1", "DOMAIN_SUFFIX", "example.com", "PROXY", "NULL", "NULL", "0", "0"},
        {"2", "SUB_RULE", "(NETWORK,udp)", "NULL", "prov", "blocked", "0", "0"},
        {"3", "DOMAIN", "x.com", "DIRECT", "NULL", "NULL", "0", "0"},
        {"4", "GEOIP", "CN", "DIRECT", "NULL", "NULL", "0", "0"},
        {"5", "DOMAIN_SUFFIX", "kept.com", "KEPT", "NULL", "NULL", "0", "0"},
    };
    EXPECT_EQ(ruleRows(), expected);
    // Scene names are case-sensitive, so 'CUSTOM' is unknown. A lost row would read "<no row>", so
    // "NULL" also proves that the row kept its key.
    EXPECT_EQ(rawValue("SELECT scene FROM profile_rule_mapping WHERE id = '7_5_CUSTOM'"), "NULL");
    // One renumbering: the global rules, stored as 1, 2, 3, now run the other way.
    const QList<Rule> global = run(db().rulesDao().queryGlobalRules());
    // A version-one file passes through two renumberings and comes out in its old order; this one
    // passes through a single one, so 1, 2, 3 becomes 3, 2, 1.
    ASSERT_EQ(global.size(), 3);
    EXPECT_EQ(global[0].id, 3);
    EXPECT_EQ(global[1].id, 2);
    EXPECT_EQ(global[2].id, 1);
    EXPECT_FALSE(hasEntity("idx_profile_scene_order"));
}

TEST_F(MigrationTest, ANewerVersionIsTakenAsItIsAndMarkedThree)
{
    makeFile(std::string(kVersionOneSchema) + kVersionTwoRules + R"(
INSERT INTO rules (id, rule_action) VALUES (1, 'DOMAIN');
INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, "order") VALUES ('1', NULL, 1, NULL, 'a5');
CREATE TABLE "later_feature" ("id" INTEGER NOT NULL, PRIMARY KEY ("id"));
)",
             4);
    // The caller learns the original 4 although the file is then marked 3, so a later opening
    // would find 3.
    EXPECT_EQ(run(db().openedFromVersion()), 4);
    EXPECT_EQ(userVersion(), 3);
    // An untouched 'a5' shows that the renumbering did not run.
    EXPECT_EQ(rawValue("SELECT \"order\" FROM profile_rule_mapping"), "a5");
    EXPECT_TRUE(hasEntity("later_feature"));
}

TEST_F(MigrationTest, TheOneTimeCleaningRunsOnlyUntilRecorded)
{
    // A target name in the action column is what the cleaning repairs, so this row tells whether
    // it ran.
    const std::string dirty = "INSERT INTO rules (id, rule_action) VALUES (1, 'reject');";
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded);
        // Releases the previous pass's connection before its tables are dropped.
        reopen();
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        // makeFile uses plain CREATE TABLE, which would fail on the tables left by the first pass.
        rawExec("DROP TABLE IF EXISTS rules; DROP TABLE IF EXISTS profiles; DROP TABLE IF EXISTS scripts; "
                "DROP TABLE IF EXISTS profile_rule_mapping; DROP TABLE IF EXISTS proxy_groups; "
                "DROP TABLE IF EXISTS icon_records;");
        // Version 3 is current, so no upgrade step runs and the flag alone decides about the
        // cleaning.
        makeFile(std::string(kVersionOneSchema) + kVersionTwoRules + dirty, 3);
        m_flag->value = recorded ? std::optional<bool>(true) : std::nullopt;
        // The store is shared by both passes, so its counter has to start again from zero.
        m_flag->sets = 0;
        EXPECT_EQ(run(db().openedFromVersion()), 3);
        // With the flag set, 'reject' stays as it is. Without it, the word moves to the target as
        // REJECT and the action becomes DOMAIN.
        EXPECT_EQ(rawValue("SELECT rule_action || '/' || ifnull(rule_target, 'NULL') FROM rules"),
                  recorded ? "reject/NULL" : "DOMAIN/REJECT");
        EXPECT_EQ(m_flag->sets, recorded ? 0 : 1);
    }
}

TEST_F(MigrationTest, RestoreWritesTheRecoveredDataInOneTransaction)
{
    Profile kept;
    kept.id = 50;
    kept.label = QStringLiteral("kept");
    // Opens the database and so creates the tables that the raw inserts below rely on.
    run(db().profilesDao().setAll({kept}));
    Rule oldRule;
    oldRule.id = 60;
    run(db().rulesDao().put(oldRule));
    rawExec("INSERT INTO scripts (id, label, last_update_time) VALUES (70, 'old', 0);"
            "INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (80, 50, 'old', 'select');");

    Profile profile;
    profile.id = 1;
    profile.label = QStringLiteral("restored");
    profile.order = 4;
    Script script;
    script.id = 2;
    script.label = QStringLiteral("s");
    script.lastUpdateTime = QDateTime::fromSecsSinceEpoch(1000);
    Rule a;
    a.id = 3;
    a.content = QStringLiteral("a.com");
    Rule b;
    b.id = 4;
    b.content = QStringLiteral("b.com");
    // The order keys given here, 'zz' or none, must not matter: the position in the list decides.
    const QList<ProfileRuleLink> links{
        {.profileId = std::nullopt, .ruleId = 4, .scene = std::nullopt, .order = QStringLiteral("zz")},
        {.profileId = 1, .ruleId = 3, .scene = RuleScene::added, .order = std::nullopt},
        {.profileId = std::nullopt, .ruleId = 3, .scene = std::nullopt, .order = std::nullopt},
    };
    run(db().restore({profile}, {script}, {a, b}, links, {}));

    // Profiles are merged, so the old one stays beside the new. Profile 1 keeps its own order 4.
    EXPECT_EQ(rawColumn("SELECT id || ':' || ifnull(\"order\", 'NULL') FROM profiles ORDER BY id"),
              (std::vector<std::string>{"1:4", "50:0"}));
    // Scripts and rules are replaced instead: 70 and 60 are gone.
    EXPECT_EQ(rawColumn("SELECT id FROM scripts"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(rawColumn("SELECT id FROM rules ORDER BY id"), (std::vector<std::string>{"3", "4"}));
    // A global link's key is the rule id alone, and a profile link's key joins profile, rule and
    // scene. Fresh order keys a0, a1, a2 follow the list, so 'zz' became a0.
    EXPECT_EQ(rawColumn("SELECT id || '=' || \"order\" FROM profile_rule_mapping ORDER BY \"order\""),
              (std::vector<std::string>{"4=a0", "1_3_added=a1", "3=a2"}));
    // The old groups are removed even though the restored list of groups is empty.
    EXPECT_EQ(rawValue("SELECT count(*) FROM proxy_groups"), "0");

    // When one statement fails, nothing of the batch is written.
    rawExec("DROP TABLE proxy_groups");
    Profile another;
    another.id = 9;
    // The missing table makes a statement of the batch fail, and the error has to reach the
    // caller.
    EXPECT_THROW(run(db().restore({another}, {}, {}, {}, {})), std::exception);
    EXPECT_EQ(rawValue("SELECT count(*) FROM profiles WHERE id = 9"), "0");
    EXPECT_EQ(rawValue("SELECT count(*) FROM scripts"), "1");
}

TEST_F(MigrationTest, RestoreWithNothingButProxyGroupsWritesNothing)
{
    run(db().openedFromVersion());
    rawExec("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (80, 50, 'old', 'select');");
    ProxyGroup group;
    group.id = 1;
    group.name = QStringLiteral("new");
    // With the other four lists empty the call changes nothing: group 1 is not added and group 80
    // is not cleared.
    run(db().restore({}, {}, {}, {}, {group}));
    EXPECT_EQ(rawColumn("SELECT id FROM proxy_groups"), (std::vector<std::string>{"80"}));
}

} // namespace

namespace {

TEST_F(MigrationTest, LegacyRestorerWritesThroughTheDatabaseAndReportsFailures)
{
    DatabaseLegacyRestorer restorer(db());
    MigrationData data;
    Profile profile;
    profile.id = 7;
    profile.label = QStringLiteral("old");
    data.profiles = {profile};
    run(restorer.restore(data));
    EXPECT_EQ(rawColumn("SELECT label FROM profiles"), (std::vector<std::string>{"old"}));

    rawExec("DROP TABLE scripts");
    // A new id tells this attempt apart from the profile stored by the first one.
    data.profiles.front().id = 8;
    EXPECT_THROW(run(restorer.restore(data)), std::exception);
    EXPECT_EQ(rawValue("SELECT count(*) FROM profiles WHERE id = 8"), "0");
}

TEST_F(MigrationTest, ClearingRemovesTheLogAndIndexFilesToo)
{
    // Leave a write-ahead log behind: a second connection keeps the log from being folded back.
    run(db().openedFromVersion());
    // SQLite folds the log back and deletes it when the last connection closes, so this one must
    // stay open across close().
    auto holder = raw();
    holder->exec("PRAGMA journal_mode=WAL; INSERT INTO scripts (id, label, last_update_time) VALUES (1, 'x', 0)");
    run(db().close());
    holder.reset();
    // Append mode creates a missing file and leaves the content of an existing one alone.
    QFile(dbPath() + QStringLiteral("-wal")).open(QIODevice::Append); // present even if folded back
    QFile(dbPath() + QStringLiteral("-shm")).open(QIODevice::Append);

    EXPECT_TRUE(removeDatabaseFiles(dbPath()));
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(dbPath() + QString::fromLatin1(suffix))) << suffix;

    // The next opening starts from nothing, not from a replayed log.
    reopen();
    // A newly created file has user_version 0, which shows that the old one was really gone.
    EXPECT_EQ(run(db().openedFromVersion()), 0);
    EXPECT_EQ(rawValue("SELECT count(*) FROM scripts"), "0");
}

} // namespace
