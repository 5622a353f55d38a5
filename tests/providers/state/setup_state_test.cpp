/*
 * Tests the state that a core set-up is built from, in three parts. The first passes pairs of
 * states to needSetup to pin down which differences demand a full set-up. The second checks which
 * settings go into the live update parameters, and that other edits do not notify. The third
 * builds states through a store backed by the test database, where values arrive asynchronously,
 * so each test holds a subscription and waits on the event loop. That fixture has to be taken down
 * in a fixed order: subscriptions, store, deferred deletions, then the database override.
 */
#include "database/db_fixture.h"
#include "database/rules_dao.h"
#include "models/profile.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/setup_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Action and target are fixed, so two rules made here differ only in id and domain.
Rule rule(qint64 id, const char *domain)
{
    return Rule{.id = id,
                .ruleAction = RuleAction::DOMAIN,
                .content = QString::fromLatin1(domain),
                .ruleTarget = QStringLiteral("DIRECT")};
}

// Sorting makes the comparisons independent of the order in which the database returns the rules.
QList<qint64> idsOf(const QList<Rule> &rules)
{
    QList<qint64> ids;
    for (const Rule &r : rules)
        ids.append(r.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---- change detection ----------------------------------------------------------------------------

SetupState base()
{
    // The overwrite type is left at its default, standard, and the cases whose names begin with
    // Standard rely on that.
    return SetupState{.profileId = 1, .profileLastUpdateDate = 1000};
}

// One row of the table below. The states are held as functions, so they are built when the test
// runs and not while the cases are being registered.
struct NeedSetupCase
{
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits only.
    const char *name;
    std::function<SetupState()> last;
    std::function<SetupState()> fresh;
    bool expected;
};

class NeedSetupTest : public ::testing::TestWithParam<NeedSetupCase>
{
};

TEST_P(NeedSetupTest, DecidesBetweenFullSetupAndLiveUpdate)
{
    const auto &param = GetParam();
    // The new state goes first here, although the struct lists the last state first. Swapping the
    // two would change what rows such as the type changes test.
    EXPECT_EQ(SetupStateExt::needSetup(param.fresh(), param.last()), param.expected);
}

// Applies an edit to a new copy of the base state, so each case spells out only the fields in
// which it differs.
SetupState with(std::function<void(SetupState &)> edit)
{
    SetupState state = base();
    edit(state);
    return state;
}

// Shares id and label with scriptB and differs only in its update time, 0 against 5000 ms. The
// ScriptChanged case thus shows that a newer version of the same script demands a set-up.
const Script scriptA{
    .id = 10, .label = QStringLiteral("a"), .lastUpdateTime = QDateTime::fromMSecsSinceEpoch(0)};
const Script scriptB{
    .id = 10, .label = QStringLiteral("a"), .lastUpdateTime = QDateTime::fromMSecsSinceEpoch(5000)};

// Each row gives the last state, the fresh state and the expected answer. Which fields count
// depends on the overwrite type: standard looks at the added rules, custom at its own rules and
// groups, script at the script. The DNS settings count only while the override is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedSetupTest,
    ::testing::Values(
        NeedSetupCase{"SameStateNeedsNothing", base, base, false},
        NeedSetupCase{"OtherProfile", base, [] { return with([](SetupState &s) { s.profileId = 2; }); },
                      true},
        NeedSetupCase{"ProfileRefreshed", base,
                      [] { return with([](SetupState &s) { s.profileLastUpdateDate = 2000; }); }, true},
        NeedSetupCase{"ProfileLostItsUpdateTime", base,
                      [] { return with([](SetupState &s) { s.profileLastUpdateDate.reset(); }); }, true},
        NeedSetupCase{"StandardAddedRuleChanged", base,
                      [] { return with([](SetupState &s) { s.addedRules = {rule(1, "a.com")}; }); }, true},
        NeedSetupCase{
            "StandardAddedRulesReordered",
            [] { return with([](SetupState &s) {
                     // Both states hold the same two rules, only in opposite order. That still
                     // demands a set-up, so the lists must not be compared as sets.
                     s.addedRules = {rule(1, "a.com"), rule(2, "b.com")};
                 }); },
            [] { return with([](SetupState &s) {
                     s.addedRules = {rule(2, "b.com"), rule(1, "a.com")};
                 }); },
            true},
        NeedSetupCase{"StandardIgnoresCustomLists", base,
                      [] { return with([](SetupState &s) { s.rules = {rule(1, "a.com")}; }); }, false},
        NeedSetupCase{"CustomRuleChanged",
                      [] { return with([](SetupState &s) { s.overwriteType = OverwriteType::custom; }); },
                      [] {
                          // The same rule list under the standard type changes nothing, as the row
                          // before shows; here both states are custom, so it counts.
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::custom;
                              s.rules = {rule(1, "a.com")};
                          });
                      },
                      true},
        NeedSetupCase{"CustomGroupChanged",
                      [] { return with([](SetupState &s) { s.overwriteType = OverwriteType::custom; }); },
                      [] {
                          // The rule lists are empty in both states, so the group alone causes the
                          // set-up.
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::custom;
                              s.proxyGroups = {ProxyGroup{.id = 1, .name = QStringLiteral("G")}};
                          });
                      },
                      true},
        NeedSetupCase{"ScriptChanged",
                      [] {
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::script;
                              s.script = scriptA;
                          });
                      },
                      [] {
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::script;
                              s.script = scriptB;
                          });
                      },
                      true},
        NeedSetupCase{"CustomToStandardWithoutAddedRulesOrScript",
                      [] {
                          // The type changes and the custom rule disappears, yet no set-up is
                          // expected: neither state has added rules or a script. The next row adds
                          // one added rule to the fresh state and the answer becomes true.
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::custom;
                              s.rules = {rule(1, "a.com")};
                          });
                      },
                      base, false},
        NeedSetupCase{"TypeChangeWithAddedRules",
                      [] { return with([](SetupState &s) { s.overwriteType = OverwriteType::custom; }); },
                      [] { return with([](SetupState &s) { s.addedRules = {rule(1, "a.com")}; }); }, true},
        NeedSetupCase{"TypeChangeToScript", base,
                      [] {
                          // Here the type change brings a script that the last state did not have,
                          // unlike the move from custom to standard.
                          return with([](SetupState &s) {
                              s.overwriteType = OverwriteType::script;
                              s.script = scriptA;
                          });
                      },
                      true},
        NeedSetupCase{"DnsOverrideSwitched", base,
                      [] { return with([](SetupState &s) { s.overrideDns = true; }); }, true},
        NeedSetupCase{"DnsChangedWhileOverrideOff", base,
                      [] { return with([](SetupState &s) { s.dns.ipv6 = false; }); }, false},
        NeedSetupCase{"DnsChangedWhileOverrideOn",
                      [] { return with([](SetupState &s) { s.overrideDns = true; }); },
                      [] {
                          // The override is on in both states, so the DNS edit is the only
                          // difference. With the override off, the same edit gives false in the
                          // row above.
                          return with([](SetupState &s) {
                              s.overrideDns = true;
                              s.dns.ipv6 = false;
                          });
                      },
                      true}),
    [](const ::testing::TestParamInfo<NeedSetupCase> &info) { return std::string(info.param.name); });

