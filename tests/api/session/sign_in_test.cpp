/*
 * Tests signing in to the panel and the silent sign-in at start-up, from the typed input to the
 * stored token. The SignInTest cases script the fake panel's replies, call login and compare the
 * requests the panel recorded, the failure text, and the token in memory and in the encrypted
 * preferences. The StartupRefreshTest cases begin with an old token and saved credentials, then
 * check that a refresh replaces that token, is shared by concurrent callers and can be waited for.
 * The API client is one object for the whole process, so timings or connections changed on it have
 * to be put back by the test.
 */
#include "common/future_ext.h"
#include "l10n/app_localizations.h"
#include "session_fixture.h"

#include <QDateTime>

// The transport's timing seam (a friend of ApiService).
class ApiServiceTestAccess
{
  public:
    // Cuts the pause between retries from 1s to 1ms so that a test can run through all of them
    // quickly. Pair it with useDefaultTimings, because the client outlives the test.
    static void useShortRetryPauses(ApiService &api)
    {
        using namespace std::chrono_literals;
        api.setTransportTimings(5s, 5s, 5s, 1ms);
    }
    static void useDefaultTimings(ApiService &api)
    {
        using namespace std::chrono_literals;
        api.setTransportTimings(30s, 30s, 35s, 1s);
    }
};

namespace sessiontest {
namespace {

class SignInTest : public SessionTest
{
};

TEST_F(SignInTest, LegacySignInSendsTrimmedFormFieldsAndStoresTheTokenEncrypted)
{
    // Characters that mean something in a form body must arrive as typed.
    const std::string password = "a+b&c=d é";
    // The session and subscription tokens differ on purpose, so storing the wrong one shows up.
    panel.addAccount(testpanel::FakeAccount{.dialect = Dialect::legacy,
                                            .email = "odd@morvane.test",
                                            .password = password,
                                            .token = "odd-session-token",
                                            .subscribeToken = "odd-subscribe"});
    useDialect(Dialect::legacy);

    // Blanks and the tab around the input are dropped, while the blank inside the password must
    // survive.
    const Json data = run(api().login(QStringLiteral("  odd@morvane.test "), qs("  " + password + "\t")));
    EXPECT_EQ(data.value("auth_data", ""), "odd-session-token");

    const auto logins = panel.requestsTo("POST", legacyPath("/passport/auth/login"));
    ASSERT_EQ(logins.size(), 1u);
    // rfind with position 0 is a starts-with test, so a charset after the media type is accepted.
    EXPECT_EQ(logins[0].contentType.rfind("application/x-www-form-urlencoded", 0), 0u)
        << logins[0].contentType;
    // Nobody is signed in yet, so the login itself must carry no token.
    EXPECT_FALSE(logins[0].hasHeader("authorization"));
    EXPECT_EQ(logins[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                          {"email", "odd@morvane.test"}, {"password", password}}));

    // The session token (auth_data), not the subscription token that the reply also holds.
    EXPECT_EQ(api()._getToken(), QStringLiteral("odd-session-token"));
    const Json stored = preferencesFile();
    ASSERT_TRUE(stored.contains("auth_token"));
    const std::string onDisk = stored["auth_token"].get<std::string>();
    // On disk the value has the "enc1:" prefix and nowhere contains the plain token; reading it
    // through the secure preferences gives the plain text back.
    EXPECT_EQ(onDisk.rfind("enc1:", 0), 0u);
    EXPECT_EQ(onDisk.find("odd-session-token"), std::string::npos);
    EXPECT_EQ(secure(SecureKeys::authToken), QStringLiteral("odd-session-token"));

