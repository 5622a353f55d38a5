/*
 * Runs the account fetches (user, subscription, statistics) against a fake panel in its legacy and
 * PPanel dialects. A test selects a dialect, saves a token, scripts replies on the panel, drives
 * the fetch to its end and then checks the parsed value or failure text, often along with the
 * requests the panel recorded. Scripted replies have to be in place before the fetch that should
 * meet them starts. Later tests cover site configuration, forced fetches and the timed re-asks for
 * a missing subscription URL.
 */
#include "api/session/session_fixture.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

// Maps a dialect to its paths, token and demo account, so that one test body can serve both
// dialects without branching.
class AccountDataTest : public SessionTest
{
  protected:
    void signIn(Dialect dialect)
    {
        // The dialect comes first, so that the token is saved with the matching panel already
        // selected.
        useDialect(dialect);
        run(api().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
    }

    static std::string userPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/user/info") : ppanelPath("public/user/info");
    }
    static std::string subscribePath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/user/getSubscribe")
                                          : ppanelPath("public/user/subscribe");
    }
    static std::string statPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/user/getStat") : ppanelPath("public/user/getStat");
    }
    static const char *token(Dialect dialect)
    {
        return dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken;
    }
    static const char *email(Dialect dialect)
    {
        return dialect == Dialect::legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail;
    }

    void editDemo(Dialect dialect, const std::function<void(testpanel::FakeAccount &)> &edit)
    {
        // A failed assertion here returns from this helper only; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(panel.editAccount(dialect, email(dialect), edit));
    }
};

// Runs each TEST_P body once per dialect; the body reads its dialect with GetParam.
class AccountDataDialectTest : public AccountDataTest, public ::testing::WithParamInterface<Dialect>
{
};

INSTANTIATE_TEST_SUITE_P(BothDialects, AccountDataDialectTest,
                         ::testing::Values(Dialect::legacy, Dialect::ppanel), [](const auto &info) {
                             // The returned word becomes the end of the test's name, so a failure
                             // shows which dialect broke.
                             return info.param == Dialect::legacy ? "legacy" : "ppanel";
                         });

TEST_P(AccountDataDialectTest, FetchesTheUserTheSubscriptionAndTheStatistics)
{
    const Dialect dialect = GetParam();
    // The numbers all differ, so two fields read the wrong way round would show up in the checks
    // below.
    editDemo(dialect, [](testpanel::FakeAccount &a) {
        a.balance = 1234;
        a.commissionBalance = 56;
        a.upload = 10;
        a.download = 20;
        a.transferEnable = 1000;
        a.expiredAt = 1893456000;
        a.deviceLimit = 3;
    });
    signIn(dialect);

    const UserInfo user = run(api().fetchUserInfo()).data;
    EXPECT_EQ(user, (UserInfo{.email = qs(email(dialect)), .balance = 1234, .commissionBalance = 56}));

    const SubscribeInfo info = run(api().fetchSubscribeInfo()).data;
    EXPECT_EQ(info.u, 10);
    EXPECT_EQ(info.d, 20);
    EXPECT_EQ(info.transferEnable, 1000);
    EXPECT_EQ(info.plan.id, 1);
    EXPECT_EQ(info.plan.name, QStringLiteral("Demo plan"));
    EXPECT_EQ(info.deviceLimit, 3);
    // PPanel names the moment of the next reset; both read as the days until it.
    EXPECT_EQ(info.resetDay, 12);
    // This moment is in milliseconds (November 2023), while the account's expiry was given in
    // seconds (start of 2030). Compared without scaling, 1893456000 would lie below 1700000000000
    // and the plan would read as expired.
    EXPECT_FALSE(info.isExpiredAt(1700000000000));
    ASSERT_TRUE(info.subscribeUrl);
    // Read back from the panel, so the test does not depend on which token the demo account was
    // given.
    const std::string subscribeToken = panel.account(dialect, email(dialect))->subscribeToken;
    EXPECT_TRUE(info.subscribeUrl->contains(qs("token=" + subscribeToken)))
        << info.subscribeUrl->toStdString();

    EXPECT_EQ(run(api().fetchUserStat()), (std::vector<qint64>{0, 0, 0}));

    for (const std::string &path : {userPath(dialect), subscribePath(dialect), statPath(dialect)}) {
        SCOPED_TRACE(path);
        const auto sent = panel.requestsTo("GET", path);
        // Exactly one request per fetch, and the size must hold before sent[0] is read. The header
        // is compared with the bare token, so a prefix in front of it would fail.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("authorization"), token(dialect));
    }
}

