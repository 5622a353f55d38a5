/*
 * Checks how profiles travel between memory and the profiles table, and how raw row values are
 * written as text and JSON. The container test changes a Profiles object, reads its value straight
 * away and then polls the table until the write has landed, so the immediate step and the stored
 * step are checked apart. Plain SQL from the fixture seeds rows and reads columns without going
 * through the DAO. The last test needs no database and compares the written forms and hashes
 * directly.
 */
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "database/rules_dao.h"
#include "db_fixture.h"


using namespace dbtest;

namespace {

// Leaving `order` out gives a profile without a position, which the table sorts behind the ordered
// ones.
Profile profileWith(qint64 id, const char *label, std::optional<qint64> order = std::nullopt)
{
    Profile profile;
    profile.id = id;
    profile.label = QString::fromLatin1(label);
    profile.order = order;
    profile.autoUpdateDuration = std::chrono::hours(24);
    return profile;
}

QList<qint64> idsOf(const QList<Profile> &profiles)
{
    QList<qint64> ids;
    for (const Profile &profile : profiles)
        ids.append(profile.id);
    return ids;
}

class ProfilesStoreTest : public DbFixture
{
  protected:
    bool storedIdsAre(const QList<qint64> &ids)
    {
        return waitUntil([&] { return idsOf(run(db().profilesDao().all())) == ids; });
    }
};

TEST_F(ProfilesStoreTest, StoredOrderIsOrderThenIdWithUnorderedLast)
{
    // Opening creates the tables, which the raw INSERT below needs.
    run(db().openedFromVersion());
    const std::string insert =
        "INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
        "auto_update, selected_map, unfold_set, \"order\") VALUES ";
    // Rows go in by descending id, so insertion order cannot pass for the right answer. Ids 3 and
    // 4 share order 1 and fall back to id, 1 follows with order 7, and 2 and 5 have no order and
    // come last, again by id.
    rawExec(insert +
            "(5, 'e', '', 'standard', 0, 1, '{}', '[]', NULL), (4, 'd', '', 'standard', 0, 1, '{}', '[]', 1),"
            "(3, 'c', '', 'standard', 0, 1, '{}', '[]', 1), (2, 'b', '', 'standard', 0, 1, '{}', '[]', NULL),"
            "(1, 'a', '', 'standard', 0, 1, '{}', '[]', 7)");
    EXPECT_EQ(idsOf(run(db().profilesDao().all())), (QList<qint64>{3, 4, 1, 2, 5}));
}

TEST_F(ProfilesStoreTest, OperationsChangeTheStateAtOnceAndTheTableAfterwards)
{
    Profiles profiles(db());
    // The first read must be over before changes are made and counted.
    ASSERT_TRUE(waitUntil([&] { return profiles.isLoaded(); }));
    int changes = 0;
    QObject::connect(&profiles, &Profiles::changed, [&changes] { ++changes; });

    profiles.setAndReorder({profileWith(30, "c"), profileWith(10, "a"), profileWith(20, "b")});
    EXPECT_EQ(idsOf(profiles.value()), (QList<qint64>{30, 10, 20}));
    ASSERT_TRUE(storedIdsAre({30, 10, 20}));
    // None of the three profiles carried an order; their positions in the list became the numbers
    // 0, 1 and 2.
    EXPECT_EQ(rawColumn("SELECT \"order\" FROM profiles ORDER BY \"order\""),
              (std::vector<std::string>{"0", "1", "2"}));

    // A new profile is appended with a unique label; without an order it also stays last in the table.
    profiles.put(profileWith(40, "a"));
    EXPECT_EQ(idsOf(profiles.value()), (QList<qint64>{30, 10, 20, 40}));
    // Profile 10 already holds the label "a", so the newcomer gets a numbered one.
    EXPECT_EQ(profiles.value().last().label, QStringLiteral("a(1)"));
    ASSERT_TRUE(storedIdsAre({30, 10, 20, 40}));
    // A read that was under way when the write went out never shows the list without it.
    EXPECT_EQ(idsOf(profiles.value()), (QList<qint64>{30, 10, 20, 40}));

    // Putting an existing profile keeps its place in the state; without its order it moves behind the
    // ordered ones in the table, and the next delivery shows that.
    Profile moved = profileWith(30, "c");
    // Profile 30 loses its stored order 0. The table then holds 10 with 1, 20 with 2, and 30 and
    // 40 without an order, which reads as 10, 20, 30, 40.
    profiles.put(moved);
    EXPECT_EQ(idsOf(profiles.value()), (QList<qint64>{30, 10, 20, 40}));
    ASSERT_TRUE(waitUntil([&] { return idsOf(profiles.value()) == QList<qint64>{10, 20, 30, 40}; }));
    // The put replaced the row of profile 30 instead of adding a second one.
    EXPECT_EQ(rawValue("SELECT count(*) FROM profiles WHERE id = 30"), "1");

    const int before = changes;
    // Deleting an id that is not in the list must not emit a change.
    profiles.del(12345);
    EXPECT_EQ(changes, before);
    profiles.del(10);
    EXPECT_EQ(idsOf(profiles.value()), (QList<qint64>{20, 30, 40}));
    ASSERT_TRUE(storedIdsAre({20, 30, 40}));

    // An empty list is a valid new state and empties the table too.
    profiles.setAndReorder({});
    EXPECT_TRUE(profiles.value().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return rawValue("SELECT count(*) FROM profiles") == "0"; }));
}

