/*
 * Drives the proxies action, and the providers it writes to, against a fake core and a clock that
 * moves when told. A test fills the fake core's answer table and the store, calls the action, then
 * runs the event loop or the clock until the work is done. It then checks three places: the
 * requests the core recorded, the values in the store and the lines logged. The order of the
 * set-up matters, because answers, profile and test URL must be in place before the call that
 * reads them. Replies arrive on a later loop turn, so a result read straight after a call may
 * still be the old one.
 */
#include "common/constant.h"
#include "providers/runtime_state.h"
#include "proxies_fixture.h"

using namespace proxiestest;

namespace {

const QString kUrl = QStringLiteral("https://delay.test/generate_204");
const QString kOtherUrl = QStringLiteral("https://other.test/generate_204");

class ProxiesActionTest : public ProxiesFixture
{
  protected:
    // Starts a refresh and drives loop and clock until it completes.
    void refresh()
    {
        // The 2s are clock time, spent in 10 ms steps, so the waits between retries pass without
        // real sleeping. A failed assertion here leaves this helper and not the calling test,
        // which goes on to its own checks.
        auto running = action().updateGroups();
        ASSERT_TRUE(drive([&] { return running.isReady(); }, 2s));
    }

    void useTestUrl(const QString &url)
    {
        // The update edits the props it is given and hands them back, so the other app settings
        // keep their values.
        store.notifier(appSettingProvider).update([url](AppSettingProps props) {
            props.testUrl = url;
            return props;
        });
    }
};

TEST_F(ProxiesActionTest, RefreshBuildsTheGroupsWithTheStoresInputs)
{
    // P is a select group whose stored choice is the url-test group A, which the core runs on fast.
    core->answer("getProxies",
                 reportOf({{.name = "GLOBAL", .members = {"slow", "P", "fast", "never"}},
                           {.name = "A", .type = "URLTest", .members = {"fast", "slow"}, .now = "fast"},
                           {.name = "P", .members = {"slow", "A"}}}));
    // The delays below are stored under kUrl, so the sort finds them when this is also the URL in
    // effect during the refresh.
    useTestUrl(kUrl);
    store.notifier(proxiesStyleSettingProvider).update([](ProxiesStyleProps props) {
        props.sortType = ProxiesSortType::delay;
        return props;
    });
    // A is reported with fast as its current member, so the stored choice P -> A gives P the 40 ms
    // of fast and not a delay of its own.
    useProfile({{QStringLiteral("P"), QStringLiteral("A")}});
    action().setDelay(Delay{QStringLiteral("slow"), kUrl, 300});
    action().setDelay(Delay{QStringLiteral("fast"), kUrl, 40});

    refresh();
    const QList<Group> groups = store.read(groupsProvider);
    // Fatal because the lines below index the list. The groups come in the order of the report:
    // GLOBAL, A, P.
    ASSERT_EQ(groups.size(), 3);
    // P leads through A to fast (40 ms) and ranks with it, under the user's test URL; the never tested
    // one comes after the measured ones.
    EXPECT_EQ(namesOf(groups[0]), (QStringList{"P", "fast", "slow", "never"}));
    // This is P, reported as slow, A. The order is turned round because A stands for fast with 40
    // ms while slow took 300 ms.
    EXPECT_EQ(namesOf(groups[2]), (QStringList{"A", "slow"}));
    // A usable report ends the refresh at the first request, with no retry.
    EXPECT_EQ(core->count("getProxies"), 1);
    EXPECT_TRUE(logged(QStringLiteral("updateGroups")));
}

TEST_F(ProxiesActionTest, RefreshRetriesEmptyReportsThenGivesUp)
{
    useProfile({});
    // An old list is put in place so that the final check can tell a cleared list from one that
    // was never filled.
    setGroups({groupOf(QStringLiteral("old"), {QStringLiteral("x")})});
    std::vector<std::chrono::milliseconds> askedAt;
    // The report has no entry under "proxies", which counts as empty even though "all" names a
    // group. The lambda notes the fake clock's time at each request, so the gaps between tries can
    // be measured.
    core->answers["getProxies"] = [&](const Json &) {
        askedAt.push_back(clock.now());
        return Json{{"proxies", Json::object()}, {"all", {"GLOBAL"}}};
    };
    auto running = action().updateGroups();
    ASSERT_TRUE(drive([&] { return running.isReady(); }, 2s));
    // One first try and two retries, then the refresh gives up. The count is fatal because the
    // next lines index askedAt[2].
    ASSERT_EQ(askedAt.size(), 3u);
    // A lower bound and not an exact gap: the clock moves in 10 ms steps while replies and timers
    // take their turns on the loop, so a retry may come somewhat later than 200 ms.
    EXPECT_GE(askedAt[1] - askedAt[0], 200ms);
    EXPECT_GE(askedAt[2] - askedAt[1], 200ms);
    EXPECT_TRUE(logged(QStringLiteral("updateGroups error: retry error")));
    // Giving up clears the groups, so "old" does not stay on show after the core has reported
    // nothing.
    EXPECT_TRUE(store.read(groupsProvider).isEmpty());
}

TEST_F(ProxiesActionTest, RefreshKeepsTryingAfterAnEmptyReportAndFailsCleanlyOnABrokenOne)
{
    useProfile({});
    int asked = 0;
    const Json empty{{"proxies", Json::object()}, {"all", Json::array()}};
    const Json report = reportOf({{.name = "GLOBAL", .members = {"a"}}});
    // The first request gets the empty report and later ones the good one, so the refresh must end
    // after exactly two requests.
    core->answers["getProxies"] = [&](const Json &) { return ++asked == 1 ? empty : report; };
    refresh();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(store.read(groupsProvider).size(), 1);

    // A group the build cannot read: no partial list, the error is logged.
    Json broken = reportOf({{.name = "GLOBAL", .members = {"a"}}});
    // The group still has its entry, so the report is not empty. It is the member list, now text
    // where an array belongs, that the build must reject.
    broken["proxies"]["GLOBAL"]["all"] = "not a list";
    core->answer("getProxies", broken);
    refresh();
    // The first refresh had stored one group, so an empty list here shows that the failed build
    // replaced it.
    EXPECT_TRUE(store.read(groupsProvider).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("updateGroups error: proxy group \"GLOBAL\" cannot be read")));
}

