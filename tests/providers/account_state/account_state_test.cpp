/*
 * Drives the user and subscription holders and PanelAction through fetches, restores, refreshes
 * and sign-outs, and judges them by the requests a fake panel counted, the secure store and the
 * links they called. The fixture swaps the process-wide links for lambdas that count into its own
 * members, and each test reaches the holders through a store that it can replace to act out a new
 * run. Most tests follow one pattern: sign in by token, queue a one-time reply, start a task, run
 * it to its end, then compare counts and values. Where order matters, a reply is delayed or held
 * until the panel has seen the request, and throttles are measured on a fake clock that the test
 * moves by hand.
 */
#include "api/panel_session.h"
#include "api/session/session_fixture.h"
#include "common/clock.h"
#include "providers/account_state.h"
#include "providers/panel_action.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

// The account holders and PanelAction in a store of their own, against the fake panel, with the links
// to the shop and the ticket badge recorded.
class AccountStateTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The links are shared by the whole process and the lambdas below capture this fixture, so
        // the earlier links are kept here and put back in TearDown. Without that, a later test
        // could call into a fixture that no longer exists.
        m_savedLinks = accountStateLinks();
        AccountStateLinks &links = accountStateLinks();
        links.clearClientNotices = [this] { ++noticesCleared; };
        // The call is counted before the failure is thrown, so a failed attempt counts as a run
        // too. currencyFailure is read on each call, which lets a test change the outcome between
        // two refreshes.
        links.refreshCurrencySymbol = [this]() -> QCoro::Task<> {
            ++currencyRefreshes;
            if (currencyFailure)
                throw std::runtime_error(currencyFailure->toStdString());
            // A co_return makes the lambda a coroutine, so the exception above travels in the task
            // and surfaces where that task is awaited, not at the call itself.
            co_return;
        };
        links.restoreCurrencySymbol = [this]() -> QCoro::Task<> {
            ++currencyRestores;
            co_return;
        };
        links.updateUnreadFromStat = [this](const std::vector<qint64> &stat) { stats.push_back(stat); };
        panelSessionHooks().showLoginPage = [this] { ++loginPageShown; };
        store = std::make_unique<store::Store>();
    }

    void TearDown() override
    {
        // The holders go first, while the recording links and the base fixture's session are still
        // in place. The reverse order would let them outlive what they were used with.
        store.reset();
        accountStateLinks() = m_savedLinks;
        SessionTest::TearDown();
    }

    // Stores the demo account's token directly instead of logging in, so a test that signs in this
    // way begins with a token whose account the fake panel already knows.
    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        run(api().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
    }

    // These accessors ask the current store on each call, so they follow a test that replaces it.
    // Don't keep a returned reference across such a replacement.
    UserInfoState &user() { return store->notifier(userInfoProvider); }
    SubscribeInfoState &subscription() { return store->notifier(subscribeInfoProvider); }
    PanelAction &action() { return store->read(panelActionProvider); }
    const std::optional<UserInfo> &userValue() { return store->read(userInfoProvider); }
    const std::optional<SubscribeInfo> &subscriptionValue() { return store->read(subscribeInfoProvider); }

    std::size_t legacyRequests(const std::string &path)
    {
        return panel.requestCount("GET", legacyPath(path));
    }

    std::unique_ptr<store::Store> store;
    int noticesCleared = 0;
    int currencyRefreshes = 0;
    int currencyRestores = 0;
    // While set, each currency refresh throws a std::runtime_error with this text; while empty,
    // the refresh succeeds.
    std::optional<QString> currencyFailure;
    // One entry for each time statistics were passed on to the badge, so the size tells how often
    // that happened and an answer that was held back leaves no trace.
    std::vector<std::vector<qint64>> stats;
    int loginPageShown = 0;

  private:
    AccountStateLinks m_savedLinks;
};

// ---- Caches ----