TEST_F(ProfilesStoreTest, EqualListsAreNotAnnounced)
{
    const QList<Profile> list{profileWith(1, "a")};
    QList<Profile> same = list;
    EXPECT_FALSE(Profiles::updateShouldNotify(list, same));
    // One differing field inside a profile is enough to announce the list, even though ids and
    // length are equal.
    same[0].unfoldSet.insert(QStringLiteral("g"));
    EXPECT_TRUE(Profiles::updateShouldNotify(list, same));
    EXPECT_TRUE(Profiles::updateShouldNotify(list, {}));
}

} // namespace

namespace {

TEST(RawRowFormsTest, TextAndJsonNameEveryField)
{
    // Fields left out here keep their defaults, and both forms must still name them: unset
    // optionals appear as null instead of being dropped. The text form qualifies the enum as
    // RuleAction.DOMAIN, the JSON form writes DOMAIN.
    RawRule rule{.id = 3, .ruleAction = RuleAction::DOMAIN, .content = QStringLiteral("a.com"),
                 .ruleTarget = QStringLiteral("DIRECT")};
    EXPECT_EQ(textForm(rule), QStringLiteral("RawRule(id: 3, ruleAction: RuleAction.DOMAIN, content: a.com, "
                                             "ruleTarget: DIRECT, ruleProvider: null, subRule: null, "
                                             "noResolve: false, src: false)"));
    EXPECT_EQ(toJson(rule).dump(), R"({"id":3,"ruleAction":"DOMAIN","content":"a.com","ruleTarget":"DIRECT",)"
                                   R"("ruleProvider":null,"subRule":null,"noResolve":false,"src":false})");

    RawProfileRuleLink link{.id = QStringLiteral("1_3_added"), .profileId = 1, .ruleId = 3,
                            .scene = RuleScene::added, .order = QStringLiteral("a1")};
    EXPECT_EQ(textForm(link), QStringLiteral("RawProfileRuleLink(id: 1_3_added, profileId: 1, ruleId: 3, "
                                             "scene: RuleScene.added, order: a1)"));
    EXPECT_EQ(toJson(link).dump(),
              R"({"id":"1_3_added","profileId":1,"ruleId":3,"scene":"added","order":"a1"})");

    RawProfile profile;
    profile.id = 5;
    profile.label = QStringLiteral("p");
    // The JSON form keeps the 123 milliseconds.
    profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    profile.selectedMap = {{QStringLiteral("g"), QStringLiteral("x")}};
    const Json json = toJson(profile);
    EXPECT_EQ(json["lastUpdateDate"], 1700000000123);
    EXPECT_EQ(json["overwriteType"], "standard");
    EXPECT_EQ(json["selectedMap"]["g"], "x");
    EXPECT_TRUE(textForm(profile).startsWith(QStringLiteral("RawProfile(id: 5, label: p, currentGroupName: null")));

    RawProfile other = profile;
    // Equal values must hash equally; the next change touches one map value to show that the map's
    // content enters the hash.
    EXPECT_EQ(qHash(other), qHash(profile));
    other.selectedMap[QStringLiteral("g")] = QStringLiteral("y");
    EXPECT_NE(qHash(other), qHash(profile));
}

} // namespace