    // Later requests carry the token exactly as issued.
    const PanelResponse info = run(api().panelRequest("GET", QStringLiteral("/user/info")));
    EXPECT_EQ(info.statusCode, 200);
    const auto infos = panel.requestsTo("GET", legacyPath("/user/info"));
    ASSERT_EQ(infos.size(), 1u);
    // The header is the bare token, with no scheme word such as "Bearer" before it.
    EXPECT_EQ(infos[0].header("authorization"), "odd-session-token");
}

TEST_F(SignInTest, PpanelSignInSendsJsonWithTheCaptchaTokenOnlyWhenGiven)
{
    useDialect(Dialect::ppanel);
    const Json data = run(api().login(qs(FakePanel::ppanelDemoEmail), qs(FakePanel::ppanelDemoPassword),
                                      QStringLiteral("cf-123")));
    EXPECT_EQ(data, (Json{{"token", FakePanel::ppanelDemoToken}}));
    // A null captcha token must leave the field out altogether, not send it empty.
    run(api().login(qs(FakePanel::ppanelDemoEmail), qs(FakePanel::ppanelDemoPassword), QString()));

    const auto logins = panel.requestsTo("POST", ppanelPath("auth/login"));
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].contentType.rfind("application/json", 0), 0u);
    // No "identifier": the panel keeps one as a device that may sign in without the password.
    EXPECT_EQ(logins[0].json(), (Json{{"email", FakePanel::ppanelDemoEmail},
                                      {"password", FakePanel::ppanelDemoPassword},
                                      {"cf_token", "cf-123"}}));
    // Compared with the first login, which sent "cf_token" with the given value.
    EXPECT_FALSE(logins[1].json()->contains("cf_token"));
    EXPECT_EQ(api()._getToken(), qs(FakePanel::ppanelDemoToken));

    run(api().panelRequest("GET", QStringLiteral("public/user/info")));
    const auto infos = panel.requestsTo("GET", ppanelPath("public/user/info"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].header("authorization"), FakePanel::ppanelDemoToken);
}