TEST_F(AccountStateTest, FetchedDataIsCachedEncryptedAndRestoredAtTheNextStart)
{
    signIn(Dialect::legacy);
    run(user().fetchUserInfo());
    run(subscription().fetchSubscribeInfo());
    ASSERT_TRUE(userValue());
    ASSERT_TRUE(subscriptionValue());
    // Copies, not references: the store that owns the values is replaced further down, and the
    // restored ones are compared with these.
    const UserInfo fetchedUser = *userValue();
    const SubscribeInfo fetchedSubscription = *subscriptionValue();
    ASSERT_TRUE(fetchedSubscription.subscribeUrl);
    EXPECT_EQ(fetchedUser.email, qs(FakePanel::legacyDemoEmail));

    // On disk: only the encrypted form, and neither the e-mail nor the subscription URL in plain text.
    const std::string file = preferencesFile().dump();
    for (const char *key : {SecureKeys::cachedUserInfo, SecureKeys::cachedSubscribeInfo}) {
        SCOPED_TRACE(key);
        const Json stored = preferencesFile()[key];
        ASSERT_TRUE(stored.is_string());
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with the prefix, not merely that it contains it.
        EXPECT_EQ(stored.get<std::string>().rfind("enc1:", 0), 0u);
    }
    // The whole preferences file is searched, not just the two cache entries, so a plain copy
    // under another key would be found as well.
    EXPECT_EQ(file.find(FakePanel::legacyDemoEmail), std::string::npos);
    EXPECT_EQ(file.find(fetchedSubscription.subscribeUrl->toStdString()), std::string::npos);
    const std::string subscribeToken =
        panel.account(Dialect::legacy, FakePanel::legacyDemoEmail)->subscribeToken;
    // The token is looked for by itself too, because the URL search above would not notice it if
    // it were stored apart from the URL.
    EXPECT_EQ(file.find(subscribeToken), std::string::npos);

    // A new run: start-up restores both before the panel is asked.
    store = std::make_unique<store::Store>();
    // Counting starts anew here, so the zero below speaks of the restore alone and the later count
    // of 1 of the throttled fetch alone.
    panel.clearRequests();
    run(action().restorePanelCache());
    EXPECT_EQ(userValue(), fetchedUser);
    EXPECT_EQ(subscriptionValue(), fetchedSubscription);
    EXPECT_EQ(currencyRestores, 1);
    EXPECT_EQ(panel.requestCount(), 0u);
    // Restored data is no fetch: the next throttled fetch runs at once.
    EXPECT_FALSE(user().lastFetchTime());
    run(user().fetchUserInfoIfNeeded());
    EXPECT_EQ(legacyRequests("/user/info"), 1u);
}