TEST_P(AccountDataDialectTest, ConcurrentCallersShareOneRequestAndALaterCallSendsAnother)
{
    const Dialect dialect = GetParam();
    signIn(dialect);
    // The user-subscribe reply of PPanel needs the site configuration; fetch it first so only the
    // account requests are counted.
    if (dialect == Dialect::ppanel)
        run(api()._loadPpanelSiteDataIfNeeded());

    // QCoro tasks start running when they are called, not when they are awaited. All six are
    // therefore under way before the first run() below, and the second call of each pair finds the
    // first one's request still open.
    auto user1 = api().fetchUserInfo();
    auto user2 = api().fetchUserInfo();
    auto sub1 = api().fetchSubscribeInfo();
    auto sub2 = api().fetchSubscribeInfo();
    auto stat1 = api().fetchUserStat();
    auto stat2 = api().fetchUserStat();
    EXPECT_EQ(run(std::move(user1)), run(std::move(user2)));
    EXPECT_EQ(run(std::move(sub1)), run(std::move(sub2)));
    EXPECT_EQ(run(std::move(stat1)), run(std::move(stat2)));
    EXPECT_EQ(panel.requestCount("GET", userPath(dialect)), 1u);
    EXPECT_EQ(panel.requestCount("GET", subscribePath(dialect)), 1u);
    EXPECT_EQ(panel.requestCount("GET", statPath(dialect)), 1u);

    // The shared result is not kept as a cache: with the first request finished, the same call
    // goes out again and each count moves from 1 to 2.
    run(api().fetchUserInfo());
    run(api().fetchSubscribeInfo());
    run(api().fetchUserStat());
    EXPECT_EQ(panel.requestCount("GET", userPath(dialect)), 2u);
    EXPECT_EQ(panel.requestCount("GET", subscribePath(dialect)), 2u);
    EXPECT_EQ(panel.requestCount("GET", statPath(dialect)), 2u);
}

TEST_P(AccountDataDialectTest, AFailedRequestIsSharedAndLeavesNothingBehind)
{
    const Dialect dialect = GetParam();
    signIn(dialect);
    // Two callers on a failing reply: both see the panel's message, and the next call asks anew.
    panel.failNext("GET", userPath(dialect), 1, Reply::json(422, Json{{"message", "busy"}}).withDelay(100ms));
    // The 100 ms delay keeps the first request open while the second call starts, so b joins it
    // instead of sending its own.
    auto a = api().fetchUserInfo();
    auto b = api().fetchUserInfo();
    EXPECT_EQ(failureOf(std::move(a)), QStringLiteral("busy"));
    EXPECT_EQ(failureOf(std::move(b)), QStringLiteral("busy"));
    EXPECT_EQ(run(api().fetchUserInfo()).data.email, qs(email(dialect)));
    // One request for the failure that a and b share plus one for the call after it; a third would
    // mean that b had asked for itself.
    EXPECT_EQ(panel.requestCount("GET", userPath(dialect)), 2u);
}

TEST_P(AccountDataDialectTest, WithoutTokenNothingIsSent)
{
    const Dialect dialect = GetParam();
    // Selects the dialect without saving a token, which is the difference from signIn.
    useDialect(dialect);
    EXPECT_EQ(failureOf(api().fetchUserInfo()), appLocalizations().notLoggedInCannotGetUserInfo());
    EXPECT_EQ(failureOf(api().fetchSubscribeInfo()), appLocalizations().notLoggedInCannotGetSubscribe());
    EXPECT_EQ(failureOf(api().fetchSubscribeInfo(true)), appLocalizations().notLoggedInCannotGetSubscribe());
    // Unlike the two fetches above, statistics without a token give an empty result instead of a
    // failure.
    EXPECT_EQ(run(api().fetchUserStat()), std::nullopt);
    // Counted without a path, so a stray request for anything else, such as the site
    // configuration, would fail this too.
    EXPECT_EQ(panel.requestCount(), 0u);
}

TEST_P(AccountDataDialectTest, ARefusedSessionFailsWithATextThatEndsTheSession)
{
    const Dialect dialect = GetParam();
    signIn(dialect);
    // Changing the token on the panel's side after the sign-in leaves the client holding one that
    // the panel no longer knows.
    editDemo(dialect, [](testpanel::FakeAccount &a) { a.token = "rotated"; });
    for (auto failure : {failureOf(api().fetchUserInfo()), failureOf(api().fetchSubscribeInfo())}) {
        ASSERT_TRUE(failure);
        // The text is what tells callers that the session is over, so it is judged with
        // isSessionInvalidApiError and not compared with one fixed wording.
        EXPECT_TRUE(isSessionInvalidApiError(*failure)) << failure->toStdString();
    }
}