TEST(NeedSetupTest, NoLastStateNeedsNoSetupEvenForAnotherProfile)
{
    // Profile 9 would differ from any state made by base(), but without a last state there is
    // nothing to compare against, and the answer is false.
    EXPECT_FALSE(SetupStateExt::needSetup(with([](SetupState &s) { s.profileId = 9; }), std::nullopt));
}

TEST(SetupStateRecordTest, EqualityHashAndText)
{
    // The two states are built separately, so equality and hash must come from the contents,
    // including the nested rule list.
    SetupState a = with([](SetupState &s) { s.addedRules = {rule(1, "a.com")}; });
    SetupState b = with([](SetupState &s) { s.addedRules = {rule(1, "a.com")}; });
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The text form lists fields by name in a fixed order and writes an absent value as null. The
    // added rule must not show up under rules, which stays empty.
    EXPECT_TRUE(textForm(a).startsWith(QStringLiteral("SetupState(profileId: 1, profileLastUpdateDate: 1000, "
                                                      "overwriteType: OverwriteType.standard, rules: [], ")));
    EXPECT_TRUE(textForm(a).contains(QStringLiteral(", script: null, overrideDns: false, dns: Dns(")));
}

// ---- live settings -------------------------------------------------------------------------------

TEST(UpdateParamsTest, TakesTheLiveFieldsOfThePatch)
{
    ClashConfig patch;
    patch.mixedPort = 7000;
    patch.findProcessMode = FindProcessMode::off;
    patch.mode = Mode::global;
    patch.logLevel = LogLevel::warning;
    patch.externalController = ExternalControllerStatus::open;
    const UpdateParams params =
        UpdateParamsExt::fromPatch(patch, RouteMode::config, QStringLiteral("s3cret"));
    const Json json = toJson(params);
    // The JSON uses hyphenated keys and writes enum values as plain words.
    EXPECT_EQ(json["mixed-port"], 7000);
    EXPECT_EQ(json["find-process-mode"], "off");
    EXPECT_EQ(json["mode"], "global");
    EXPECT_EQ(json["log-level"], "warning");
    EXPECT_EQ(json["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(json["secret"], "s3cret");
    // The tun entry is the one worked out for the route mode, not the raw tun of the patch.
    EXPECT_EQ(json["tun"], toJson(TunExt::getRealTun(patch.tun, RouteMode::config)));
    // The text form must leave the secret out, so printing or logging the parameters does not
    // reveal it; the JSON above does carry it.
    EXPECT_FALSE(textForm(params).contains(QStringLiteral("s3cret")));

    // Closing the controller blanks both the address and the secret, even though the call still
    // passes one.
    patch.externalController = ExternalControllerStatus::close;
    const Json closed =
        toJson(UpdateParamsExt::fromPatch(patch, RouteMode::config, QStringLiteral("s3cret")));
    EXPECT_EQ(closed["external-controller"], "");
    EXPECT_EQ(closed["secret"], "");
}

TEST(UpdateParamsTest, TunIsTheRealTunForTheRouteMode)
{
    // Automatic routing is off and a route address is set, so the route-related fields are filled
    // when both modes are compared with getRealTun.
    ClashConfig patch;
    patch.tun.enable = true;
    patch.tun.autoRoute = false;
    patch.tun.routeAddress = {QStringLiteral("10.0.0.0/8")};
    for (RouteMode mode : {RouteMode::config, RouteMode::bypassPrivate}) {
        EXPECT_EQ(UpdateParamsExt::fromPatch(patch, mode, QString()).tun,
                  TunExt::getRealTun(patch.tun, mode));
    }
}

// Records each change of the live parameters. The listener is added before any edit and gets no
// immediate call, so m_seen starts empty.
class UpdateParamsSliceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_subscription =
            m_store.listen(updateParamsProvider, [this](const UpdateParams *, const UpdateParams &next) {
                m_seen.push_back(next);
            });
    }
    // Hands the edit a copy of the current config and stores the result, so fields changed by
    // earlier calls are kept.
    void editPatch(const std::function<void(ClashConfig &)> &edit)
    {
        m_store.notifier(patchClashConfigProvider).update([&edit](ClashConfig patch) {
            edit(patch);
            return patch;
        });
    }

    store::Store m_store;
    store::Subscription m_subscription;
    std::vector<UpdateParams> m_seen;
};