TEST_F(AccountStateTest, RestoringNeverReplacesAShownValueAndSurvivesDamagedCaches)
{
    setSecure(SecureKeys::cachedUserInfo, QStringLiteral(R"({"email":"cached@example.test","balance":1})"));
    setSecure(SecureKeys::cachedSubscribeInfo, QStringLiteral(R"({"u":7,"d":8,"transfer_enable":100})"));
    const UserInfo shown{.email = QStringLiteral("shown@example.test")};
    // Only the user gets a value beforehand. The subscription is still empty, so its cache must be
    // restored in the same run, which shows that the two are decided separately.
    user().setValue(shown);
    run(action().restorePanelCache());
    EXPECT_EQ(userValue(), shown);
    ASSERT_TRUE(subscriptionValue());
    EXPECT_EQ(subscriptionValue()->u, 7);
    EXPECT_EQ(currencyRestores, 1);

    struct DamagedCase
    {
        const char *name;
        QString text;
    };
    // Each text fails at a different step: it doesn't parse, it parses to a list, it parses to a
    // plain text, or it is a map whose field has the wrong type.
    const std::vector<DamagedCase> cases{
        {"not JSON", QStringLiteral("{oops")},
        {"a JSON list", QStringLiteral("[1,2]")},
        {"a JSON text", QStringLiteral("\"x\"")},
        {"a map of the wrong kinds", QStringLiteral(R"({"subscribe_url": 5})")},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<store::Store>();
        setSecure(SecureKeys::cachedUserInfo, c.text);
        setSecure(SecureKeys::cachedSubscribeInfo, c.text);
        run(action().restorePanelCache());
        EXPECT_FALSE(subscriptionValue());
        // The counter belongs to the fixture and runs on across the new stores: 1 from the restore
        // before the loop, plus one for each case so far. For the third case, at index 2, that
        // gives 1 + 2 + 1 = 4, so a damaged cache must not stop the currency restore that goes
        // with it.
        EXPECT_EQ(currencyRestores, 1 + int(&c - cases.data()) + 1);
    }
    // A user cache that is no map leaves the user empty while the rest still runs.
    store = std::make_unique<store::Store>();
    setSecure(SecureKeys::cachedUserInfo, QStringLiteral("[]"));
    setSecure(SecureKeys::cachedSubscribeInfo, QStringLiteral(R"({"u":3})"));
    run(action().restorePanelCache());
    EXPECT_FALSE(userValue());
    ASSERT_TRUE(subscriptionValue());
    EXPECT_EQ(subscriptionValue()->u, 3);
}

TEST_F(AccountStateTest, UpdatesRewriteTheCachesAndSignOutClearsEverything)
{
    signIn(Dialect::legacy);
    user().updateUserInfo(UserInfo{.email = QStringLiteral("top@example.test"), .balance = 500});
    subscription().updateSubscribeInfo(
        SubscribeInfo{.u = 1, .subscribeUrl = QStringLiteral("https://s.example.test/x")});
    run(user().fetchUserInfo());
    run(action().refreshUserStatSilently(false));
    // This and the next check make sure that there is something to clear; otherwise the empty
    // values after the sign-out would prove nothing.
    ASSERT_TRUE(action().lastUserStatRefreshTime());
    EXPECT_TRUE(secure(SecureKeys::cachedSubscribeInfo));

    run(clearLocalPanelSession());
    EXPECT_FALSE(userValue());
    EXPECT_FALSE(subscriptionValue());
    EXPECT_FALSE(user().lastFetchTime());
    EXPECT_FALSE(action().lastUserStatRefreshTime());
    EXPECT_EQ(noticesCleared, 1);
    EXPECT_FALSE(secure(SecureKeys::cachedUserInfo));
    EXPECT_FALSE(secure(SecureKeys::cachedSubscribeInfo));
    EXPECT_FALSE(api()._getToken());

    // The clean-up is registered once, however many holders were made.
    store = std::make_unique<store::Store>();
    // Asking for each holder is enough to make it in the new store. If that registered the
    // clean-up a second time, one sign-out would count more than once and the total would pass 2.
    user();
    subscription();
    action();
    run(clearLocalPanelSession());
    EXPECT_EQ(noticesCleared, 2);
}

TEST_F(AccountStateTest, SignOutRemovesTheCachesEvenWhenNoHolderWasMade)
{
    setSecure(SecureKeys::cachedUserInfo, QStringLiteral(R"({"email":"a@b"})"));
    setSecure(SecureKeys::cachedSubscribeInfo, QStringLiteral(R"({"u":1})"));
    // No accessor is called in this test, so the hooks are installed by hand and the caches are
    // written straight to the secure store.
    installAccountStateSessionHooks();
    run(clearLocalPanelSession());
    EXPECT_FALSE(secure(SecureKeys::cachedUserInfo));
    EXPECT_FALSE(secure(SecureKeys::cachedSubscribeInfo));
}

// ---- Fetches ----