// 40005 included: the panel answers it for a token whose session is gone (a device signed out, a lost
// session store), and its own pages sign out on it as on the others.
// A fetch belongs to the sign-in it started under. The PPanel subscription asks for the site configuration
// first: when the account signs out meanwhile and another signs in, the fetch ends there and sends nothing
// with the next account's token; and the answer about the subscription of the account that left, coming
// after, leaves nothing to the next one (such as the subscription a renewal would name).
TEST_F(AccountDataTest, AFetchOfTheAccountThatLeftSendsAndSetsNothingForTheNextOne)
{
    const testpanel::FakeAccount other{
        .dialect = Dialect::ppanel, .email = "other@morvane.test", .token = "other-token", .userId = 7};
    panel.addAccount(other);
    // The account switch is tried at both waiting points of the fetch: while the site
    // configuration is outstanding, and while the subscription rows are.
    for (const std::string held : {ppanelPath("common/site/config"), ppanelPath("public/user/subscribe")}) {
        SCOPED_TRACE(held);
        signIn(Dialect::ppanel);
        // The remembered subscription id belongs to PpanelAdapters and not to this test object, so
        // a value left from before would spoil the last check.
        PpanelAdapters::clearUserSubscribe();
        const auto hold = std::make_shared<testpanel::ReplyHold>();
        // The held reply is a good one in both rounds, so the fetch cannot fail because of its
        // content. In the second round it carries row id 1002, the value that would turn up in
        // currentUserSubscribeId if the late answer were still used.
        panel.failNext("GET", held, 1,
                       Reply::envelope(held == ppanelPath("common/site/config")
                                           ? panel.ppanelSiteConfig()
                                           : Json::parse(R"({"list": [{"id": 1002, "subscribe_id": 1, "status": 1,
                                                             "token": "t"}], "total": 1})"))
                           .heldBy(hold));
        // Dropped before the fetch starts, so that a count of 1 below can only come from this
        // fetch.
        panel.clearRequests();
        auto fetching = api().fetchSubscribeInfo(true);
        // Waits until the panel has received the request; switching accounts earlier would not
        // test an answer that is still outstanding.
        ASSERT_TRUE(testsupport::runUntil([&] { return panel.requestCount("GET", held) == 1; }, 10s));
        // Sign-out and the new sign-in must both be complete before the release, so that the
        // answer arrives under the next account.
        run(api().clearSavedToken());
        run(api().saveToken(qs(other.token)));
        hold->release();
        // The caller gets a failure and not the old account's data, even though the reply itself
        // was a success.
        EXPECT_TRUE(failureOf(std::move(fetching)).has_value());
        for (const testpanel::RecordedRequest &request : panel.requests())
            EXPECT_NE(request.header("Authorization"), other.token) << request.path;
        EXPECT_FALSE(PpanelAdapters::currentUserSubscribeId.has_value());
        // Signs the second account out again, so the next round does not begin with its token.
        run(api().clearSavedToken());
    }
}

TEST_F(AccountDataTest, PpanelSessionCodes40002To40005EndTheSession)
{
    for (const int code : {40002, 40003, 40004, 40005}) {
        SCOPED_TRACE(code);
        // Each scripted reply serves one request, so the three paths are loaded anew for every
        // code.
        for (const char *path : {"public/user/info", "public/user/subscribe", "public/user/getStat"})
            panel.failNext("GET", ppanelPath(path), 1, FakePanel::ppanelSessionEnded(code));
        // Kept as functions and not as tasks: a task would start at once, before the signIn meant
        // for it. The vector also keeps the lambdas alive while their coroutines read the captured
        // this.
        const std::vector<std::function<QCoro::Task<>()>> fetches{
            [this]() -> QCoro::Task<> { co_await api().fetchUserInfo(); },
            [this]() -> QCoro::Task<> { co_await api().fetchSubscribeInfo(true); },
            [this]() -> QCoro::Task<> { co_await api().fetchUserStat(); },
        };
        for (const auto &fetch : fetches) {
            // Signs in for each fetch, because the refusal before it has removed the saved token,
            // as the last check in this loop shows.
            signIn(Dialect::ppanel);
            const std::optional<QString> failure = failureOf(fetch());
            EXPECT_EQ(failure, appLocalizations().loginStatusExpired());
            EXPECT_TRUE(failure && isSessionInvalidApiError(*failure)) << failure.value_or("").toStdString();
            EXPECT_FALSE(api()._getToken());
        }
    }
}