TEST_F(UpdateParamsSliceTest, OnlyLiveFieldsNotify)
{
    // Hosts, rules and DNS belong to the patch but not to the live parameters. The derived value
    // is recomputed as equal, and an equal value does not notify.
    editPatch([](ClashConfig &p) { p.hosts.insert(QStringLiteral("a.lan"), QStringLiteral("10.0.0.1")); });
    editPatch([](ClashConfig &p) { p.rule.append(QStringLiteral("MATCH,DIRECT")); });
    editPatch([](ClashConfig &p) { p.dns.ipv6 = false; });
    EXPECT_TRUE(m_seen.empty());

    // The port is a live field. A count of exactly 1 also confirms that none of the three edits
    // above notified late.
    editPatch([](ClashConfig &p) { p.mixedPort = 7001; });
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen.back().mixedPort, 7001);
    EXPECT_EQ(m_store.read(updateParamsProvider).mixedPort, 7001);
}

TEST_F(UpdateParamsSliceTest, SecretCountsOnlyWhileTheControllerIsOpen)
{
    // While the controller is closed the parameters carry no secret, so storing one changes
    // nothing a listener could see.
    m_store.notifier(externalControllerSecretProvider).setValue(QStringLiteral("one"));
    EXPECT_TRUE(m_seen.empty());

    // Opening the controller brings in the secret stored earlier, in the same single notification.
    editPatch([](ClashConfig &p) { p.externalController = ExternalControllerStatus::open; });
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen.back().externalControllerSecret, QStringLiteral("one"));

    m_store.notifier(externalControllerSecretProvider).setValue(QStringLiteral("two"));
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen.back().externalControllerSecret, QStringLiteral("two"));
}