TEST_F(AccountStateTest, AFetchThatEndsAfterSignOutChangesNeitherStateNorCache)
{
    signIn(Dialect::legacy);
    panel.failNext("GET", legacyPath("/user/info"), 1,
                   Reply::json(Json{{"data", {{"email", "late@example.test"}}}}).withDelay(200ms));
    auto fetching = user().fetchUserInfo();
    // The token may go only once the panel has the request; cleared sooner, it could keep the
    // fetch from being sent, and no late answer would be tested. The user was empty from the
    // start, so a value at the end could only come from that answer.
    ASSERT_TRUE(panel.waitForRequests(1));
    run(api().clearSavedToken());
    run(std::move(fetching));
    EXPECT_FALSE(userValue());
    EXPECT_FALSE(secure(SecureKeys::cachedUserInfo));
}

// A payment lands while a refresh asked for before it is still on its way: the record shown afterwards is
// the panel's answer to a request sent after the payment, and the refresh's older answer, however late,
// does not undo it, nor a record set directly meanwhile.
TEST_F(AccountStateTest, ARecordAskedForAfterAChangeIsNotUndoneByAnEarlierAnswer)
{
    signIn(Dialect::legacy);
    const std::string path = legacyPath("/user/info");
    const auto answer = [](const char *email) { return Reply::json(Json{{"data", {{"email", email}}}}); };
    for (const bool setDirectly : {false, true}) {
        SCOPED_TRACE(setDirectly ? "set directly" : "fetched after the change");
        // A held reply leaves only when released, so the order of events is set by the test and
        // not by a delay that a slow machine could upset.
        const auto hold = std::make_shared<testpanel::ReplyHold>();
        panel.clearRequests();
        panel.failNext("GET", path, 1, answer("before@example.test").heldBy(hold));
        auto earlier = user().fetchUserInfo();
        // Once the panel has counted this request, the held reply is taken. Only then is the next
        // one-time reply for the same path queued, so that it goes to the later fetch and not to
        // this one.
        ASSERT_TRUE(testsupport::runUntil([&] { return panel.requestCount("GET", path) == 1; }, 20s));
        std::optional<QCoro::Task<>> later;
        if (setDirectly) {
            user().updateUserInfo(UserInfo{.email = QStringLiteral("after@example.test")});
        } else {
            panel.failNext("GET", path, 1, answer("after@example.test"));
            // Called with true, the fetch sends a request of its own although the earlier one is
            // still open, hence the count of 2 below; the record set directly sends none, hence 1.
            later = user().fetchUserInfo(true);
        }
        hold->release();
        run(std::move(earlier));
        if (later)
            run(std::move(*later));
        EXPECT_EQ(panel.requestCount("GET", path), setDirectly ? 1u : 2u);
        ASSERT_TRUE(userValue());
        EXPECT_EQ(userValue()->email, QStringLiteral("after@example.test"));
    }
}

TEST_F(AccountStateTest, PanelFailuresKeepWhatIsShownAndARefusedSessionReturnsToSignIn)
{
    signIn(Dialect::ppanel);
    const UserInfo shown{.email = QStringLiteral("kept@example.test")};
    user().setValue(shown);

    // A failure of the panel itself says nothing about the session, so the shown value stays and
    // no sign-in page appears. The refusal queued next differs just there: it ends the session and
    // empties the user.
    panel.failNext("GET", ppanelPath("public/user/info"), 1, Reply::envelope(nullptr, 500, "maintenance"));
    run(user().fetchUserInfo());
    EXPECT_EQ(userValue(), shown);
    EXPECT_EQ(loginPageShown, 0);

    panel.failNext("GET", ppanelPath("public/user/info"), 1, FakePanel::notLoggedIn(Dialect::ppanel));
    run(user().fetchUserInfo());
    EXPECT_EQ(loginPageShown, 1);
    EXPECT_FALSE(api()._getToken());
    EXPECT_FALSE(userValue());
}