TEST_P(AccountDataDialectTest, APanelThatListsNoActiveSubscriptionGivesNoPlanAndNoUrl)
{
    const Dialect dialect = GetParam();
    // A plan id of 0 makes the fake panel answer as for an account without a subscription.
    editDemo(dialect, [](testpanel::FakeAccount &a) { a.planId = 0; });
    signIn(dialect);
    const SubscribeInfo info = run(api().fetchSubscribeInfo()).data;
    EXPECT_EQ(info.plan.id, 0);
    // With plan id 0 the first of the two texts is chosen, so a missing plan is not reported as an
    // expired one.
    EXPECT_EQ(subscriptionStatusFromInfo(info, QStringLiteral("no plan"), QStringLiteral("expired")),
              (SubscriptionStatus{.isValid = false, .message = QStringLiteral("no plan")}));
}

TEST_P(AccountDataDialectTest, AnExpiredPlanReadsAsExpired)
{
    const Dialect dialect = GetParam();
    // 1600000000 seconds is September 2020, so isExpired, which takes no moment to compare with,
    // reads it as past.
    editDemo(dialect, [](testpanel::FakeAccount &a) { a.expiredAt = 1600000000; });
    signIn(dialect);
    const SubscribeInfo info = run(api().fetchSubscribeInfo()).data;
    // The plan is still named although it has run out; that is what separates this case from an
    // account without a plan, and it makes the status pick the second text.
    EXPECT_EQ(info.plan.id, 1);
    EXPECT_TRUE(info.isExpired());
    EXPECT_EQ(subscriptionStatusFromInfo(info, QStringLiteral("no plan"), QStringLiteral("expired")),
              (SubscriptionStatus{.isValid = false, .message = QStringLiteral("expired")}));
}

// ---- Legacy reply rules ----

struct ReplyCase
{
    const char *name;
    Reply reply;
    // The failure text; none: the subscription reads.
    std::optional<QString> failure;
};

TEST_F(AccountDataTest, LegacySubscriptionRepliesAreJudgedByMessageDataAndStatus)
{
    // A complete record that reads without error, so that in the cases below the wrapping around
    // it or the one altered field decides the outcome.
    const Json subscription{{"u", 1},
                            {"d", 2},
                            {"transfer_enable", 3},
                            {"plan", {{"id", 7}, {"name", "P"}}},
                            {"subscribe_url", "https://s.example.test/x"}};
    // A copy with a number where text belongs; the change does not touch the good record used by
    // the other cases.
    Json wrongUrl = subscription;
    wrongUrl["subscribe_url"] = 5;
    const QString serverError = appLocalizations().getSubscribeInfoFailedServerError();
    // A usable record wins over a message beside it; without a record, the panel's own message is
    // the failure, even when it says "success". The 403 case shows that a good record does not
    // rescue a failing status, and without any message the general server error text is used.
    const std::vector<ReplyCase> cases{
        {"message next to data", Reply::json(Json{{"message", "success"}, {"data", subscription}}),
         std::nullopt},
        {"message with data false", Reply::json(Json{{"message", "success"}, {"data", false}}),
         QStringLiteral("success")},
        {"msg without data", Reply::json(Json{{"msg", "维护中"}}), QStringLiteral("维护中")},
        {"403 without message", Reply::json(403, Json{{"data", subscription}}), serverError},
        {"empty body", Reply::text(200, "", "application/json"), serverError},
        // No answer at all must not read as an account without a subscription.
        {"not a map", Reply::json(Json::array({1, 2})), serverError},
        {"a proxy's page", Reply::text(200, "<html><body>502 Bad Gateway</body></html>", "text/html"),
         serverError},
        {"data null", Reply::json(Json{{"data", nullptr}}), serverError},
        // The reader's own words stay in the log.
        {"unreadable record", Reply::json(Json{{"data", wrongUrl}}),
         appLocalizations().getSubscribeInfoFailed()},
    };
    signIn(Dialect::legacy);
    // Has to exist before the loop, as it must catch what the unreadable record logs.
    LogCapture log;
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is used up by the one fetch below, so no case sees the reply of the case
        // before.
        panel.failNext("GET", legacyPath("/user/getSubscribe"), 1, c.reply);
        EXPECT_EQ(failureOf(api().fetchSubscribeInfo()), c.failure);
    }
    // The precise reason goes to the log, while the caller got the general text expected in the
    // last case.
    EXPECT_TRUE(log.contains(QStringLiteral("expected text, got number")));
}