TEST_F(UpdateParamsSliceTest, TunEditsTheCoreIgnoresStayQuiet)
{
    // The core routes by itself: route addresses and the route mode never reach it.
    editPatch([](ClashConfig &p) { p.tun.routeAddress = {QStringLiteral("10.0.0.0/8")}; });
    m_store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.routeMode = RouteMode::bypassPrivate;
        return props;
    });
    EXPECT_TRUE(m_seen.empty());

    // Switching tun on is a change the core does act on, so it notifies once.
    editPatch([](ClashConfig &p) { p.tun.enable = true; });
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_TRUE(m_seen.back().tun.enable);
    // Compares the whole value with a direct computation for the route mode set above, so an
    // unexpected difference in another field would fail as well.
    EXPECT_EQ(m_seen.back(), UpdateParamsExt::fromPatch(m_store.read(patchClashConfigProvider),
                                                        RouteMode::bypassPrivate, QString()));
}

// ---- set-up state from the database --------------------------------------------------------------

class SetupStateSliceTest : public dbtest::DbFixture
{
  protected:
    // The override is in place before the store exists and is removed after the store is gone, so
    // the store never runs without it.
    void SetUp() override
    {
        m_override = std::make_unique<SetupStateDatabaseOverride>(db());
        m_store = std::make_unique<store::Store>();
    }
    void TearDown() override
    {
        // The subscriptions belong to the store, so they are released while it still exists.
        m_subscriptions.clear();
        m_store.reset();
        // Streams retired by the store are freed on the next turn; they must go before the database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_override.reset();
    }

    store::Store &store() { return *m_store; }
    // Writing a profile to the database does not fill this provider here, as no link joins the
    // two. Tests therefore set up both sides.
    void setProfiles(const QList<Profile> &profiles)
    {
        store().notifier(profilesProvider).setValue(profiles);
    }

    // Keeps the member alive and returns the value once it has loaded.
    std::optional<SetupState> loaded(std::optional<qint64> id)
    {
        const auto member = setupStateProvider(id);
        // The empty listener is there only to hold the member. It stays subscribed until teardown,
        // so later reads in the same test see the same live state.
        m_subscriptions.push_back(store().listen(member, [](const auto *, const auto &) {}));
        // Waits on isLoading rather than on a value, so a failed build ends the wait too. A
        // timeout returns nothing, which callers catch with ASSERT_TRUE.
        if (!dbtest::waitUntil([&] { return !store().read(member).isLoading(); }))
            return std::nullopt;
        const auto &state = store().read(member);
        if (state.hasError()) {
            try {
                // The error is kept as an exception pointer, so it has to be rethrown to get at
                // its message for the test report.
                std::rethrow_exception(state.error());
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
            return std::nullopt;
        }
        return state.value();
    }

    // The members are declared in set-up order, so default destruction would run in the same order
    // as TearDown: subscriptions, store, override.
    std::unique_ptr<SetupStateDatabaseOverride> m_override;
    std::unique_ptr<store::Store> m_store;
    std::vector<store::Subscription> m_subscriptions;
};

TEST_F(SetupStateSliceTest, StandardProfileFollowsItsAddedRules)
{
    // The time of 1234567 ms must come back as the plain number in profileLastUpdateDate.
    const Profile profile{.id = 1, .lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1234567)};
    dbtest::run(db().restore({profile}, {}, {rule(11, "a.com")}, {ProfileRuleLink{.ruleId = 11}}, {}));
    setProfiles({profile});

    const auto first = loaded(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->profileId, 1);
    EXPECT_EQ(first->profileLastUpdateDate, 1234567);
    EXPECT_EQ(first->overwriteType, OverwriteType::standard);
    EXPECT_EQ(idsOf(first->addedRules), QList<qint64>{11});

    // A rule written to the database reaches the state without anyone asking.
    dbtest::run(db().rulesDao().put(rule(12, "b.com")));
    // The new rule arrives through the event loop, so the state is read again on each round. The
    // value is checked for first because it is dereferenced right after.
    ASSERT_TRUE(dbtest::waitUntil([&] {
        const auto &state = store().read(setupStateProvider(1));
        return state.hasValue() && state.value()->addedRules.size() == 2;
    }));
    EXPECT_EQ(idsOf(store().read(setupStateProvider(1)).value()->addedRules), (QList<qint64>{11, 12}));
}