TEST_F(ProxiesActionTest, ARefreshThatOutlivesTheLastProfileLeavesNoGroups)
{
    useProfile({});
    setGroups({groupOf(QStringLiteral("old"), {QStringLiteral("x")})});
    // The last profile goes while the core is still answering.
    core->answers["getProxies"] = [this](const Json &) {
        // This runs while the request is being sent, and the fake core delivers its reply on a
        // later loop turn. The refresh therefore starts with a profile and gets its report without
        // one.
        store.notifier(currentProfileIdProvider).setValue(std::nullopt);
        return reportOf({{.name = "GLOBAL", .members = {"DIRECT", "REJECT"}}});
    };
    refresh();
    // The report itself is good, so it is asked for once. The list ends up empty because of the
    // missing profile and not through failed tries.
    EXPECT_EQ(core->count("getProxies"), 1);
    EXPECT_TRUE(store.read(groupsProvider).isEmpty());
}

TEST_F(ProxiesActionTest, ChangeProxyClosesOrResetsConnectionsAsTheSettingSays)
{
    core->answer("changeProxy", "");
    // Both settings run through one fixture, so what the first round sent is cleared before the
    // second. Otherwise methods() would list the requests of both.
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close);
        core->sent.clear();
        store.notifier(appSettingProvider).update([close](AppSettingProps props) {
            props.closeConnections = close;
            return props;
        });
        auto running = action().changeProxy(QStringLiteral("P"), QStringLiteral("HK"));
        settle([&] { return running.isReady(); });
        // The change may be finished before the request about the connections goes out, so five
        // more loop turns let that one be recorded too. It has no entry in the answer table and
        // gets no reply; the test needs to see just that it was sent.
        pump();
        EXPECT_EQ(core->methods(),
                  (std::vector<std::string>{"changeProxy", close ? "closeConnections" : "resetConnections"}));
        // dataOf decodes a payload sent as JSON text, so the comparison is between objects and
        // does not depend on how the text was laid out.
        EXPECT_EQ(core->dataOf("changeProxy").at(0), (Json{{"group-name", "P"}, {"proxy-name", "HK"}}));
    }
}