TEST_F(AccountDataTest, PpanelRepliesThatAreNoSuccessEnvelopeAreFailedFetches)
{
    const QString subscribeError = appLocalizations().getSubscribeInfoFailedServerError();
    const QString userError = appLocalizations().getUserInfoFailedServerError();
    // Three bodies are not an envelope at all, one is an envelope with a failing code and no text,
    // and one reports success with nothing in it.
    const std::vector<std::pair<const char *, Reply>> broken{
        {"a proxy's page",
         Reply::text(200, "<!DOCTYPE html><html><body>Bad Gateway</body></html>", "text/html")},
        {"cut-off JSON",
         Reply::text(200, R"({"code":200,"msg":"success","data":{"list":[{"id":1,"tok)", "application/json")},
        {"a JSON list", Reply::json(Json::array({Json{{"id", 1}}}))},
        {"a failed envelope without text",
         Reply::json(Json{{"code", 500}, {"data", {{"list", Json::array()}}}})},
        {"a success envelope without data", Reply::envelope(nullptr)},
    };
    signIn(Dialect::ppanel);
    // Loaded up front, so that the broken replies meet the account requests and not a fetch still
    // busy with the site configuration.
    run(api()._loadPpanelSiteDataIfNeeded());
    for (const auto &[name, reply] : broken) {
        SCOPED_TRACE(name);
        // The same broken reply is served to both fetches, and each must answer with its own error
        // text.
        panel.failNext("GET", ppanelPath("public/user/subscribe"), 1, reply);
        EXPECT_EQ(failureOf(api().fetchSubscribeInfo()), subscribeError);
        panel.failNext("GET", ppanelPath("public/user/info"), 1, reply);
        EXPECT_EQ(failureOf(api().fetchUserInfo()), userError);
    }
    // An answer that lists no subscription is still one.
    editDemo(Dialect::ppanel, [](testpanel::FakeAccount &a) { a.planId = 0; });
    // The counterpart of the broken replies: a well-formed answer without rows succeeds and gives
    // plan id 0.
    EXPECT_EQ(run(api().fetchSubscribeInfo()).data.plan.id, 0);
}

TEST_F(AccountDataTest, LegacyUserReplyThatIsNoMapFailsWithTheServerErrorText)
{
    signIn(Dialect::legacy);
    // Status 200 alone is not enough when the body is no JSON map.
    panel.failNext("GET", legacyPath("/user/info"), 1, Reply::text(200, "<html>", "text/html"));
    EXPECT_EQ(failureOf(api().fetchUserInfo()), appLocalizations().getUserInfoFailedServerError());
    // The reverse case: the body would read as a user, but the 404 status still makes the fetch
    // fail.
    panel.failNext("GET", legacyPath("/user/info"), 1, Reply::json(404, Json{{"data", {{"email", "x@y"}}}}));
    EXPECT_EQ(failureOf(api().fetchUserInfo()), appLocalizations().getUserInfoFailedServerError());
}

TEST_F(AccountDataTest, LegacySubscriptionPathFollowsSubPath)
{
    // Empty or blank falls back to the default path, a bare name gets "/user/" in front, a path
    // without its leading slash gets one, and a path that starts with a slash is kept.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("/user/getSubscribe")},
        {QStringLiteral("  "), QStringLiteral("/user/getSubscribe")},
        {QStringLiteral("getSubscribe"), QStringLiteral("/user/getSubscribe")},
        {QStringLiteral("user/getSubscribe"), QStringLiteral("/user/getSubscribe")},
        {QStringLiteral("/client/sub"), QStringLiteral("/client/sub")},
    };
    for (const auto &[subPath, path] : cases) {
        RemoteConfig remote;
        remote.subPath = subPath;
        remoteConfigSource().setCurrent(remote);
        EXPECT_EQ(ApiService::_resolveV2SubscribeApiPath(), path) << subPath.toStdString();
    }
    // No remote configuration at all gives the same default as an empty subPath.
    remoteConfigSource().setCurrent(std::nullopt);
    EXPECT_EQ(ApiService::_resolveV2SubscribeApiPath(), QStringLiteral("/user/getSubscribe"));

    // And the request goes there.
    useDialect(Dialect::legacy);
    // Copies the configuration that useDialect left and changes just subPath, so the other
    // settings stay as they are. The dereference needs a current configuration, and the step above
    // had removed it.
    RemoteConfig remote = *currentRemoteConfig();
    remote.subPath = QStringLiteral("getSubscribe2");
    remoteConfigSource().setCurrent(remote);
    panel.route("GET", legacyPath("/user/getSubscribe2"), Reply::json(Json{{"data", {{"u", 5}}}}));
    // Saves the token directly, because signIn would select the dialect again after subPath was
    // set.
    run(api().saveToken(qs(FakePanel::legacyDemoToken)));
    EXPECT_EQ(run(api().fetchSubscribeInfo()).data.u, 5);
}

