/*
 * Checks the rule queries, the live rule lists built on them and the per-key rule selection. Rules
 * and their links to profiles are separate rows: a link carries the scene and the text key that
 * sorts the rule, so most expectations here follow from the link rows. The live-list tests wait
 * for the first load, change a GlobalRules object, look at its value at once and then wait until
 * the table agrees or the stored list comes back. Objects over the same database share one list,
 * which is why several tests pair a mover with a watcher. Writes through the DAO or raw SQL show
 * what reaches the lists without the container's help.
 */
#include "database/rules_dao.h"
#include "database/rules_store.h"
#include "db_fixture.h"

using namespace dbtest;

namespace {

QList<qint64> idsOf(const QList<Rule> &rules)
{
    QList<qint64> ids;
    for (const Rule &rule : rules)
        ids.append(rule.id);
    return ids;
}

// Without `order` the rule has no key of its own, and the code under test decides where it goes.
// An id of -1 is used below for a rule that has yet to receive one.
Rule ruleWith(qint64 id, std::optional<QString> order = std::nullopt, const char *content = "example.com")
{
    Rule rule;
    rule.id = id;
    rule.content = QString::fromLatin1(content);
    rule.ruleTarget = QStringLiteral("DIRECT");
    rule.order = std::move(order);
    return rule;
}

class RulesStoreTest : public DbFixture
{
  protected:
    // Rules 1 to 6 (and a link of a rule 99 that does not exist) spread over the scopes.
    void seedScopes()
    {
        // The tables must exist before the raw INSERT statements run.
        run(db().openedFromVersion());
        // Rules 2 and 5 are each linked both globally and to profile 10, so the queries must cope
        // with the same rule arriving through two links. Rule 1 is global but disabled for profile
        // 10, and rule 2 is global but disabled for profile 11.
        rawExec("INSERT INTO rules (id, rule_action, content, rule_target) VALUES "
                "(1, 'DOMAIN', 'one', 'DIRECT'), (2, 'DOMAIN', 'two', 'DIRECT'), (3, 'DOMAIN', 'three', "
                "'DIRECT'), "
                "(4, 'DOMAIN', 'four', 'DIRECT'), (5, 'DOMAIN', 'five', 'DIRECT'), (6, 'DOMAIN', 'six', "
                "'DIRECT');"
                "INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, \"order\") VALUES "
                "('1', NULL, 1, NULL, 'a1'), ('2', NULL, 2, NULL, 'a0'), ('3', NULL, 3, NULL, NULL), "
                "('g5', NULL, 5, 'added', 'a2'), ('99', NULL, 99, NULL, 'a3'), "
                "('10_4_added', 10, 4, 'added', 'a0'), ('10_5_added', 10, 5, 'added', 'a1'), "
                "('10_2_added', 10, 2, 'added', 'a5'), ('10_1_disabled', 10, 1, 'disabled', 'a0'), "
                "('10_6_custom', 10, 6, 'custom', 'a0'), ('10_3_Added', 10, 3, 'Added', 'a0'), "
                "('11_2_disabled', 11, 2, 'disabled', 'a0');");
    }