TEST_F(SignInTest, InputIsCheckedBeforeAnyRequest)
{
    useDialect(Dialect::legacy);
    struct Case
    {
        const char *email;
        const char *password;
        QString expected;
    };
    // The length is checked after trimming: "  12345  " has nine characters but only five count,
    // so it is refused. Exactly six, as in the login further down, is enough.
    const Case cases[] = {
        {"   ", "secret1", QStringLiteral("Please input email address")},
        {"a@b.c", "  \t ", QStringLiteral("Please input password")},
        {"  a@b.c  ", "  12345  ", QStringLiteral("Password length cannot be less than 6 characters")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureOf(api().login(QString::fromUtf8(c.email), QString::fromUtf8(c.password))),
                  c.expected);
    // Counts requests to any path, so none of the refused inputs reached the panel.
    EXPECT_EQ(panel.requestCount(), 0u);

    panel.route("POST", legacyPath("/passport/auth/login"), Reply::json(Json{{"data", {{"token", "t6"}}}}));
    run(api().login(QStringLiteral("  a@b.c  "), QStringLiteral("  123456  ")));
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/auth/login"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formField("email"), "a@b.c");
    EXPECT_EQ(sent[0].formField("password"), "123456");
}

// One row of the login reply table. When `token` is set the login must succeed and `failure` is
// not looked at; when it is empty the login must fail with exactly `failure`.
struct ReplyCase
{
    const char *name;
    Reply reply;
    // The token taken, or the failure text.
    std::optional<QString> token;
    QString failure;
};

// The rows pin down the order of the lookups. A null auth_data falls through to token, but an
// empty one ends the search, so "t3" is not taken and the login fails. A number is turned into
// text. For the failure text a blank message gives way to msg, and the text is trimmed: " nope "
// becomes "nope".
std::vector<ReplyCase> loginReplies()
{
    // Used for bodies that are not a JSON object; the HTTP status follows in full-width brackets,
    // even when it is 200. An empty body has a text of its own.
    const QString formatError = QStringLiteral("Login failed, server returned format error");
    return {
        {"auth_data null, token present",
         Reply::json(Json::parse(R"({"data":{"auth_data":null,"token":"t1"}})")),
         QStringLiteral("t1"),
         {}},
        {"access_token only",
         Reply::json(Json::parse(R"({"data":{"access_token":"t2"}})")),
         QStringLiteral("t2"),
         {}},
        {"numeric token",
         Reply::json(Json::parse(R"({"data":{"token":12345}})")),
         QStringLiteral("12345"),
         {}},
        {"empty auth_data wins over token",
         Reply::json(Json::parse(R"({"data":{"auth_data":"","token":"t3"},"message":" nope "})")),
         std::nullopt, QStringLiteral("nope")},
        {"no token: message",
         Reply::json(Json::parse(R"({"data":{"is_admin":0},"message":"Bad credentials"})")), std::nullopt,
         QStringLiteral("Bad credentials")},
        {"no token: blank message, msg",
         Reply::json(Json::parse(R"({"data":{},"message":"  ","msg":"use msg"})")), std::nullopt,
         QStringLiteral("use msg")},
        {"no token, no message", Reply::json(Json::parse(R"({"data":{}})")), std::nullopt,
         QStringLiteral("Login failed, please retry")},
        {"401 with msg only", Reply::json(401, Json::parse(R"({"msg":"wrong password"})")), std::nullopt,
         QStringLiteral("wrong password")},
        {"data not a map", Reply::json(Json::parse(R"({"data":"x","message":"refused"})")), std::nullopt,
         QStringLiteral("refused")},
        {"text body", Reply::text(502, "Bad gateway"), std::nullopt, formatError + QStringLiteral("（502）")},
        {"JSON list", Reply::json(200, Json::array()), std::nullopt, formatError + QStringLiteral("（200）")},
        {"empty body", Reply::text(200, ""), std::nullopt,
         QStringLiteral("Login failed, server returned empty data")},
    };
}

TEST_F(SignInTest, ReplyTableInBothDialects)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        useDialect(dialect);
        const std::string path =
            dialect == Dialect::legacy ? legacyPath("/passport/auth/login") : ppanelPath("auth/login");
        for (const ReplyCase &c : loginReplies()) {
            SCOPED_TRACE(std::string(c.name) + (dialect == Dialect::legacy ? " (legacy)" : " (ppanel)"));
            // Without this a token taken in an earlier row would still be there and fail the rows
            // that expect none.
            run(api().clearSavedToken());
            // Each row routes the same path again, so the newest reply has to take the place of
            // the one before.
            panel.route("POST", path, c.reply);
            // The input must pass the local checks, or the login would stop before it reached the
            // scripted reply.
            const std::optional<QString> failure =
                failureOf(api().login(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
            if (c.token) {
                EXPECT_EQ(failure, std::nullopt);
                EXPECT_EQ(api()._getToken(), c.token);
            } else {
                EXPECT_EQ(failure, c.failure);
                EXPECT_EQ(api()._getToken(), std::nullopt);
            }
        }
    }
}

TEST_F(SignInTest, UnreachablePanelEndsInTheLoginFailedText)
{
    useDialect(Dialect::legacy);
    ApiServiceTestAccess::useShortRetryPauses(api());
    // Every send is dropped: after the client's retries and its failover the final failure is mapped.
    panel.route("POST", legacyPath("/passport/auth/login"), Reply::drop());
    const std::optional<QString> failure =
        failureOf(api().login(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    // Restored before the checks, so the other tests get the normal timings back whatever the
    // outcome here.
    ApiServiceTestAccess::useDefaultTimings(api());
    EXPECT_EQ(failure, QStringLiteral("Login failed: Request failed, retried 3 times"));
    // The first send plus three retries makes 4; failover may add more, hence "at least".
    EXPECT_GE(panel.requestCount("POST", legacyPath("/passport/auth/login")), 4u);
    EXPECT_EQ(api()._getToken(), std::nullopt);
}

TEST_F(SignInTest, ASignInRedirectedToAnotherOriginSendsNothingThereAndStoresNoToken)
{
    // Another origin that would hand out a session for anything it is sent.
    FakePanel elsewhere;
    // Clients commonly turn a POST into a GET on 302 and 303 and keep the method on 307 and 308,
    // so both methods are routed: whichever way the redirect was followed, it would find a session
    // there.
    for (const char *method : {"GET", "POST"})
        elsewhere.route(method, legacyPath("/passport/auth/login"),
                        Reply::json(Json{{"data", {{"auth_data", "foreign-token"}}}}));
    const std::string target = elsewhere.url(qs(legacyPath("/passport/auth/login"))).toString().toStdString();

    for (const int status : {307, 308, 303, 302}) {
        SCOPED_TRACE(status);
        useDialect(Dialect::legacy);
        panel.route("POST", legacyPath("/passport/auth/login"),
                    Reply::text(status, "").withHeader("Location", target));
        const std::optional<QString> failure =
            failureOf(api().login(qs(FakePanel::legacyDemoEmail), qs(FakePanel::legacyDemoPassword)));
        // The operation's own text; the network layer's name for the refusal is for the log only.
        EXPECT_EQ(failure, appLocalizations().loginFailed());
        EXPECT_EQ(api()._getToken(), std::nullopt);
        // The foreign token must not have reached the secure store either, where a later start
        // would load it.
        EXPECT_EQ(secure("auth_token"), std::nullopt);
    }
    // Not a single request may arrive, not even one without the credentials.
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // Within the panel's own origin a redirect of the sign-in is still followed.
    panel.route("POST", legacyPath("/passport/auth/login"),
                Reply::text(307, "").withHeader("Location", legacyPath("/passport/auth/login2")));
    panel.route("POST", legacyPath("/passport/auth/login2"),
                Reply::json(Json{{"data", {{"auth_data", "same-origin-token"}}}}));
    run(api().login(qs(FakePanel::legacyDemoEmail), qs(FakePanel::legacyDemoPassword)));
    EXPECT_EQ(api()._getToken(), QStringLiteral("same-origin-token"));
    // A 307 repeats the method and body, so the password has to arrive at the second path.
    EXPECT_EQ(panel.requestsTo("POST", legacyPath("/passport/auth/login2")).at(0).formField("password"),
              FakePanel::legacyDemoPassword);
}

TEST_F(SignInTest, PreparesTheSubscriptionSessionAfterStoringTheToken)
{
    useDialect(Dialect::legacy);
    std::optional<QString> tokenSeen;
    // Notes the token at the moment the hook runs. If the preparation came before the token was
    // stored, this would still be empty and its own requests would go out signed out.
    panelSessionHooks().prepareSubscribeSession = [&tokenSeen]() -> QCoro::Task<> {
        tokenSeen = apiService()._getToken();
        co_return;
    };
    run(api().login(qs(FakePanel::legacyDemoEmail), qs(FakePanel::legacyDemoPassword)));
    EXPECT_EQ(tokenSeen, qs(FakePanel::legacyDemoToken));
}

TEST_F(SignInTest, TokenStorage)
{
    run(api().saveToken(QStringLiteral("first")));
    EXPECT_EQ(secure(SecureKeys::authToken), QStringLiteral("first"));

    // An empty stored token leaves the one in memory untouched.
    setSecure(SecureKeys::authToken, QString());
    run(api().loadSavedToken());
    EXPECT_EQ(api()._getToken(), QStringLiteral("first"));

    setSecure(SecureKeys::authToken, QStringLiteral("stored"));
    run(api().saveToken(QStringLiteral("memory")));
    // saveToken has just overwritten the stored value with "memory", so it is set again; only then
    // does loading show which of the two wins.
    setSecure(SecureKeys::authToken, QStringLiteral("stored"));
    run(api().loadSavedToken());
    EXPECT_EQ(api()._getToken(), QStringLiteral("stored"));

    bool cachesCleared = false;
    const auto connection =
        QObject::connect(&api(), &ApiService::panelCachesCleared, [&] { cachesCleared = true; });
    run(api().clearSavedToken());
    // The lambda refers to a local variable and the client lives on after the test, so the
    // connection must not remain.
    QObject::disconnect(connection);
    EXPECT_TRUE(cachesCleared);
    EXPECT_EQ(api()._getToken(), std::nullopt);
    EXPECT_EQ(secure(SecureKeys::authToken), std::nullopt);
    EXPECT_FALSE(preferencesFile().contains("auth_token"));
}

// ---- Start-up refresh ----

class StartupRefreshTest : public SessionTest
{
  protected:
    // Leaves what a refresh needs: a base URL, a saved token, an email and a password. The blanks
    // around the email are deliberate, as the login must send it trimmed.
    void SetUp() override
    {
        SessionTest::SetUp();
        useDialect(Dialect::legacy);
        run(api().saveToken(QStringLiteral("old-token")));
        setSecure(SecureKeys::email, QStringLiteral(" demo@morvane.test "));
        setSecure(SecureKeys::password, qs(FakePanel::legacyDemoPassword));
    }

    // The time of the last successful refresh in milliseconds, or nothing when none was recorded
    // since the preferences were cleared in SetUp.
    static std::optional<qint64> refreshedAt()
    {
        return run(preferences().getInt(QString::fromLatin1(PreferenceKeys::lastTokenRefreshAt)));
    }
};

TEST_F(StartupRefreshTest, ConcurrentCallsShareOneSignIn)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Both calls are made before either is waited for, so the second finds the first still running
    // and must share its result: two trues from one login request.
    auto first = api().refreshTokenOnAppStartup();
    auto second = api().refreshTokenOnAppStartup();
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_TRUE(run(std::move(second)));

    EXPECT_EQ(panel.requestCount("POST", legacyPath("/passport/auth/login")), 1u);
    EXPECT_EQ(panel.requestsTo("POST", legacyPath("/passport/auth/login"))[0].formField("email"),
              FakePanel::legacyDemoEmail);
    EXPECT_EQ(api()._getToken(), qs(FakePanel::legacyDemoToken));
    const std::optional<qint64> at = refreshedAt();
    ASSERT_TRUE(at.has_value());
    // The recorded time has to lie between the start of the test and now.
    EXPECT_GE(*at, before);
    EXPECT_LE(*at, QDateTime::currentMSecsSinceEpoch());

    // Once finished, the next call signs in again.
    EXPECT_TRUE(run(api().refreshTokenOnAppStartup()));
    EXPECT_EQ(panel.requestCount("POST", legacyPath("/passport/auth/login")), 2u);
}

TEST_F(StartupRefreshTest, MissingInputsGiveFalseWithoutARequest)
{
    // Each step takes away one input and the next puts it back, so every false has a single cause:
    // a blank email, then no base URL, then no saved token.
    setSecure(SecureKeys::email, QStringLiteral("   "));
    EXPECT_FALSE(run(api().refreshTokenOnAppStartup()));

    setSecure(SecureKeys::email, qs(FakePanel::legacyDemoEmail));
    api().updateBaseUrl(QString());
    EXPECT_FALSE(run(api().refreshTokenOnAppStartup()));

    useDialect(Dialect::legacy);
    run(api().clearSavedToken());
    EXPECT_FALSE(run(api().refreshTokenOnAppStartup()));

    // No step sent anything, and a refresh that did not happen must not leave a time behind.
    EXPECT_EQ(panel.requestCount(), 0u);
    EXPECT_EQ(refreshedAt(), std::nullopt);
}

TEST_F(StartupRefreshTest, RefusedSignInKeepsTheOldToken)
{
    // The panel refuses this sign-in. The refresh reports false after a single request, keeps the
    // old token and records no time, so a failed refresh does not sign the user out.
    setSecure(SecureKeys::password, QStringLiteral("not-the-password"));
    EXPECT_FALSE(run(api().refreshTokenOnAppStartup()));
    EXPECT_EQ(panel.requestCount("POST", legacyPath("/passport/auth/login")), 1u);
    EXPECT_EQ(api()._getToken(), QStringLiteral("old-token"));
    EXPECT_EQ(refreshedAt(), std::nullopt);
}

TEST_F(StartupRefreshTest, ItsOwnSignInDoesNotWaitForItself)
{
    // The subscription preparation waits for the start-up session; inside the refresh's own sign-in that
    // wait must end at once rather than block on the refresh running it.
    bool readyAtOnce = false;
    panelSessionHooks().prepareSubscribeSession = [&readyAtOnce]() -> QCoro::Task<> {
        auto waiting = apiService().awaitStartupSessionReady(50ms);
        // Asked straight after the call, before anything else can run, so true means there was no
        // waiting at all. The limit of 50ms keeps a failure from hanging the test.
        readyAtOnce = waiting.isReady();
        co_await std::move(waiting);
    };
    EXPECT_TRUE(run(api().refreshTokenOnAppStartup()));
    EXPECT_TRUE(readyAtOnce);
}

TEST_F(StartupRefreshTest, AwaitingTheSessionIsBoundedAndReturnsAtOnceWithoutARefresh)
{
    // With no refresh running the wait is over at once, however long its limit.
    auto idle = api().awaitStartupSessionReady(1h);
    EXPECT_TRUE(idle.isReady());

    // Declared before the override that refers to it, so it is also destroyed after it.
    FakeClock clock;
    ClockOverride useClock(clock);
    // The delay keeps the refresh running while the test moves its own clock.
    panel.route("POST", legacyPath("/passport/auth/login"),
                Reply::json(Json{{"data", {{"auth_data", "fresh"}}}}).withDelay(300ms));
    auto refreshing = api().refreshTokenOnAppStartup();
    auto waiting = api().awaitStartupSessionReady(2s);
    EXPECT_FALSE(waiting.isReady());
    // Moves the clock exactly to the 2s limit: the wait ends although the refresh is still under
    // way, and the refresh itself is not cancelled.
    clock.advance(2s);
    EXPECT_TRUE(waiting.isReady());
    EXPECT_FALSE(refreshing.isReady());

    // A wait that starts while the refresh runs ends with it.
    auto joined = api().awaitStartupSessionReady(1h);
    EXPECT_TRUE(run(std::move(refreshing)));
    // The clock has not moved since, so the hour's limit cannot have ended this wait; only the
    // finished refresh can.
    EXPECT_TRUE(joined.isReady());
    EXPECT_EQ(api()._getToken(), QStringLiteral("fresh"));
}

} // namespace
} // namespace sessiontest