TEST_F(AccountDataTest, LegacyStatisticsAreReadLeniently)
{
    struct StatCase
    {
        Json data;
        std::optional<std::vector<qint64>> expected;
    };
    // A list needs at least three entries, and one unreadable entry voids it as a whole. Numbers
    // in text count, with spaces around them ignored, fractions are cut (5.9 gives 5), negative
    // values pass, and a fourth entry is kept. Data that is a map gives no statistics.
    const std::vector<StatCase> cases{
        {Json::array({1, 2}), std::nullopt},
        {Json::array({1, "2", 3.0}), std::vector<qint64>{1, 2, 3}},
        {Json::array({1, "x", 3}), std::nullopt},
        {Json::array({4, 5.9, " 6 ", -1}), std::vector<qint64>{4, 5, 6, -1}},
        {Json{{"a", 1}}, std::nullopt},
    };
    signIn(Dialect::legacy);
    for (const StatCase &c : cases) {
        SCOPED_TRACE(c.data.dump());
        panel.failNext("GET", legacyPath("/user/getStat"), 1, Reply::json(Json{{"data", c.data}}));
        EXPECT_EQ(run(api().fetchUserStat()), c.expected);
    }
    // A failing panel gives none rather than an error.
    panel.failNext("GET", legacyPath("/user/getStat"), 1, Reply::json(401, Json{{"message", "未登录"}}));
    EXPECT_EQ(run(api().fetchUserStat()), std::nullopt);
}

// ---- PPanel ----

TEST_F(AccountDataTest, PpanelRefusalsPassUnmapped)
{
    signIn(Dialect::ppanel);
    // The panel's text for a code outside the session codes reaches the caller word for word.
    panel.failNext("GET", ppanelPath("public/user/info"), 1, Reply::envelope(nullptr, 50001, "账户已冻结"));
    EXPECT_EQ(failureOf(api().fetchUserInfo()), QStringLiteral("账户已冻结"));
    // A failing envelope without a text has nothing to pass on, so the fetch falls back to its own
    // server error text.
    panel.failNext("GET", ppanelPath("public/user/info"), 1,
                   Reply::json(500, Json{{"code", 500}, {"data", {{"id", 1}}}}));
    EXPECT_EQ(failureOf(api().fetchUserInfo()), appLocalizations().getUserInfoFailedServerError());
    panel.failNext("GET", ppanelPath("public/user/subscribe"), 1,
                   Reply::json(502, Json{{"code", 502}, {"data", {{"list", Json::array()}}}}));
    EXPECT_EQ(failureOf(api().fetchSubscribeInfo()), appLocalizations().getSubscribeInfoFailedServerError());
    // PPanel statistics failures reach the caller, legacy ones do not.
    panel.failNext("GET", ppanelPath("public/user/getStat"), 1, Reply::envelope(Json::array({1, 2})));
    EXPECT_EQ(run(api().fetchUserStat()), std::nullopt);
}

TEST_F(AccountDataTest, PpanelRawUserMapNeedsAnOkEnvelope)
{
    signIn(Dialect::ppanel);
    // The raw map keeps the panel's own keys, so a field such as refer_code can be read from it
    // directly.
    const Json raw = run(ppanelHttp()._fetchUserRawMap());
    EXPECT_TRUE(raw.contains("refer_code"));
    // The envelope holds data, but its code is 500. Here the panel's "no" is not passed on; the
    // caller gets the general text, unlike a refusal in fetchUserInfo.
    panel.failNext("GET", ppanelPath("public/user/info"), 1, Reply::envelope(Json{{"id", 1}}, 500, "no"));
    EXPECT_EQ(failureOf(ppanelHttp()._fetchUserRawMap()), appLocalizations().getUserInfoFailedServerError());
}