// The panel refuses a fetch of the account that left only once another has signed in (a slow panel, a
// retried request): the refusal is that account's, so the next one stays signed in, keeps its managed
// profile and gets its own record from a request of its own.
TEST_F(AccountStateTest, ALateRefusalOfTheAccountThatLeftChangesNothingOfTheNextOne)
{
    int profilesCleared = 0;
    panelSessionHooks().clearSubscriptionProfile = [&profilesCleared]() -> QCoro::Task<> {
        ++profilesCleared;
        co_return;
    };
    struct Case
    {
        const char *name;
        Dialect dialect;
        std::string path;
        bool subscription;
    };
    const Case cases[] = {
        {"legacy user", Dialect::legacy, legacyPath("/user/info"), false},
        {"legacy subscription", Dialect::legacy, legacyPath("/user/getSubscribe"), true},
        {"PPanel user", Dialect::ppanel, ppanelPath("public/user/info"), false},
        {"PPanel subscription", Dialect::ppanel, ppanelPath("public/user/subscribe"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nextEmail =
            std::string("next-") + (c.dialect == Dialect::legacy ? "legacy" : "ppanel") + "@morvane.test";
        const std::string nextToken = nextEmail + "-token";
        // The transfer allowance of 777 marks the next account's record, so the check below can
        // tell whose subscription arrived.
        panel.addAccount(testpanel::FakeAccount{.dialect = c.dialect,
                                                .email = nextEmail,
                                                .password = "next-password",
                                                .token = nextToken,
                                                .subscribeToken = nextEmail + "-subscribe",
                                                .userId = 7,
                                                .transferEnable = 777});
        signIn(c.dialect);
        const auto hold = std::make_shared<testpanel::ReplyHold>();
        // The refusal is for one request only: the leaving account's fetch takes it, and the next
        // account's fetch on the same path gets the panel's ordinary answer.
        panel.failNext("GET", c.path, 1, FakePanel::notLoggedIn(c.dialect).heldBy(hold));
        panel.clearRequests();
        auto leaving = c.subscription ? subscription().fetchSubscribeInfo() : user().fetchUserInfo();
        ASSERT_TRUE(testsupport::runUntil([&] { return panel.requestCount("GET", c.path) == 1; }, 20s));

        // The sign-out and the new login both happen while the refusal is held, so it reaches the
        // program when another token is already in use.
        run(clearLocalPanelSession());
        run(api().login(qs(nextEmail), QStringLiteral("next-password")));
        // The next account fetches too while the refusal is still on its way.
        auto next = c.subscription ? subscription().fetchSubscribeInfo() : user().fetchUserInfo();
        hold->release();
        run(std::move(leaving));
        run(std::move(next));

        // Two requests mean that the next account did not join the fetch still open for the one
        // before, whose outcome belongs to the old session.
        EXPECT_EQ(panel.requestCount("GET", c.path), 2u);
        EXPECT_EQ(api()._getToken(), qs(nextToken));
        // Neither counter is reset between the cases, so both must stay at 0 through all four,
        // including the sign-outs that the test makes itself.
        EXPECT_EQ(loginPageShown, 0);
        EXPECT_EQ(profilesCleared, 0);
        if (c.subscription) {
            ASSERT_TRUE(subscriptionValue());
            EXPECT_EQ(subscriptionValue()->transferEnable, 777);
        } else {
            ASSERT_TRUE(userValue());
            EXPECT_EQ(userValue()->email, qs(nextEmail));
        }
        run(clearLocalPanelSession());
    }
}

TEST_F(AccountStateTest, UserFetchesAreThrottledForFiveMinutes)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    run(user().fetchUserInfoIfNeeded());
    EXPECT_EQ(legacyRequests("/user/info"), 1u);
    // Exactly 300 s after the last success still lies inside the window; the fetch goes out only
    // at 300.001 s, after the extra millisecond below.
    fake.advance(300s);
    run(user().fetchUserInfoIfNeeded());
    EXPECT_EQ(legacyRequests("/user/info"), 1u);
    fake.advance(1ms);
    run(user().fetchUserInfoIfNeeded());
    EXPECT_EQ(legacyRequests("/user/info"), 2u);

    // Failures do not count as fetches: the window stays where the last success put it.
    fake.advance(301s);
    panel.failNext("GET", legacyPath("/user/info"), 1, Reply::json(422, Json{{"message", "busy"}}));
    run(user().fetchUserInfoIfNeeded());
    run(user().fetchUserInfoIfNeeded());
    // The two earlier fetches, the one answered with 422 and the retry right after it make 4. Had
    // the failure started a new window, the retry would have been held back and the count would be
    // 3.
    EXPECT_EQ(legacyRequests("/user/info"), 4u);
    EXPECT_FALSE(user().isFetching());
}

TEST_F(AccountStateTest, SubscriptionFetchesAreThrottledAndSingleFlight)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    const std::string path = "/user/getSubscribe";
    run(subscription().fetchSubscribeInfoIfNeeded());
    EXPECT_EQ(legacyRequests(path), 1u);
    fake.advance(299s);
    run(subscription().fetchSubscribeInfoIfNeeded());
    EXPECT_EQ(legacyRequests(path), 1u);
    run(subscription().fetchSubscribeInfoIfNeeded(true));
    EXPECT_EQ(legacyRequests(path), 2u);
    // The window is now counted from the forced fetch, the last success: 301 s after it, an
    // unforced call goes out again.
    fake.advance(301s);
    run(subscription().fetchSubscribeInfoIfNeeded());
    EXPECT_EQ(legacyRequests(path), 3u);

    // Callers during a fetch wait for it; a forced one does not repeat a fetch that just ended.
    panel.failNext("GET", legacyPath(path), 1,
                   Reply::json(Json{{"data", {{"u", 9}, {"subscribe_url", "https://s.example.test/9"}}}})
                       .withDelay(200ms));
    fake.advance(301s);
    auto first = subscription().fetchSubscribeInfoIfNeeded();
    auto unforced = subscription().fetchSubscribeInfoIfNeeded();
    // QCoro tasks start when they are made, so all three calls overlap before any of them is
    // awaited. The fake clock stands still meanwhile, so when the forced caller wakes the last
    // success is 0 s old, and the total rises only from 3 to 4.
    auto forced = subscription().fetchSubscribeInfoIfNeeded(true);
    EXPECT_TRUE(subscription().isFetchInFlight());
    run(std::move(first));
    run(std::move(unforced));
    run(std::move(forced));
    EXPECT_EQ(legacyRequests(path), 4u);
    EXPECT_EQ(subscriptionValue()->u, 9);
    EXPECT_FALSE(subscription().isFetchInFlight());
}