TEST_F(ProxiesActionTest, ChangeProxyDebounceKeepsTheLastChoiceOfEachGroup)
{
    useProfile({});
    core->answer("changeProxy", "");
    // The refresh that follows the changes needs a report with a proxy in it, since an empty one
    // would be asked for again and spoil the count of one.
    core->answer("getProxies", reportOf({{.name = "GLOBAL", .members = {"a"}}}));
    action().changeProxyDebounce(QStringLiteral("A"), QStringLiteral("a1"));
    advance(100ms);
    action().changeProxyDebounce(QStringLiteral("B"), QStringLiteral("b1"));
    advance(100ms);
    action().changeProxyDebounce(QStringLiteral("A"), QStringLiteral("a2"));
    // With the first choice at 0 ms, B is chosen at 100 and A again at 200. The clock now stands
    // at 790: B went out at about 700, a1 was replaced before its 600 ms were up, and a2 is due at
    // about 800.
    advance(590ms);
    EXPECT_EQ(core->count("changeProxy"), 1) << "B, 600 ms after its choice";
    advance(20ms);
    const std::vector<Json> sent = core->dataOf("changeProxy");
    // Two requests for three choices: a1 is never sent. B comes before A because its wait ended
    // first, although A was chosen first.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Json{{"group-name", "B"}, {"proxy-name", "b1"}}));
    EXPECT_EQ(sent[1], (Json{{"group-name", "A"}, {"proxy-name", "a2"}}));
    // One refresh follows, 600 ms after the last change.
    EXPECT_EQ(core->count("getProxies"), 0);
    // The clock goes from 810 to 1420 ms, past the 1400 at which the refresh is due when counted
    // from the change of A. Had the change of B started a refresh of its own, the count would be
    // two.
    advance(610ms);
    settle([&] { return core->count("getProxies") == 1; });
    EXPECT_EQ(core->count("getProxies"), 1);
}