TEST_F(AccountDataTest, PpanelSubscriptionUrlIsBuiltFromTheSiteConfigurationAndTheRowToken)
{
    // Starts from the panel's own configuration and replaces one section, so the rest stays as the
    // panel would send it.
    Json siteConfig = panel.ppanelSiteConfig();
    siteConfig["subscribe"] = Json{{"subscribe_domain", "sub1.example.test\nsub2.example.test"},
                                   {"subscribe_path", "/api/sub"},
                                   {"pan_domain", false}};
    // Set before the fetch, since the URL is put together from whatever configuration the panel
    // serves then.
    panel.setPpanelSiteConfig(siteConfig);
    signIn(Dialect::ppanel);
    const std::string subscribeToken =
        panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->subscribeToken;

    const SubscribeInfo info = run(api().fetchSubscribeInfo()).data;
    EXPECT_EQ(info.subscribeUrl,
              qs("https://sub1.example.test/api/sub?token=" + subscribeToken + "&type=clash"));
    // The fake panel numbers a subscription row as 1000 plus the user id, and the fetch remembers
    // that id.
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeId,
              1000 + panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->userId);
    // The site data went to the configuration service for the next fetches.
    ASSERT_TRUE(config().ppanelSiteData());
    EXPECT_EQ((*config().ppanelSiteData())["subscribe"]["subscribe_path"], "/api/sub");
}

TEST_F(AccountDataTest, PpanelSiteConfigurationIsAskedAgainWhenNoUrlCouldBeBuiltWithoutIt)
{
    signIn(Dialect::ppanel);
    // A row that carries neither a URL nor a token: no URL can be built, with or without site data.
    panel.route("GET", ppanelPath("public/user/subscribe"),
                Reply::envelope(Json{{"list", {{{"id", 1}, {"status", 1}, {"traffic", 10}}}}}));
    // Only the first request for the configuration fails; the one after it gets the panel's normal
    // answer.
    panel.failNext("GET", ppanelPath("common/site/config"), 1, Reply::envelope(nullptr, 500, "later"));
    // Called on the PPanel client without site data, so the client has to ask for the
    // configuration itself.
    const SubscribeInfo info = run(ppanelHttp().fetchSubscribeInfo()).data;
    EXPECT_FALSE(info.subscribeUrl);
    // The row is still read without a URL; its "traffic" of 10 becomes transferEnable.
    EXPECT_EQ(info.transferEnable, 10);
    // One request that failed and one repeated because no URL came out. The second succeeds, but
    // this row cannot give a URL, and the asking stops there.
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 2u);

    // With site data at hand nothing more is asked.
    panel.clearRequests();
    // This row still cannot give a URL, yet the configuration passed in is taken as it is and not
    // fetched again.
    run(ppanelHttp().fetchSubscribeInfo(panel.ppanelSiteConfig()));
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 0u);
}

// ---- Forced fetches and the URL re-asks ----

TEST_F(AccountDataTest, AForcedFetchWaitsForTheRunningOneAndThenSendsItsOwn)
{
    signIn(Dialect::legacy);
    panel.failNext("GET", legacyPath("/user/getSubscribe"), 1,
                   Reply::json(Json{{"data", {{"u", 1}}}}).withDelay(200ms));
    // The order of these three calls is the test: the first request is held for 200 ms, so both
    // later calls find it running.
    auto unforced = api().fetchSubscribeInfo();
    auto forced = api().fetchSubscribeInfo(true);
    // Joins the running request, not the forced one that has not started yet.
    auto joiner = api().fetchSubscribeInfo();
    EXPECT_EQ(run(std::move(unforced)).data.u, 1);
    EXPECT_EQ(run(std::move(joiner)).data.u, 1);
    // The scripted reply was used up by the first request, so the forced fetch reads the account's
    // real upload figure.
    EXPECT_EQ(run(std::move(forced)).data.u,
              panel.account(Dialect::legacy, FakePanel::legacyDemoEmail)->upload);
    // Three callers but two requests: one shared by unforced and joiner, one for forced.
    EXPECT_EQ(panel.requestCount("GET", legacyPath("/user/getSubscribe")), 2u);
}

