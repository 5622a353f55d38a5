/*
 * Checks that script and proxy group records survive the trip between memory and the database.
 * Values go in through a store or a DAO batch and are compared with what raw SQL and DAO queries
 * read back. Changes made through the script store show in memory at once but reach its table
 * later, so that table is polled, whereas a committed batch is checked directly.
 */
#include "database/proxy_groups_dao.h"
#include "database/scripts_dao.h"
#include "database/scripts_store.h"
#include "db_fixture.h"

using namespace dbtest;

namespace {

// The time is derived from the id, so id 1 gives 1700000001 and two scripts with the same id
// differ only by label.
Script scriptWith(qint64 id, const char *label)
{
    Script script;
    script.id = id;
    script.label = QString::fromLatin1(label);
    script.lastUpdateTime = QDateTime::fromSecsSinceEpoch(1700000000 + id);
    return script;
}

QList<qint64> scriptIds(const QList<Script> &scripts)
{
    QList<qint64> ids;
    for (const Script &script : scripts)
        ids.append(script.id);
    return ids;
}

class ScriptsStoreTest : public DbFixture
{
};

TEST_F(ScriptsStoreTest, PutDelAndLabels)
{
    Scripts scripts(db());
    EXPECT_FALSE(scripts.isExists(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return !scripts.isLoading(); }));
    int changes = 0;
    QObject::connect(&scripts, &Scripts::changed, [&changes] { ++changes; });

    scripts.put(scriptWith(1, "a"));
    scripts.put(scriptWith(2, "b"));
    // Same id, new label: the put must replace the entry in place, keeping ids {1, 2} and making
    // the label "a" unknown.
    Script renamed = scriptWith(1, "A");
    scripts.put(renamed);
    EXPECT_EQ(scriptIds(scripts.value()), (QList<qint64>{1, 2}));
    EXPECT_TRUE(scripts.isExists(QStringLiteral("A")));
    EXPECT_FALSE(scripts.isExists(QStringLiteral("a")));

    ASSERT_TRUE(waitUntil([&] { return run(db().scriptsDao().all()) == scripts.value(); }));
    EXPECT_EQ(run(lookupScript(db(), 1)), std::optional<Script>(renamed));
    EXPECT_EQ(run(lookupScript(db(), 3)), std::nullopt);
    EXPECT_EQ(run(lookupScript(db(), std::nullopt)), std::nullopt);

    // Deleting an id that is not stored must not emit changed, hence the snapshot of the counter.
    const int before = changes;
    scripts.del(99);
    EXPECT_EQ(changes, before);
    scripts.del(1);
    EXPECT_EQ(scriptIds(scripts.value()), (QList<qint64>{2}));
    ASSERT_TRUE(waitUntil([&] { return rawValue("SELECT count(*) FROM scripts") == "1"; }));

    // This write bypasses the store, which becomes empty only if it follows changes to the table
    // itself.
    Batch empty;
    ScriptsDao::setAllWithBatch(empty, {});
    run(db().commit(std::move(empty)));
    EXPECT_EQ(rawValue("SELECT count(*) FROM scripts"), "0");
    ASSERT_TRUE(waitUntil([&] { return scripts.value().isEmpty(); }));
}

class ProxyGroupsTest : public DbFixture
{
};

TEST_F(ProxyGroupsTest, QueryByProfileInKeyOrderWithUnorderedLast)
{
    run(db().openedFromVersion());
    // Ids and keys run in different orders: a0, a1, NULL must yield three, one, two. Row 4 belongs
    // to another profile and must stay out, and 'Select' must parse despite its capital.
    rawExec("INSERT INTO proxy_groups (id, profile_id, name, type, \"order\") VALUES "
            "(1, 7, 'one', 'select', 'a1'), (2, 7, 'two', 'URLTest', NULL), (3, 7, 'three', 'Select', 'a0'),"
            "(4, 8, 'other', 'relay', 'a0')");
    const QList<ProxyGroup> groups = run(db().proxyGroupsDao().query(7));
    QList<QString> names;
    for (const ProxyGroup &group : groups)
        names.append(group.name);
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(groups[0].type, GroupType::Selector);
    EXPECT_EQ(groups[2].type, GroupType::URLTest);
    EXPECT_TRUE(run(db().proxyGroupsDao().query(9)).isEmpty());
}

TEST_F(ProxyGroupsTest, SetAllReplacesTheWholeTableWithFreshKeys)
{
    run(db().openedFromVersion());
    // Profile 3 is absent from the new list, so this row disappears only if the whole table is
    // replaced, not just profile 7.
    rawExec("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (50, 3, 'old', 'select')");
    ProxyGroup full;
    full.id = 1;
    full.profileId = 7;
    full.name = QStringLiteral("full");
    full.type = GroupType::LoadBalance;
    full.proxies = QList<QString>{QStringLiteral("a"), QStringLiteral("b")};
    // An empty list is not an unset one: it is stored as [], while the unset lists in bare become
    // NULL.
    full.use = QList<QString>{};
    full.url = QStringLiteral("https://example.com/generate_204");
    full.interval = 300;
    full.timeout = 5000;
    full.maxFailedTimes = 3;
    full.lazy = true;
    full.disableUDP = false;
    full.filter = QStringLiteral("HK");
    full.excludeFilter = QStringLiteral("x");
    full.excludeType = QStringLiteral("direct");
    full.expectedStatus = QStringLiteral("204");
    full.includeAll = false;
    full.includeAllProxies = true;
    full.includeAllProviders = false;
    full.hidden = true;
    full.icon = QStringLiteral("icon.png");
    // The incoming keys contradict the list order, with zz first and a0 last. Keys are reassigned
    // by position, giving a0, a1, a2.
    full.order = QStringLiteral("zz");
    ProxyGroup bare;
    bare.id = 2;
    bare.profileId = 7;
    bare.name = QStringLiteral("bare");
    ProxyGroup third = bare;
    third.id = 3;
    third.name = QStringLiteral("third");
    third.order = QStringLiteral("a0");

    Batch batch;
    ProxyGroupsDao::setAllWithBatch(batch, {full, bare, third});
    run(db().commit(std::move(batch)));
    EXPECT_EQ(rawColumn("SELECT id || ':' || \"order\" FROM proxy_groups ORDER BY id"),
              (std::vector<std::string>{"1:a0", "2:a1", "3:a2"}));
    EXPECT_EQ(
        rawValue(
            "SELECT ifnull(proxies, 'NULL') || ' ' || ifnull(use, 'NULL') FROM proxy_groups WHERE id = 2"),
        "NULL NULL");
    EXPECT_EQ(rawValue("SELECT use FROM proxy_groups WHERE id = 1"), "[]");

    const QList<ProxyGroup> read = run(db().proxyGroupsDao().query(7));
    ASSERT_EQ(read.size(), 3);
    // Only the key may differ from the input, so this comparison covers the round trip of the
    // other fields.
    ProxyGroup expected = full;
    expected.order = QStringLiteral("a0");
    EXPECT_EQ(read[0], expected);
    EXPECT_EQ(read[1].proxies, std::nullopt);
    EXPECT_EQ(read[1].use, std::nullopt);

    Batch empty;
    ProxyGroupsDao::setAllWithBatch(empty, {});
    run(db().commit(std::move(empty)));
    EXPECT_EQ(rawValue("SELECT count(*) FROM proxy_groups"), "0");
}

} // namespace