    // Waits until the container shows `ids` (its state after the committed writes).
    static bool showsIds(const GlobalRules &rules, const QList<qint64> &ids)
    {
        return waitUntil([&] { return idsOf(rules.value()) == ids; });
    }
};

TEST_F(RulesStoreTest, ScopeQueries)
{
    seedScopes();
    struct Case
    {
        const char *name;
        std::optional<qint64> profileId;
        std::optional<RuleScene> scene;
        QList<qint64> expected;
    };
    // The global links sort as 3 (no key), 2 (a0), 1 (a1), 5 (a2), and the added ones of profile
    // 10 as 4 (a0), 5 (a1), 2 (a5).
    const Case cases[] = {
        // Every global link whatever its scene, a missing key first, a link without its rule nowhere.
        {"global", std::nullopt, std::nullopt, {3, 2, 1, 5}},
        {"added", 10, RuleScene::added, {4, 5, 2}},
        {"disabled", 10, RuleScene::disabled, {1}},
        // The link whose scene is written "Added" belongs to no scope.
        {"custom", 10, RuleScene::custom, {6}},
        {"no scene", 10, std::nullopt, {}},
        {"other profile", 12, RuleScene::added, {}},
    };
    for (const Case &testCase : cases) {
        // The case's values are copied into the lambda, so the query does not depend on the loop
        // variable.
        const auto query = [profileId = testCase.profileId, scene = testCase.scene](DbContext &context) {
            return RulesDao::queryScope(context, profileId, scene);
        };
        EXPECT_EQ(idsOf(run(db().read(query))), testCase.expected) << testCase.name;
    }
    EXPECT_EQ(idsOf(run(db().rulesDao().queryProfileCustomRules(10))), (QList<qint64>{6}));
    // The key on a returned rule comes from the link that matched. Rule 2 is second in the global
    // list and shows a0, not the a5 of its link to profile 10.
    EXPECT_EQ(run(db().rulesDao().queryGlobalRules())[1].order, std::optional<QString>(QStringLiteral("a0")));
}

TEST_F(RulesStoreTest, RulesInForceForAProfile)
{
    seedScopes();
    struct Case
    {
        qint64 profileId;
        QList<qint64> expected;
    };
    // For profile 10 the global keys descend as 5 (a2), 1 (a1), 2 (a0), 3 (none), and rule 1 drops
    // out as disabled. The added ones follow as 2 (a5), 5 (a1), 4 (a0). The two groups are joined
    // without merging duplicates.
    const Case cases[] = {
        // Global ones first by descending key (no key last), then the added ones by descending key; the
        // disabled rule 1 is gone, rule 2 comes twice and rule 5 twice.
        {10, {5, 2, 3, 2, 5, 4}},
        // Disabling works on global rules too, and only for its own profile.
        {11, {5, 1, 3}},
        {12, {5, 1, 2, 3}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(idsOf(run(db().rulesDao().queryAddedRules(testCase.profileId))), testCase.expected)
            << testCase.profileId;
}

TEST_F(RulesStoreTest, PutGivesNewRulesKeysAboveTheFirstAndEditsKeepTheirPlace)
{
    GlobalRules rules(db());
    // Keys are made from the list in memory, so the first read has to be finished before a rule is
    // put.
    ASSERT_TRUE(waitUntil([&] { return !rules.isLoading(); }));
    int changes = 0;
    QObject::connect(&rules, &GlobalRules::changed, [&changes] { ++changes; });

    Rule first = ruleWith(-1);
    rules.put(first);
    ASSERT_EQ(rules.value().size(), 1);
    const Rule stored = rules.value().first();
    // The container replaces the placeholder id -1 with a positive one before the rule appears in
    // its value.
    EXPECT_GT(stored.id, 0);
    // In an empty list there is no neighbour to build on, and the key starts at a0.
    EXPECT_EQ(stored.order, std::optional<QString>(QStringLiteral("a0")));

    rules.put(ruleWith(-1, std::nullopt, "second.com"));
    const QList<Rule> two = rules.value();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].content, std::optional<QString>(QStringLiteral("second.com")));
    // The second rule goes on top, so its key must sort below a0. Dereferencing the optional also
    // relies on the key having been set.
    EXPECT_LT(*two[0].order, QStringLiteral("a0"));

    // The older rule now sits at index 1. The copy keeps its id and key, which is what makes the
    // put an edit in place and not another insert.
    Rule edited = two[1];
    edited.content = QStringLiteral("edited.com");
    rules.put(edited);
    EXPECT_EQ(rules.value()[1].content, std::optional<QString>(QStringLiteral("edited.com")));

    // Once committed, the stored list reads the same, ascending by key.
    ASSERT_TRUE(waitUntil([&] { return run(db().rulesDao().queryGlobalRules()) == rules.value(); }));
    EXPECT_EQ(run(db().rulesDao().queryGlobalRules()), rules.value());
    // One link per rule: the edit reused the existing link.
    EXPECT_EQ(rawValue("SELECT count(*) FROM profile_rule_mapping"), "2");
    // Each of the three puts announces at least one change; the lower bound leaves room for
    // further notices once the writes are committed.
    EXPECT_GE(changes, 3);
}

TEST_F(RulesStoreTest, OrderMakesAKeyBetweenTheNewNeighbours)
{
    struct Case
    {
        int from;
        // Index of the rule in the finished list, after it has been taken out of its old place:
        // moving 0 to 2 turns 1, 2, 3 into 2, 3, 1.
        int to;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {2, 0, {3, 1, 2}},
        {0, 2, {2, 3, 1}},
        {0, 1, {2, 1, 3}},
        // Same place: still a fresh key between its neighbours, written.
        {1, 1, {1, 2, 3}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.from << " -> " << testCase.to);
        // Restoring replaces what the previous case left, so every case starts from 1, 2, 3. The
        // links are given no keys here, yet after the move each stored rule must have one.
        Batch reset;
        RulesDao::restoreWithBatch(reset, {ruleWith(1), ruleWith(2), ruleWith(3)},
                                   {{.ruleId = 1, .order = std::nullopt},
                                    {.ruleId = 2, .order = std::nullopt},
                                    {.ruleId = 3, .order = std::nullopt}});
        run(db().commit(std::move(reset)));
        GlobalRules rules(db());
        ASSERT_TRUE(showsIds(rules, {1, 2, 3}));

        rules.order(testCase.from, testCase.to);
        EXPECT_EQ(idsOf(rules.value()), testCase.expected);
        ASSERT_TRUE(
            waitUntil([&] { return idsOf(run(db().rulesDao().queryGlobalRules())) == testCase.expected; }));
        EXPECT_TRUE(showsIds(rules, testCase.expected));
        const QList<Rule> stored = run(db().rulesDao().queryGlobalRules());
        // Strictly rising keys mean the stored order is settled by the keys alone, with no ties.
        // The dereference needs a key on each rule.
        for (qsizetype i = 1; i < stored.size(); ++i)
            EXPECT_LT(*stored[i - 1].order, *stored[i].order);
    }

    // A list of one rule gets "a0".
    Batch one;
    // With no neighbours on either side the old key a5 is not kept; the key is made anew as for an
    // empty list.
    RulesDao::restoreWithBatch(one, {ruleWith(7)}, {{.ruleId = 7, .order = QStringLiteral("a5")}});
    run(db().commit(std::move(one)));
    GlobalRules single(db());
    ASSERT_TRUE(showsIds(single, {7}));
    single.order(0, 0);
    ASSERT_TRUE(waitUntil([&] { return rawValue("SELECT \"order\" FROM profile_rule_mapping") == "a0"; }));
}

TEST_F(RulesStoreTest, OrderBetweenEqualKeysFailsAfterRearranging)
{
    run(db().openedFromVersion());
    // Rules 1 and 2 deliberately share the key a0, so no key can sort strictly between them.
    rawExec("INSERT INTO rules (id, rule_action) VALUES (1, 'DOMAIN'), (2, 'DOMAIN'), (3, 'DOMAIN');"
            "INSERT INTO profile_rule_mapping (id, rule_id, \"order\") VALUES ('1', 1, 'a0'), ('2', 2, "
            "'a0'), ('3', 3, 'a1');");
    GlobalRules rules(db());
    ASSERT_TRUE(waitUntil([&] { return rules.value().size() == 3; }));
    try {
        // Rule 3 goes from index 2 to index 1, between the two a0 keys. The error comes out of the
        // call itself, not from a later write.
        rules.order(2, 1);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Second order key must be greater than the first: a0, a0");
    }
    // The list in memory is rearranged before the key is computed, so right after the error rule 3
    // already shows at index 1 while its row still holds a1.
    EXPECT_EQ(rules.value()[1].id, 3);
    EXPECT_EQ(rawValue("SELECT \"order\" FROM profile_rule_mapping WHERE id = '3'"), "a1");
    // Nothing was written, yet the stored order comes back.
    EXPECT_TRUE(waitUntil([&] { return rules.value() == run(db().rulesDao().queryGlobalRules()); }));
    // After the stored list has been delivered again, rule 3 is back at the end.
    EXPECT_EQ(rules.value()[2].id, 3);
}

TEST_F(RulesStoreTest, AMoveReachesEveryWatcherAsAFreshReadWillShowIt)
{
    struct Move
    {
        int from;
        int to;
    };
    struct Case
    {
        const char *name;
        QList<Move> moves;
        QList<qint64> expected;
    };
    // In "back and forth" the list runs through 2, 3, 4, 5, 1, then 1, 2, 3, 4, 5 again, and ends
    // as 1, 2, 4, 3, 5. The moves are issued without waiting in between, so each index refers to
    // the list the previous move left in memory.
    const Case cases[] = {
        {"down", {{0, 3}}, {2, 3, 4, 1, 5}},
        {"up to the top", {{4, 0}}, {5, 1, 2, 3, 4}},
        {"to the bottom", {{1, 4}}, {1, 3, 4, 5, 2}},
        // The second move lands next to the first one before either is stored: its key is made from
        // the moved rule's new key, not the old one.
        {"next to a move not yet stored", {{0, 2}, {4, 3}}, {2, 3, 1, 5, 4}},
        {"back and forth", {{0, 4}, {4, 0}, {2, 3}}, {1, 2, 4, 3, 5}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Batch reset;
        RulesDao::restoreWithBatch(reset, {ruleWith(1), ruleWith(2), ruleWith(3), ruleWith(4), ruleWith(5)},
                                   {{.ruleId = 1}, {.ruleId = 2}, {.ruleId = 3}, {.ruleId = 4}, {.ruleId = 5}});
        run(db().commit(std::move(reset)));
        GlobalRules mover(db());
        // The mover must have loaded before the watcher is made; otherwise the watcher could not
        // be expected to have the list at once.
        ASSERT_TRUE(showsIds(mover, {1, 2, 3, 4, 5}));
        GlobalRules watcher(db());
        // A second object over the same database has the list at once.
        EXPECT_FALSE(watcher.isLoading());
        int seen = 0;
        // Connected before the first move, so the count covers the moves alone.
        QObject::connect(&watcher, &GlobalRules::changed, [&seen] { ++seen; });

        for (const Move &move : testCase.moves)
            mover.order(move.from, move.to);
        // Seen before anything is stored, with the keys the writes store.
        const QList<Rule> shown = watcher.value();
        // One notice per move, delivered during the call: nothing has been waited for since the
        // moves were made.
        EXPECT_EQ(seen, testCase.moves.size());
        EXPECT_EQ(idsOf(shown), testCase.expected);
        EXPECT_EQ(mover.value(), shown);
        // This compares whole rules, keys included, so it fails if the key shown in memory differs
        // from the one written.
        ASSERT_TRUE(waitUntil([&] { return run(db().rulesDao().queryGlobalRules()) == shown; }));
        EXPECT_EQ(watcher.value(), shown);
    }
}

TEST_F(RulesStoreTest, AFailedMoveShowsEveryWatcherTheStoredOrder)
{
    Batch seed;
    RulesDao::restoreWithBatch(seed, {ruleWith(1), ruleWith(2), ruleWith(3)},
                               {{.ruleId = 1}, {.ruleId = 2}, {.ruleId = 3}});
    run(db().commit(std::move(seed)));
    GlobalRules mover(db());
    ASSERT_TRUE(showsIds(mover, {1, 2, 3}));
    GlobalRules watcher(db());
    const QList<Rule> stored = watcher.value();
    // Created after seeding, so that it refuses the update of a link's key made by the move and
    // nothing earlier.
    rawExec("CREATE TRIGGER refuse BEFORE UPDATE ON profile_rule_mapping BEGIN SELECT RAISE(ABORT, "
            "'refused'); END;");

    mover.order(0, 2);
    // The watcher shows the move before the write has been tried; the refusal then brings the
    // stored order back to both objects.
    EXPECT_EQ(idsOf(watcher.value()), (QList<qint64>{2, 3, 1}));
    ASSERT_TRUE(waitUntil([&] { return watcher.value() == stored; }));
    EXPECT_EQ(mover.value(), stored);
    EXPECT_EQ(run(db().rulesDao().queryGlobalRules()), stored);
}

TEST_F(RulesStoreTest, TheSharedListLivesWhileAnObjectDoes)
{
    run(db().openedFromVersion());
    // Held by pointers so that the test chooses when each object goes away.
    auto first = std::make_unique<GlobalRules>(db());
    ASSERT_TRUE(waitUntil([&] { return !first->isLoading(); }));
    auto second = std::make_unique<GlobalRules>(db());
    // An object dropped from inside a change notice neither stops the others hearing of it nor breaks
    // the list.
    QObject::connect(first.get(), &GlobalRules::changed, [&second] { second.reset(); });
    int heard = 0;
    QObject::connect(second.get(), &GlobalRules::changed, [&heard] { ++heard; });
    first->put(ruleWith(1, QStringLiteral("a0")));
    EXPECT_EQ(second, nullptr);
    // The second object was gone before its own signal was due. This also fixes the order of
    // notices: the first object made hears first.
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(idsOf(first->value()), (QList<qint64>{1}));

    // The remaining object still follows committed writes.
    run(db().rulesDao().put(ruleWith(2, QStringLiteral("a1"))));
    EXPECT_TRUE(showsIds(*first, {1, 2}));

    // Once none is left, the next one reads the table again.
    first.reset();
    rawExec("INSERT INTO rules (id, rule_action) VALUES (3, 'DOMAIN');"
            "INSERT INTO profile_rule_mapping (id, rule_id, \"order\") VALUES ('3', 3, 'a2');");
    GlobalRules fresh(db());
    // Unlike an object that joins a living list, this one starts out loading.
    EXPECT_TRUE(fresh.isLoading());
    EXPECT_TRUE(showsIds(fresh, {1, 2, 3}));
}

TEST_F(RulesStoreTest, DelAllRemovesTheRulesButNotTheirLinks)
{
    Batch seed;
    RulesDao::restoreWithBatch(seed, {ruleWith(1), ruleWith(2)}, {{.ruleId = 1}, {.ruleId = 2}});
    run(db().commit(std::move(seed)));
    GlobalRules rules(db());
    ASSERT_TRUE(showsIds(rules, {1, 2}));

    int changes = 0;
    QObject::connect(&rules, &GlobalRules::changed, [&changes] { ++changes; });
    // An empty set of ids is a no-op and emits nothing.
    rules.delAll({});
    EXPECT_EQ(changes, 0);
    rules.delAll({1});
    EXPECT_EQ(idsOf(rules.value()), (QList<qint64>{2}));
    ASSERT_TRUE(waitUntil([&] { return rawValue("SELECT count(*) FROM rules") == "1"; }));
    // Both links remain although rule 1 is gone; a link whose rule is absent is left out of the
    // list, so the container still shows just rule 2.
    EXPECT_EQ(rawValue("SELECT count(*) FROM profile_rule_mapping"), "2");
    EXPECT_TRUE(showsIds(rules, {2}));
}

TEST_F(RulesStoreTest, WatchersSeeEveryCommittedWrite)
{
    seedScopes();
    GlobalRules global(db());
    AddedRuleStream forProfile(db(), 10);
    ASSERT_TRUE(waitUntil([&] { return !global.isLoading() && !forProfile.isLoading(); }));
    int globalChanges = 0;
    QObject::connect(&global, &GlobalRules::changed, [&globalChanges] { ++globalChanges; });
    int profileChanges = 0;
    QObject::connect(&forProfile, &AddedRuleStream::changed, [&profileChanges] { ++profileChanges; });

    // Written through the DAO, not the container: the watchers learn of it from the commit alone.
    run(db().rulesDao().put(ruleWith(20, QStringLiteral("zz"))));
    ASSERT_TRUE(waitUntil([&] { return globalChanges == 1 && profileChanges == 1; }));
    EXPECT_EQ(idsOf(global.value()).last(), 20);
    EXPECT_EQ(idsOf(forProfile.value()).first(), 20);

    // Each later write reaches them again.
    run(db().rulesDao().put(ruleWith(21, QStringLiteral("zz1"))));
    ASSERT_TRUE(waitUntil([&] { return globalChanges == 2 && profileChanges == 2; }));
    EXPECT_EQ(idsOf(global.value()).last(), 21);
}

TEST_F(RulesStoreTest, RefreshedGlobalListMatchesAFullRead)
{
    seedScopes();
    GlobalRules rules(db());
    ASSERT_TRUE(waitUntil([&] { return !rules.isLoading(); }));
    // Each step below is compared with a complete read of the table, so an incremental refresh
    // that misses a row or misplaces it never settles.
    const auto fullRead = [&] { return run(db().rulesDao().queryGlobalRules()); };
    const auto settled = [&] { return waitUntil([&] { return rules.value() == fullRead(); }); };

    // Writes that name their rules: put (new, edited, moved into the middle), order, delete, and a
    // rule that only exists in a profile's scope.
    rules.put(ruleWith(30, QStringLiteral("a05")));
    ASSERT_TRUE(settled());
    Rule edited = ruleWith(2, QStringLiteral("a0"), "changed.com");
    rules.put(edited);
    ASSERT_TRUE(settled());
    // Rule 3, so far without a key, moves between 1 (a1) and 5 (a2) and gets its first key: 2, 30,
    // 1, 3, 5.
    rules.order(0, 3);
    ASSERT_TRUE(settled());
    rules.delAll({1, 30});
    ASSERT_TRUE(settled());
    // Rule 4 was linked just to profile 10. The put adds a global link, so the refresh has to
    // insert a rule the list did not hold before.
    run(db().rulesDao().put(ruleWith(4, QStringLiteral("a3"))));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(idsOf(rules.value()).contains(4));
    // Rule 5 has two global links (one a leftover with a scene): refreshing it keeps both.
    run(db().rulesDao().put(ruleWith(5, QStringLiteral("a4"), "five-new.com")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(idsOf(rules.value()).count(5), 2);
    // A bulk write refreshes everything.
    run(db().rulesDao().resetOrders());
    ASSERT_TRUE(settled());
}

TEST_F(RulesStoreTest, AFailedWriteShowsTheStoredListAgain)
{
    run(db().openedFromVersion());
    GlobalRules rules(db());
    ASSERT_TRUE(waitUntil([&] { return !rules.isLoading(); }));
    rawExec("CREATE TRIGGER refuse BEFORE INSERT ON rules BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger refuses the insert after the rule has already been shown, so the list goes from
    // one rule back to none.
    rules.put(ruleWith(1));
    EXPECT_EQ(rules.value().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return rules.value().isEmpty(); }));
}

TEST_F(RulesStoreTest, ResetOrdersReversesEachScope)
{
    run(db().openedFromVersion());
    // The links have no profile and no scene, so they form one scope. The keys are dealt out again
    // in reverse: link 1 goes from a0 to a2, link 2 keeps a1 and link 3 gets a0. No rule rows are
    // needed for that.
    rawExec("INSERT INTO profile_rule_mapping (id, rule_id, \"order\") VALUES ('1', 1, 'a0'), ('2', 2, "
            "'a1'), ('3', 3, 'a2')");
    run(db().rulesDao().resetOrders());
    EXPECT_EQ(rawColumn("SELECT \"order\" FROM profile_rule_mapping ORDER BY id"),
              (std::vector<std::string>{"a2", "a1", "a0"}));
}

TEST_F(RulesStoreTest, RestoreWithEmptyListsDeletesEverything)
{
    seedScopes();
    Batch links;
    // Restoring replaces both tables with what is passed: one rule and no links leaves rule 1
    // alone and removes every seeded link.
    RulesDao::restoreWithBatch(links, {ruleWith(1)}, {});
    run(db().commit(std::move(links)));
    EXPECT_EQ(rawValue("SELECT count(*) FROM profile_rule_mapping"), "0");
    EXPECT_EQ(rawColumn("SELECT id FROM rules"), (std::vector<std::string>{"1"}));
    Batch rules;
    RulesDao::restoreWithBatch(rules, {}, {});
    run(db().commit(std::move(rules)));
    EXPECT_EQ(rawValue("SELECT count(*) FROM rules"), "0");
}

TEST(RuleSelectionTest, SelectionChangesPerKey)
{
    RuleSelection selection;
    int changes = 0;
    QObject::connect(&selection, &RuleSelection::changed, [&changes] { ++changes; });
    struct Step
    {
        std::function<void()> act;
        QSet<qint64> expected;
    };
    const QString key = QStringLiteral("rules");
    // The steps build on each other, each starting from the selection the previous one left.
    // Passing no ids to selectAllRules while 4 is selected also ends in an empty selection.
    const Step steps[] = {
        {[&] { selection.toggleRuleSelection(key, 1); }, {1}},
        {[&] { selection.toggleRuleSelection(key, 2); }, {1, 2}},
        {[&] { selection.toggleRuleSelection(key, 1); }, {2}},
        {[&] {
             selection.selectAllRules(key, {2, 3});
         },
         {2, 3}},
        // Everything given is already selected: the selection clears.
        {[&] {
             selection.selectAllRules(key, {2, 3});
         },
         {}},
        {[&] { selection.selectAllRules(key, {4}); }, {4}},
        {[&] { selection.selectAllRules(key, {}); }, {}},
        {[&] { selection.toggleRuleSelection(key, 5); }, {5}},
        {[&] { selection.clearRuleSelection(key); }, {}},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(selection.selectedRuleIds(key), step.expected);
    }
    // Selections are kept per key, and a key that was never used reads as empty.
    EXPECT_TRUE(selection.selectedRuleIds(QStringLiteral("other")).isEmpty());
    // Nine steps, nine notices: each step really alters the set and announces it once.
    EXPECT_EQ(changes, 9);
}

} // namespace