TEST_F(SetupStateSliceTest, CustomProfileIsReadOncePerBuild)
{
    // The profile is custom, so the linked rule and the group are expected in rules and
    // proxyGroups, while addedRules stays empty.
    const Profile profile{.id = 2, .overwriteType = OverwriteType::custom};
    const ProxyGroup group{.profileId = 2, .id = 5, .name = QStringLiteral("Auto")};
    const QList<ProfileRuleLink> links{
        ProfileRuleLink{.profileId = 2, .ruleId = 21, .scene = RuleScene::custom}};
    dbtest::run(db().restore({profile}, {}, {rule(21, "c.com")}, links, {group}));
    setProfiles({profile});

    const auto built = loaded(2);
    ASSERT_TRUE(built);
    EXPECT_EQ(idsOf(built->rules), QList<qint64>{21});
    ASSERT_EQ(built->proxyGroups.size(), 1);
    EXPECT_EQ(built->proxyGroups[0].name, QStringLiteral("Auto"));
    EXPECT_TRUE(built->addedRules.isEmpty());

    // Another custom rule in the database leaves the built state as it is ...
    QList<ProfileRuleLink> more = links;
    // Starts from a copy of the first link, so rule 21 stays attached and rule 22 is the only
    // addition.
    more.append(ProfileRuleLink{.profileId = 2, .ruleId = 22, .scene = RuleScene::custom});
    dbtest::run(db().restore({profile}, {}, {rule(21, "c.com"), rule(22, "d.com")}, more, {group}));
    // Gives a pending notification the chance to arrive; without this turn the comparison below
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(store().read(setupStateProvider(2)).value(), built);

    // ... until something it watches rebuilds it.
    store().notifier(overrideDnsProvider).setValue(true);
    // The write to the DNS override starts a new build, so the value has to be waited for again.
    // The new build reads the database afresh and finds both rules, 21 and 22.
    const auto rebuilt = loaded(2);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(idsOf(rebuilt->rules), (QList<qint64>{21, 22}));
    EXPECT_TRUE(rebuilt->overrideDns);
}

TEST_F(SetupStateSliceTest, ScriptProfileCarriesItsScript)
{
    const Script script{.id = 30,
                        .label = QStringLiteral("tweak"),
                        .lastUpdateTime = QDateTime::fromSecsSinceEpoch(1700000000)};
    const Profile profile{.id = 3, .overwriteType = OverwriteType::script, .scriptId = 30};
    // The script is stored in the database, while the profile carries only its id, 30. The build
    // has to look the script up.
    dbtest::run(db().restore({profile}, {script}, {}, {}, {}));
    setProfiles({profile});

    const auto built = loaded(3);
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->script);
    EXPECT_EQ(built->script->id, 30);
    EXPECT_EQ(built->script->label, QStringLiteral("tweak"));

    // A missing script gives none rather than a failure.
    setProfiles({Profile{.id = 3, .overwriteType = OverwriteType::script, .scriptId = 31}});
    const auto missing = loaded(3);
    ASSERT_TRUE(missing);
    // Id 31 exists only in the provider's profile; the database row still says 30. An empty script
    // thus also shows that the id is taken from the provider.
    EXPECT_FALSE(missing->script);
}

TEST_F(SetupStateSliceTest, PickingAProxyDoesNotRebuild)
{
    const Profile profile{.id = 4, .overwriteType = OverwriteType::custom};
    dbtest::run(db().restore({profile}, {}, {}, {}, {}));
    setProfiles({profile});
    // The first build must be complete before the counting listener is added, or its arrival would
    // count as a change.
    ASSERT_TRUE(loaded(4));

    int changes = 0;
    m_subscriptions.push_back(
        store().listen(setupStateProvider(4), [&changes](const auto *, const auto &) { ++changes; }));
    // The picked group and proxy are stored in the profile, so the profile itself differs. The
    // set-up state does not depend on these two fields and must not be rebuilt.
    Profile picked = profile;
    picked.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("HK"));
    picked.currentGroupName = QStringLiteral("Auto");
    setProfiles({picked});
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);

    // A DNS edit rebuilds it (the state carries the DNS), but needs no set-up while the override is off.
    const SetupState before = *store().read(setupStateProvider(4)).value();
    // The override was never switched on in this test, so the edit reaches the state without
    // having any effect on the core.
    store().notifier(patchClashConfigProvider).update([](ClashConfig patch) {
        patch.dns.ipv6 = false;
        return patch;
    });
    const auto after = loaded(4);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->dns.ipv6);
    // The two states differ in dns.ipv6, but with the override off needSetup must still answer
    // false.
    EXPECT_FALSE(SetupStateExt::needSetup(*after, before));
}