TEST_F(AccountStateTest, AForcedSubscriptionFetchRepeatsOnlyWhenTheLastSuccessIsTwoSecondsOld)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    const std::string path = "/user/getSubscribe";
    // A slow fetch whose end is recorded at the clock's time then; the clock is moved on while it runs.
    panel.failNext(
        "GET", legacyPath(path), 1,
        Reply::json(Json{{"data", {{"subscribe_url", "https://s.example.test/1"}}}}).withDelay(200ms));
    auto first = subscription().fetchSubscribeInfoIfNeeded();
    ASSERT_TRUE(panel.waitForRequests(1));
    auto forced = subscription().fetchSubscribeInfoIfNeeded(true);
    run(std::move(first));
    run(std::move(forced));
    // The forced caller found the fetch just ended: no repeat.
    EXPECT_EQ(legacyRequests(path), 1u);

    // The awaited fetch fails, so the last success is five minutes old when the forced caller looks.
    fake.advance(301s);
    panel.failNext("GET", legacyPath(path), 1, Reply::json(422, Json{{"message", "busy"}}).withDelay(200ms));
    auto failing = subscription().fetchSubscribeInfoIfNeeded();
    // The panel counts from the start of the test: the first fetch and the failing one make 2. The
    // forced caller must come only after the failing fetch is on its way, so that it has something
    // to wait for.
    ASSERT_TRUE(panel.waitForRequests(2));
    auto forcedAgain = subscription().fetchSubscribeInfoIfNeeded(true);
    run(std::move(failing));
    run(std::move(forcedAgain));
    // The first fetch, the failing one and the forced caller's own repeat. The failure did not
    // renew the last success, which is 301 s old by then and so well past two seconds.
    EXPECT_EQ(legacyRequests(path), 3u);
}