TEST_F(ProxiesActionTest, SelectionsOfGlobalNeverStayOnSpecialProxies)
{
    struct Case
    {
        const char *what;
        QStringList globalMembers;
        QString group;
        QString proxy;
        QString expected;
    };
    // In the first row GLOBAL is asked for DIRECT and takes A, the first member that is neither
    // DIRECT nor REJECT. The replacement needs such a member and applies to GLOBAL alone: group P
    // keeps DIRECT in the third row although GLOBAL lists A.
    const Case cases[] = {
        {"first real member", {"DIRECT", "REJECT", "A", "B"}, "GLOBAL", "DIRECT", "A"},
        {"no real member", {"DIRECT", "REJECT"}, "GLOBAL", "DIRECT", "DIRECT"},
        {"other group", {"DIRECT", "A"}, "P", "DIRECT", "DIRECT"},
        {"real proxy", {"DIRECT", "A", "B"}, "GLOBAL", "B", "B"},
        {"empty name is stored", {"A"}, "P", "", ""},
    };
    // One profile serves all the rows, so choices pile up in its map. P still holds DIRECT from
    // the third row when the last one stores an empty name over it.
    useProfile({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setGroups({groupOf(QStringLiteral("GLOBAL"), c.globalMembers)});
        EXPECT_EQ(action().updateCurrentSelectedMap(c.group, c.proxy), c.expected);
        ASSERT_TRUE(current());
        // A missing key would also read as an empty string, so the key is checked before its
        // value. Without this the empty name could not be told from no entry.
        ASSERT_TRUE(current()->selectedMap.contains(c.group));
        EXPECT_EQ(current()->selectedMap.value(c.group), c.expected);
    }
}

TEST_F(ProxiesActionTest, UnchangedSelectionsAndGroupNamesWriteNothing)
{
    useProfile({{QStringLiteral("P"), QStringLiteral("HK")}}, QStringLiteral("P"));
    int writes = 0;
    // Connected after the profile is in place, so that the counter starts with the calls under
    // test. It counts changes of the profile list, to show when a call writes nothing.
    QObject::connect(profiles.get(), &Profiles::changed, [&writes] { ++writes; });
    // The unchanged choice is still returned, so a caller can use the result whether or not
    // anything was written.
    EXPECT_EQ(action().updateCurrentSelectedMap(QStringLiteral("P"), QStringLiteral("HK")),
              QStringLiteral("HK"));
    action().updateCurrentGroupName(QStringLiteral("P"));
    EXPECT_EQ(writes, 0);

    action().updateCurrentGroupName(QStringLiteral("Q"));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(current()->currentGroupName, QStringLiteral("Q"));

    // Without a current profile nothing is stored, but the (replaced) name still comes back.
    store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    // REJECT is replaced by JP from the group list in the store, which does not depend on a
    // current profile. The profile is needed just for storing.
    setGroups({groupOf(QStringLiteral("GLOBAL"), {"REJECT", "JP"})});
    EXPECT_EQ(action().updateCurrentSelectedMap(QStringLiteral("GLOBAL"), QStringLiteral("REJECT")),
              QStringLiteral("JP"));
    action().updateCurrentGroupName(QStringLiteral("R"));
    // Still one write, the one for Q: neither the choice of JP nor the name R was stored.
    EXPECT_EQ(writes, 1);
}

TEST_F(ProxiesActionTest, FixGlobalSelectionFollowsTheViewedGroup)
{
    const Group global = groupOf(QStringLiteral("GLOBAL"), {"DIRECT", "HK", "JP"});
    const Group p = groupOf(QStringLiteral("P"), {"HK", "DIRECT"});

    // The group last viewed chose HK, which GLOBAL lists: GLOBAL follows.
    setGroups({global, p});
    useProfile(
        {{QStringLiteral("P"), QStringLiteral("HK")}, {QStringLiteral("GLOBAL"), QStringLiteral("JP")}},
        QStringLiteral("P"));
    // The stored JP gives way to HK. The next line checks that the new choice was saved as well as
    // returned.
    EXPECT_EQ(action().fixGlobalGroupProxySelection(), QStringLiteral("HK"));
    EXPECT_EQ(current()->selectedMap.value(QStringLiteral("GLOBAL")), QStringLiteral("HK"));

    // A viewed group on DIRECT leaves GLOBAL on its own choice.
    useProfile(
        {{QStringLiteral("P"), QStringLiteral("DIRECT")}, {QStringLiteral("GLOBAL"), QStringLiteral("JP")}},
        QStringLiteral("P"));
    // GLOBAL lists DIRECT too, so membership is not what stops it from following P here. DIRECT is
    // simply not taken over, and JP stays.
    EXPECT_EQ(action().fixGlobalGroupProxySelection(), QStringLiteral("JP"));

    // GLOBAL without any choice takes its first real member.
    useProfile({}, QStringLiteral("GLOBAL"));
    // The members are DIRECT, HK, JP; DIRECT is passed over and HK is both returned and stored.
    EXPECT_EQ(action().fixGlobalGroupProxySelection(), QStringLiteral("HK"));
    EXPECT_EQ(current()->selectedMap.value(QStringLiteral("GLOBAL")), QStringLiteral("HK"));

    // No GLOBAL group and no choice: nothing.
    setGroups({p});
    useProfile({});
    EXPECT_EQ(action().fixGlobalGroupProxySelection(), std::nullopt);
    // With no result there must be no entry either, since an empty one would read as a choice.
    EXPECT_FALSE(current()->selectedMap.contains(QStringLiteral("GLOBAL")));
}

TEST_F(ProxiesActionTest, DelaysAreStoredAsMeasured)
{
    int notified = 0;
    keep.push_back(
        store.listen(delayDataSourceProvider, [&notified](const auto *, const auto &) { ++notified; }));
    struct Case
    {
        std::optional<qint64> value;
        std::optional<int> stored;
    };
    // Zero and -1 are kept as they are, and neither is turned into "no result". The null row runs
    // under the name p999, which no other row uses, so nothing is stored there before it.
    const Case cases[] = {{100, 100}, {5, 5}, {1, 1}, {0, 0}, {-1, -1}, {std::nullopt, std::nullopt}};
    for (const Case &c : cases) {
        const QString name = QStringLiteral("p") + QString::number(c.value.value_or(999));
        // Written straight to the provider and not through the action, so a change is heard
        // without the loop running, and the counter can be checked right after the call.
        store.notifier(delayDataSourceProvider).setDelay(Delay{name, kUrl, c.value});
        const DelayMap &map = store.read(delayDataSourceProvider);
        EXPECT_EQ(map.value(kUrl).value(name, std::nullopt), c.stored) << name.toStdString();
    }
    // Null where nothing was stored changes nothing: five notifications for six results.
    EXPECT_EQ(notified, 5);
    // The same 100 for the same name and URL is no change, so the count stays at five.
    store.notifier(delayDataSourceProvider).setDelay(Delay{QStringLiteral("p100"), kUrl, 100});
    EXPECT_EQ(notified, 5);

    // The first result under a new URL makes its map; the other URL keeps its entries.
    store.notifier(delayDataSourceProvider).setDelay(Delay{QStringLiteral("p100"), kOtherUrl, 80});
    EXPECT_EQ(notified, 6);
    EXPECT_EQ(store.read(delayDataSourceProvider).value(kOtherUrl).value(QStringLiteral("p100")), 80);
    EXPECT_EQ(store.read(delayDataSourceProvider).value(kUrl).value(QStringLiteral("p100")), 100);
}

TEST_F(ProxiesActionTest, AResultEndsTheMarkOfItsTest)
{
    // The same proxy is under test for two URLs at once. Marks are kept by URL and name, so a
    // result for one must leave the other.
    store.notifier(delayTestingProvider).start(kUrl, QStringLiteral("HK"));
    store.notifier(delayTestingProvider).start(kOtherUrl, QStringLiteral("HK"));
    // A new mark can be read only after it has been announced on a later loop turn, hence the wait
    // before the result is sent.
    ASSERT_TRUE(settle([&] { return !store.read(delayTestingProvider).isEmpty(); }));
    action().setDelay(Delay{QStringLiteral("HK"), kUrl, 0});
    ASSERT_TRUE(settle([&] { return !store.read(delayTestingProvider).contains(kUrl, QStringLiteral("HK")); }));
    EXPECT_TRUE(store.read(delayTestingProvider).contains(kOtherUrl, QStringLiteral("HK")));
    // A measured 0 ms is a result, not a test under way.
    EXPECT_EQ(store.read(delayDataSourceProvider).value(kUrl).value(QStringLiteral("HK")), 0);
}

// All the tests of a group start in one turn and many results arrive in one: the views hear of each
// such batch once, however large it is.
TEST_F(ProxiesActionTest, TheMarksAndResultsOfOneTurnAreAnnouncedOnce)
{
    int marksHeard = 0;
    int delaysHeard = 0;
    keep.push_back(store.listen(delayTestingProvider, [&](const auto *, const auto &) { ++marksHeard; }));
    keep.push_back(store.listen(delayDataSourceProvider, [&](const auto *, const auto &) { ++delaysHeard; }));
    QStringList names;
    for (int i = 0; i < 500; ++i)
        names.append(QStringLiteral("n") + QString::number(i));

    // The 500 starts run without a loop turn between them, which is what makes them one batch.
    for (const QString &name : std::as_const(names))
        store.notifier(delayTestingProvider).start(kUrl, name);
    ASSERT_TRUE(settle([&] { return marksHeard > 0; }));
    EXPECT_EQ(marksHeard, 1);
    EXPECT_TRUE(store.read(delayTestingProvider).contains(kUrl, QStringLiteral("n499")));

    for (qsizetype i = 0; i < names.size(); ++i)
        action().setDelay(Delay{names.at(i), kUrl, 10 + i});
    // Through the action, a result both stores its delay and ends its mark. The wait asks for the
    // empty marks and for their announcement, so the counts below are taken after the batch is
    // through.
    ASSERT_TRUE(settle([&] { return store.read(delayTestingProvider).isEmpty() && marksHeard > 1; }));
    EXPECT_EQ(marksHeard, 2);
    EXPECT_EQ(delaysHeard, 1);
    EXPECT_EQ(store.read(delayDataSourceProvider).value(kUrl).size(), 500);
    // The last name has i = 499 and so 10 + 499 = 509 ms, which shows that the single announcement
    // did not cost any later result.
    EXPECT_EQ(store.read(delayDataSourceProvider).value(kUrl).value(QStringLiteral("n499")), 509);
}

// The marks are a value: what a reader took keeps what it was told, and a mark is seen once announced.
TEST_F(ProxiesActionTest, AReaderSeesTheMarksItWasToldOfAndNoOthers)
{
    // Taken as a copy and not as a reference, since the test compares it after the provider has
    // moved on.
    const DelayTestingMarks none = store.read(delayTestingProvider);
    store.notifier(delayTestingProvider).start(kUrl, QStringLiteral("HK"));
    // No loop turn has run since start, so the mark is not announced yet and a reader must not see
    // it.
    EXPECT_FALSE(store.read(delayTestingProvider).contains(kUrl, QStringLiteral("HK")));
    ASSERT_TRUE(
        settle([&] { return store.read(delayTestingProvider).contains(kUrl, QStringLiteral("HK")); }));
    EXPECT_FALSE(none.contains(kUrl, QStringLiteral("HK")));

    const DelayTestingMarks testing = store.read(delayTestingProvider);
    action().setDelay(Delay{QStringLiteral("HK"), kUrl, 40});
    ASSERT_TRUE(settle([&] { return store.read(delayTestingProvider).isEmpty(); }));
    EXPECT_TRUE(testing.contains(kUrl, QStringLiteral("HK")));
    // Ending the last mark gives back a value equal to the one read before any test began, with no
    // empty entry left for the URL.
    EXPECT_EQ(store.read(delayTestingProvider), none);
}

TEST_F(ProxiesActionTest, SetProviderReplacesOnlyAKnownEntryInPlace)
{
    const auto provider = [](const char *name, qint64 count) {
        ExternalProvider p;
        p.name = QString::fromLatin1(name);
        p.count = count;
        return p;
    };
    // The known entry is put in the middle, so that a replacement which removed it and added it at
    // the end would change the order and fail.
    store.notifier(providersProvider).setValue({provider("a", 1), provider("b", 2), provider("c", 3)});
    int notified = 0;
    keep.push_back(store.listen(providersProvider, [&notified](const auto *, const auto &) { ++notified; }));

    store.notifier(providersProvider).setProvider(provider("b", 20));
    EXPECT_EQ(store.read(providersProvider),
              (QList<ExternalProvider>{provider("a", 1), provider("b", 20), provider("c", 3)}));
    store.notifier(providersProvider).setProvider(provider("x", 9));
    store.notifier(providersProvider).setProvider(std::nullopt);
    // Just the change of b is heard. An unknown name is not added, and null is ignored.
    EXPECT_EQ(notified, 1);

    // add returns the number from before the step, 0, while the store already holds 1.
    EXPECT_EQ(store.notifier(sortNumProvider).add(), 0);
    EXPECT_EQ(store.read(sortNumProvider), 1);
}

TEST_F(ProxiesActionTest, UpdateProvidersTakesTheCoresList)
{
    // The list is sent as JSON text inside the reply, because of dump(), so the action has to
    // decode the data before it can read the array.
    core->answer("getExternalProviders", Json::array({Json{{"name", "sub"},
                                                           {"type", "Proxy"},
                                                           {"count", 3},
                                                           {"vehicle-type", "HTTP"},
                                                           {"update-at", "2024-05-01T10:00:00Z"}}})
                                             .dump());
    auto running = action().updateProviders();
    settle([&] { return running.isReady(); });
    ASSERT_EQ(store.read(providersProvider).size(), 1);
    EXPECT_EQ(store.read(providersProvider).at(0).name, QStringLiteral("sub"));
}

TEST_F(ProxiesActionTest, StaleDelayCachesAreDroppedAndTheGroupsRefreshed)
{
    useProfile({});
    useTestUrl(kUrl);
    core->answer("getProxies", reportOf({{.name = "GLOBAL", .members = {"a"}}}));
    struct Case
    {
        const char *what;
        QStringList urls;
        bool dropped;
    };
    // Entries are stale as soon as there is a URL other than the effective one among them. The
    // whole cache then goes, as the last row shows: the results under kUrl are dropped along with
    // the others.
    const Case cases[] = {
        {"empty", {}, false},
        {"only the effective URL", {kUrl}, false},
        {"only another URL", {kOtherUrl}, true},
        {"two URLs", {kUrl, kOtherUrl}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &url : c.urls)
            action().setDelay(Delay{QStringLiteral("a"), url, 50});
        // Requests add up over the rows, so each row compares with the count it started from.
        const int before = core->count("getProxies");
        action().pruneStaleDelayCache();
        // The first row has nothing stored, so its cache is empty without having been dropped.
        // That is why an empty URL list is accepted as well.
        EXPECT_EQ(store.read(delayDataSourceProvider).isEmpty(), c.dropped || c.urls.isEmpty());
        // The refresh waits about 300 ms after the cache is dropped: none may have gone out at 290
        // ms, and it must be there soon after 310.
        advance(290ms);
        EXPECT_EQ(core->count("getProxies"), before);
        advance(20ms);
        // When no refresh is expected the condition holds at once, so those rows do not sit out
        // the full time limit.
        settle([&] { return core->count("getProxies") > before || !c.dropped; });
        EXPECT_EQ(core->count("getProxies"), before + (c.dropped ? 1 : 0));
        // The rows that drop nothing leave their entries behind, so the cache is emptied by hand
        // before the next one.
        store.notifier(delayDataSourceProvider).setValue(DelayMap{});
        advance(100ms);
    }
}

TEST_F(ProxiesActionTest, ANewTestUrlReachesTheCoreOnlyAfterStartUp)
{
    int syncs = 0;
    // The hook counts its calls in place of a real sync with the core.
    action().setSyncCoreTestUrl([&syncs]() -> QCoro::Task<> {
        ++syncs;
        co_return;
    });
    action().setDelay(Delay{QStringLiteral("a"), kUrl, 50});
    action().onEffectiveTestUrlChanged();
    // The cache is dropped whether or not start-up is over; what waits for start-up is the sync.
    EXPECT_TRUE(store.read(delayDataSourceProvider).isEmpty());
    EXPECT_EQ(syncs, 0);
    EXPECT_TRUE(logged(QStringLiteral("effective test url changed, refreshing delay cache")));

    store.notifier(initProvider).setValue(true);
    // The same call now reaches the hook, and does so before it returns, as no loop turn runs
    // before the count is checked.
    action().onEffectiveTestUrlChanged();
    EXPECT_EQ(syncs, 1);
}

} // namespace