TEST_F(AccountDataTest, ASubscriptionWithoutUrlIsAskedForAgainOnTheRetrySchedule)
{
    struct ScheduleCase
    {
        const char *name;
        // Whether each answer, in order, carries the URL.
        std::vector<bool> withUrl;
        std::size_t requests;
        bool endsWithUrl;
    };
    // Four requests are the limit: the first and three re-asks. The first answer with a URL ends
    // the series early, and without one the last answer is returned as it is.
    const std::vector<ScheduleCase> cases{
        {"the fourth answer has it", {false, false, false, true}, 4, true},
        {"none has it", {false, false, false, false}, 4, false},
        {"the second answer has it", {false, true}, 2, true},
    };
    for (const ScheduleCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock fake;
        // Declared after the clock it refers to, so it is destroyed before that clock, and placed
        // ahead of signIn so that everything below runs on fake time.
        ClockOverride useFake(fake);
        signIn(Dialect::legacy);
        // Clears what the sign-in may have sent, as arrivals counts requests of any path.
        panel.clearRequests();
        // Copied into the handler, which the panel keeps after this round's locals are gone.
        auto answers = std::make_shared<std::atomic<std::size_t>>(0);
        const std::vector<bool> withUrl = c.withUrl;
        panel.route("GET", legacyPath("/user/getSubscribe"),
                    [answers, withUrl](const testpanel::RecordedRequest &) {
                        const std::size_t n = (*answers)++;
                        // The answer's zero-based number travels in "u", so the result shows which
                        // answer it came from.
                        Json data{{"u", n}};
                        if (n < withUrl.size() && withUrl[n])
                            data["subscribe_url"] = "https://s.example.test/sub?token=x";
                        return Reply::json(Json{{"data", data}});
                    });

        bool done = false;
        SubscribeResponse response;
        // Named, so that the captures outlive the coroutine that reads them.
        const auto fetch = [&]() -> QCoro::Task<> {
            response = co_await api().fetchSubscribeInfoResolvingUrl(false, true);
            done = true;
        };
        auto task = fetch();
        std::vector<std::chrono::milliseconds> arrivals;
        std::size_t seen = 0;
        // An exchange is on its way while the panel client holds a reply. Time stands still until it is
        // answered and handled, however long a loaded machine takes over it: the pauses count from the
        // answer, and the exchange's own time-outs run on this clock too.
        const auto exchanging = [] { return !api().httpClient().findChildren<QNetworkReply *>().isEmpty(); };
        // At 200 ms a step, 100 steps cover 20 s of fake time, far more than the 5.8 s of pauses.
        // The bound stops a fetch that hangs from looping forever.
        for (int step = 0; step < 100 && !done; ++step) {
            QElapsedTimer waited;
            // Measures real time, as the fake clock stands still here; an exchange gets 10 s
            // before the test gives up.
            waited.start();
            while (!done && exchanging() && waited.elapsed() < 10'000) {
                // Lets Qt handle events for about 2 ms of real time, since a reply cannot be
                // delivered while this loop holds the thread.
                QEventLoop loop;
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
                loop.exec();
            }
            ASSERT_TRUE(done || !exchanging()) << "an exchange with the panel did not end";
            // Stamps new requests before the clock moves on, so each carries the fake time at
            // which it was noticed.
            while (panel.requestCount() > seen) {
                ++seen;
                arrivals.push_back(fake.now());
            }
            if (!done)
                fake.advance(200ms);
        }
        run(std::move(task));
        ASSERT_TRUE(done);
        EXPECT_EQ(panel.requestCount("GET", legacyPath("/user/getSubscribe")), c.requests);
        EXPECT_EQ(ApiService::_hasClientSubscribeUrl(response), c.endsWithUrl);
        // The last answer is the one returned: after four requests "u" is 3.
        EXPECT_EQ(response.data.u, qint64(c.requests - 1));
        // Each re-ask waits its pause (0.8 s, 2 s, 3 s) after the answer before it.
        const std::vector<std::chrono::milliseconds> pauses{800ms, 2000ms, 3000ms};
        ASSERT_EQ(arrivals.size(), c.requests);
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            EXPECT_GE(arrivals[i] - arrivals[i - 1], pauses[i - 1]) << i;
        // The three pauses add up to 5.8 s, and 2 s of slack are allowed for steps lost between an
        // answer and the next request. The lower bounds alone would accept a schedule that is far
        // too slow.
        EXPECT_LT(arrivals.back(), 5800ms + 2000ms);
    }
}

TEST_F(AccountDataTest, PreparingTheSessionLoadsThePpanelSiteData)
{
    signIn(Dialect::ppanel);
    // Uses the configuration the fake panel offers for this dialect, and sets it before the
    // session is prepared.
    RemoteConfig remote = fromJson<RemoteConfig>(panel.remoteConfigFor(Dialect::ppanel));
    remoteConfigSource().setCurrent(remote);
    run(api().prepareSubscribeSession());
    EXPECT_TRUE(config().ppanelSiteData());
    // At least one, as the exact number of requests during preparation is not what is tested here.
    EXPECT_GE(panel.requestCount("GET", ppanelPath("common/site/config")), 1u);
    // Prepared once, the subscription fetch asks for nothing more than the rows.
    panel.clearRequests();
    const SubscribeResponse response = run(api().fetchSubscribeInfoResolvingUrl(false, true));
    // Having a URL shows that the stored site data was used, since the count below proves that the
    // configuration was not fetched again.
    EXPECT_TRUE(ApiService::_hasClientSubscribeUrl(response));
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("common/site/config")), 0u);
}

} // namespace
} // namespace sessiontest