// ---- PanelAction ----

TEST_F(AccountStateTest, PanelRefreshThrottleIsThirtySecondsForUnforcedCalls)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    // With the currency included, each refresh that really runs raises currencyRefreshes by one,
    // which makes that counter the measure of runs here.
    const PanelRefreshOptions withCurrency{.includeCurrency = true};

    run(action().refreshPanelDataSilently(false, false, withCurrency));
    EXPECT_EQ(currencyRefreshes, 1);
    fake.advance(10s);
    run(action().refreshPanelDataSilently(false, false, withCurrency));
    EXPECT_EQ(currencyRefreshes, 1);
    // A forced call runs, and leaves the window of the unforced ones where it was.
    run(action().refreshPanelDataSilently(true, false, withCurrency));
    EXPECT_EQ(currencyRefreshes, 2);
    fake.advance(15s);
    run(action().refreshPanelDataSilently(false, false, withCurrency));
    EXPECT_EQ(currencyRefreshes, 2);
    // The clock now stands 31 s after the first run and 21 s after the forced one. That this call
    // runs shows that the window counts from the last unforced run; counted from the forced one,
    // it would still be closed.
    fake.advance(6s);
    run(action().refreshPanelDataSilently(false, false, withCurrency));
    EXPECT_EQ(currencyRefreshes, 3);

    // Signed out, or without a panel base URL, nothing runs.
    action().resetRefreshThrottle();
    // The throttle was just reset and the call below is forced, so only the lack of a base URL can
    // keep the count at 3.
    api().updateBaseUrl(std::nullopt);
    run(action().refreshPanelDataSilently(true, true, withCurrency));
    EXPECT_EQ(currencyRefreshes, 3);
}

TEST_F(AccountStateTest, AForcedRefreshDuringARunningOneWaitsAndThenRunsInFull)
{
    signIn(Dialect::legacy);
    panel.failNext("GET", legacyPath("/user/info"), 1,
                   Reply::json(Json{{"data", {{"email", "first@example.test"}}}}).withDelay(200ms));
    auto silent = action().refreshPanelDataSilently();
    // Made while the silent refresh waits for its delayed reply, so it has to wait as well. It
    // also asks for the subscription, which the silent run leaves out; joining that run's result
    // would therefore not be enough.
    auto visible = action().refreshPanelDataSilently(true, true, {.swallowErrors = false});
    run(std::move(silent));
    run(std::move(visible));
    // The silent run fetched the user once; the forced one fetched it again, and the subscription.
    EXPECT_EQ(legacyRequests("/user/info"), 2u);
    EXPECT_EQ(legacyRequests("/user/getSubscribe"), 1u);
    // The delayed reply carried another address, so the demo account's own shows that the record
    // comes from the second run.
    EXPECT_EQ(userValue()->email, qs(FakePanel::legacyDemoEmail));
    ASSERT_TRUE(subscriptionValue());
}