TEST_F(SetupStateSliceTest, CurrentStateIsNoneWhileANewProfileLoads)
{
    // Standard profiles: their added rules always arrive later from the database's worker.
    const Profile first{.id = 5};
    const Profile second{.id = 6};
    dbtest::run(db().restore({first, second}, {}, {}, {}, {}));
    setProfiles({first, second});
    store().notifier(currentProfileIdProvider).setValue(5);

    // Holds the profile id of each state the listener receives, or nothing when there was no
    // state.
    std::vector<std::optional<qint64>> seen;
    // The immediate call records the empty value at the start, before the first state has loaded.
    // Without it the sequence checked at the end would lack its first entry.
    m_subscriptions.push_back(store().listen(
        currentSetupStateProvider,
        [&seen](const auto *, const std::optional<SetupState> &next) {
            seen.push_back(next ? next->profileId : std::nullopt);
        },
        store::ListenOptions{.fireImmediately = true}));
    ASSERT_TRUE(dbtest::waitUntil([&] { return store().read(currentSetupStateProvider).has_value(); }));
    EXPECT_EQ(store().read(currentSetupStateProvider)->profileId, 5);

    store().notifier(currentProfileIdProvider).setValue(6);
    // Read right after the switch: the state of profile 5 must not linger while that of profile 6
    // is still loading.
    EXPECT_FALSE(store().read(currentSetupStateProvider).has_value());
    ASSERT_TRUE(dbtest::waitUntil([&] { return store().read(currentSetupStateProvider).has_value(); }));
    EXPECT_EQ(store().read(currentSetupStateProvider)->profileId, 6);
    // Start, profile 5 loaded, switch, profile 6 loaded: exactly four values, with no repeated
    // empties in between.
    EXPECT_EQ(seen, (std::vector<std::optional<qint64>>{std::nullopt, 5, std::nullopt, 6}));
}

TEST_F(SetupStateSliceTest, NoProfileGivesTheBareState)
{
    // The DNS override is a global setting, so it must appear even in a state without a profile.
    // All other fields are expected at their defaults.
    store().notifier(overrideDnsProvider).setValue(true);
    const auto state = loaded(std::nullopt);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (SetupState{.overrideDns = true}));
}

TEST_F(SetupStateSliceTest, DroppedWhileLoadingLeavesNothingBehind)
{
    dbtest::run(
        db().restore({Profile{.id = 7}}, {}, {rule(71, "e.com")}, {ProfileRuleLink{.ruleId = 71}}, {}));
    {
        // The subscription lives only inside this block and ends while the member is still
        // loading, which the next line confirms.
        auto watching = store().listen(setupStateProvider(7), [](const auto *, const auto &) {});
        EXPECT_TRUE(store().read(setupStateProvider(7)).isLoading());
    }
    // The member goes, and its rule stream once the computation that waited for it has ended.
    EXPECT_TRUE(dbtest::waitUntil([&] {
        return !store().contains(setupStateProvider(7)) && !store().contains(addedRuleStreamProvider(7));
    }));

    // The store itself may also end while a state loads.
    auto watching = store().listen(setupStateProvider(7), [](const auto *, const auto &) {});
    // The subscription above is still held here, so it outlives its store and is released only at
    // the end of the test.
    m_store.reset();
    // Lets results that were still on their way arrive after the store has gone. TearDown then
    // finds an empty pointer, and resetting it again does nothing.
    QCoreApplication::processEvents();
}

TEST(CoreSlicesTest, FirstValues)
{
    store::Store store;
    EXPECT_FALSE(store.read(realTunEnableProvider));
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    // A seed replaces a provider's first value when the store is created, so the status reads
    // connecting without any write.
    store::Store seeded({coreStatusProvider.seed(CoreStatus::connecting)});
    EXPECT_EQ(seeded.read(coreStatusProvider), CoreStatus::connecting);
}

} // namespace