TEST_F(AccountStateTest, RefreshFailuresReachOnlyTheCallersThatAskForThem)
{
    signIn(Dialect::legacy);
    currencyFailure = QStringLiteral("currency down");
    // swallowErrors is left at its default here, so the failure stays inside; the same call with
    // it set to false hands the message on.
    EXPECT_EQ(failureOf(action().refreshPanelDataSilently(true, false, {.includeCurrency = true})),
              std::nullopt);
    EXPECT_EQ(failureOf(action().refreshPanelDataSilently(true, false,
                                                          {.includeCurrency = true, .swallowErrors = false})),
              QStringLiteral("currency down"));

    // A refused session returns to sign-in and reaches no caller.
    currencyFailure = QStringLiteral("Unauthorized");
    // The link throws the same plain std::runtime_error as before, so the message text alone makes
    // this a refused session. It is dealt with by signing out, and even a caller with
    // swallowErrors set to false gets no error.
    EXPECT_EQ(failureOf(action().refreshPanelDataSilently(true, false,
                                                          {.includeCurrency = true, .swallowErrors = false})),
              std::nullopt);
    EXPECT_EQ(loginPageShown, 1);
    EXPECT_FALSE(api()._getToken());
}

TEST_F(AccountStateTest, TheBackgroundRefreshAtStartUpFetchesTheUserAndTheStatisticsButNotTheSubscription)
{
    signIn(Dialect::legacy);
    action().refreshPanelDataInBackground();
    ASSERT_TRUE(panel.waitForRequests(2));
    // The background call gives back nothing to await. A forced refresh waits for a running one
    // and then runs itself, so it serves as the end point. How much each of the two adds is left
    // open, hence the lower bounds below, while the subscription count must be exactly 0 because
    // neither asks for it.
    run(action().refreshPanelDataSilently(true));
    EXPECT_GE(legacyRequests("/user/info"), 1u);
    EXPECT_GE(currencyRefreshes, 1);
    EXPECT_GE(legacyRequests("/user/getStat"), 1u);
    EXPECT_EQ(legacyRequests("/user/getSubscribe"), 0u);
    EXPECT_TRUE(userValue());
}

TEST_F(AccountStateTest, StatisticsGoToTheBadgeAndTwoNumbersStillStartTheWindow)
{
    FakeClock fake(std::chrono::hours(1));
    ClockOverride useFake(fake);
    signIn(Dialect::legacy);
    panel.failNext("GET", legacyPath("/user/getStat"), 1, Reply::json(Json{{"data", {2, 5, 0}}}));
    run(action().refreshUserStatSilently(false));
    EXPECT_EQ(stats, (std::vector<std::vector<qint64>>{{2, 5, 0}}));

    fake.advance(301s);
    panel.failNext("GET", legacyPath("/user/getStat"), 1, Reply::json(Json{{"data", {1, 2}}}));
    run(action().refreshUserStatSilently(false));
    // Two numbers are not passed on to the badge, so only the first answer is recorded. The
    // request still counts as a success: 299 s later an unforced refresh is held back, and only a
    // forced one goes out.
    EXPECT_EQ(stats.size(), 1u);
    fake.advance(299s);
    run(action().refreshUserStatSilently(false));
    EXPECT_EQ(legacyRequests("/user/getStat"), 2u);
    run(action().refreshUserStatSilently(true));
    EXPECT_EQ(legacyRequests("/user/getStat"), 3u);
}

TEST_F(AccountStateTest, APpanelStatisticsFailureLetsTheNextRefreshTryAtOnce)
{
    signIn(Dialect::ppanel);
    // The body is one byte over the largest reply that the client accepts, so the refresh fails
    // while reading the answer, although the panel did receive the request.
    panel.failNext("GET", ppanelPath("public/user/getStat"), 1,
                   Reply::generatedBody(ApiService::maxReplyBytes + 1));
    run(action().refreshUserStatSilently(false));
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("public/user/getStat")), 1u);
    EXPECT_FALSE(action().lastUserStatRefreshTime());
    run(action().refreshUserStatSilently(false));
    EXPECT_TRUE(action().lastUserStatRefreshTime());
    // A single entry: the failed attempt passed nothing on, and the zeros come from the second
    // refresh, which ran at once because no refresh time had been recorded.
    EXPECT_EQ(stats, (std::vector<std::vector<qint64>>{{0, 0, 0}}));
}

} // namespace
} // namespace sessiontest
