/*
 * Checks how the panel client recognises that its session has ended and what it then tears down.
 * Free tests cover the classifier for error texts and exceptions, and the refresh signal. The
 * SessionEndTest cases put recorders into the process-wide session hooks, sign in against a fake
 * panel, let a request be refused or call the session end directly, then read back the stored
 * token, the clean-up steps in order and the number of login pages shown. Hooks and API client are
 * shared by the whole process, so the fixture's SetUp and TearDown must bracket each case.
 */
#include "api/session_errors.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "providers/panel_refresh_signal.h"
#include "session_fixture.h"

#include <stdexcept>

namespace sessiontest {
namespace {

// ---- Recognising an ended session ----

TEST(SessionInvalid, TextTable)
{
    struct Case
    {
        const char *text;
        bool expected;
    };
    // Case, tabs, newlines and repeated blanks do not matter to the match, but a "not" before
    // "expired" does. The bare word "unauthorized" is not enough, and "Not logged in" counts with
    // some endings only: the payment one stays false.
    const Case cases[] = {
        {"Failed to get knowledge list: HTTP 401", true},
        {"TOKEN   IS\tEXPIRED", true},
        {"the token\nexpired yesterday", true},
        {"token is not expired", false},
        {"请先登录：未登录", true},
        {"登陆已过期", true},
        {"登录已过期，请重新登录", true},
        {"Unauthorized: 未登录或登录已过期", true},
        {"request unauthorized", false},
        {"Unauthenticated.", true},
        {"status: 403", true},
        {"statusCode: 401", true},
        {"Failed to get ticket list: HTTP 500", false},
        {"HTTP 4011", true},
        {"Login status has expired, please log in again", true},
        {"Error: Not logged in, unable to get user info", true},
        {"Not logged in, unable to get subscription info", true},
        {"Not logged in, unable to get authentication options", true},
        {"Not logged in, unable to submit payment", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSessionInvalidApiError(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SessionInvalid, RefusedStatusesOfTheTransportCount)
{
    // A transport error is judged by its status: 401 and 403 end the session, while 500 or a
    // connection error that carries no status must not sign anyone out.
    EXPECT_TRUE(isSessionInvalidApiError(
        std::make_exception_ptr(TransportError(TransportErrorKind::badResponse, 401))));
    EXPECT_TRUE(isSessionInvalidApiError(
        std::make_exception_ptr(TransportError(TransportErrorKind::badResponse, 403))));
    EXPECT_FALSE(isSessionInvalidApiError(
        std::make_exception_ptr(TransportError(TransportErrorKind::badResponse, 500))));
    EXPECT_FALSE(isSessionInvalidApiError(
        std::make_exception_ptr(TransportError(TransportErrorKind::connectionError))));
    // Exceptions of other types are judged by their text.
    EXPECT_TRUE(isSessionInvalidApiError(std::make_exception_ptr(std::runtime_error("token expired"))));
    // A thrown int has no text to look at, and a null exception_ptr must not be rethrown, which
    // would be undefined behaviour; both have to come back as false.
    EXPECT_FALSE(isSessionInvalidApiError(std::make_exception_ptr(42)));
    EXPECT_FALSE(isSessionInvalidApiError(std::exception_ptr()));
}

// ---- The refresh signal ----

TEST(PanelRefresh, EveryRaiseIsANewValue)
{
    store::Store store;
    // The starting value already has the kind login, so only tick 0 tells it from a real login.
    EXPECT_EQ(store.read(panelRefreshSignalProvider), (PanelRefreshValue{PanelRefreshKind::login, 0}));
    std::vector<PanelRefreshValue> seen;
    // The listener hears changes only: the starting value with tick 0 never appears in `seen`.
    const store::Subscription listening = store.listen(
        panelRefreshSignalProvider,
        [&seen](const PanelRefreshValue *, const PanelRefreshValue &next) { seen.push_back(next); });

    PanelRefreshSignal &signal = store.notifier(panelRefreshSignalProvider);
    // Two payments in a row have the same kind; the tick, 1 and then 2, is what makes the second a
    // different value.
    signal.notifyPaymentSuccess();
    signal.notifyPaymentSuccess();
    EXPECT_EQ(store.read(panelRefreshSignalProvider), (PanelRefreshValue{PanelRefreshKind::payment, 2}));
    signal.notifyStartupSessionReady();
    signal.notifyLoginSuccess();
    // One counter runs across all kinds, so startup gets 3 and login 4 instead of each starting
    // again at 1.
    EXPECT_EQ(seen, (std::vector<PanelRefreshValue>{{PanelRefreshKind::payment, 1},
                                                    {PanelRefreshKind::payment, 2},
                                                    {PanelRefreshKind::startup, 3},
                                                    {PanelRefreshKind::login, 4}}));
    EXPECT_EQ(textForm(seen.back()),
              QStringLiteral("PanelRefreshValue(kind: PanelRefreshKind.login, tick: 4)"));
}

// ---- Ending the session ----

class SessionEndTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        // The base SetUp assigns an empty PanelSessionHooks, so it has to run before the recorders
        // are installed or they would be wiped.
        SessionTest::SetUp();
        PanelSessionHooks &hooks = panelSessionHooks();
        // Reads the member at each call, which lets a test hide the window after SetUp.
        hooks.isAppInForeground = [this] { return foreground; };
        hooks.showLoginPage = [this] { ++loginPageShown; };
        // Each step appends its name, so `steps` shows both which clean-ups ran and in what order.
        // The co_return is what makes these lambdas coroutines.
        hooks.clearAccountState = {
            [this]() -> QCoro::Task<> {
                steps.append(QStringLiteral("user"));
                co_return;
            },
            [this]() -> QCoro::Task<> {
                steps.append(QStringLiteral("subscription"));
                co_return;
            },
        };
        hooks.resetSessionMarkers = {[this] { steps.append(QStringLiteral("markers")); }};
    }

    // Hides the fixture's signIn, which merely saves a token: this one goes through a real login
    // request, so the account must exist on the fake panel. A failed ASSERT here leaves this
    // helper only, not the calling test.
    void signIn(Dialect dialect)
    {
        useDialect(dialect);
        const bool legacy = dialect == Dialect::legacy;
        run(api().login(qs(legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail),
                        qs(legacy ? FakePanel::legacyDemoPassword : FakePanel::ppanelDemoPassword)));
        ASSERT_TRUE(api()._getToken().has_value());
    }

    bool foreground = true;
    int loginPageShown = 0;
    QStringList steps;
};

TEST_F(SessionEndTest, ARefusedTokenEndsTheSessionOnce)
{
    signIn(Dialect::legacy);
    // The panel now expects another token than the one the client has just stored, so the next
    // request is refused.
    panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &a) { a.token = "rotated"; });

    // Kept as an exception_ptr so that the classifier sees the original exception type and not
    // just its text.
    std::exception_ptr failure;
    try {
        run(api().panelRequest("GET", QStringLiteral("/user/info")));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    ASSERT_TRUE(isSessionInvalidApiError(failure));
    // The text the pages show for it says so too.
    ASSERT_TRUE(isSessionInvalidApiError(
        ApiService::_handleError(failure, QStringLiteral("Failed to get user info"))));

    // The panel client ended the session as the refusal came in, before its caller saw it: the caller's
    // own reaction finds nobody signed in and does nothing more.
    EXPECT_EQ(loginPageShown, 1);
    // Account state is cleared in list order, and the markers are reset after it.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("user"), QStringLiteral("subscription"),
                                  QStringLiteral("markers")}));
    EXPECT_EQ(api()._getToken(), std::nullopt);
    EXPECT_FALSE(preferencesFile().contains("auth_token"));
    // The token is already gone, so this call must leave the count at 1.
    run(navigateToLoginAfterSessionExpired());
    EXPECT_EQ(loginPageShown, 1);

    // Two at once end a session once; done, the next expiry is handled again.
    signIn(Dialect::legacy);
    // QCoro tasks start running when called, so both calls are made before either is waited for.
    // Together they may add one page only: 1 becomes 2, not 3.
    auto first = navigateToLoginAfterSessionExpired();
    auto second = navigateToLoginAfterSessionExpired();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(loginPageShown, 2);
    signIn(Dialect::legacy);
    run(navigateToLoginAfterSessionExpired());
    EXPECT_EQ(loginPageShown, 3);
}

TEST_F(SessionEndTest, PpanelRefusalEnvelopeIsRecognised)
{
    signIn(Dialect::ppanel);
    const PanelResponse reply = run(api().panelRequest(
        "GET", QStringLiteral("public/user/info"), Json::object(), Json::object(), ppanelHttp()._jsonOpts()));
    ASSERT_EQ(reply.statusCode, 200);
    // The reply to a valid token is the counter-check: an ordinary body must not be taken for a
    // refusal.
    EXPECT_FALSE(PpanelAdapters::endsSession(reply.body));
    // With a token the panel does not know it answers 40004 with HTTP 200: the client ends the session,
    // and every request turns the reply into the expired-session text.
    run(api().saveToken(QStringLiteral("unknown")));
    const std::optional<QString> refused = failureOf(api().panelRequest(
        "GET", QStringLiteral("public/user/info"), Json::object(), Json::object(), ppanelHttp()._jsonOpts()));
    EXPECT_EQ(refused, appLocalizations().loginStatusExpired());
    EXPECT_EQ(loginPageShown, 1);
    EXPECT_FALSE(api()._getToken());
    // The refusal above removed the token, so it is saved again to try the lower-level _send,
    // which must fail with a recognisable text too.
    run(api().saveToken(QStringLiteral("unknown")));
    const std::optional<QString> message = failureOf(ppanelHttp()._send("GET", QStringLiteral("public/user/info")));
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(isSessionInvalidApiError(*message));
    // Without a token the same reply is no session of ours ending.
    run(api().clearSavedToken());
    EXPECT_EQ(run(ppanelHttp()._send("GET", QStringLiteral("public/user/info"))).statusCode, 200);
}

// At start the saved token may be one the panel no longer takes, while the start-up sign-in replaces it with
// a fresh one: the refusal of a request sent with the old token, coming after that, is no refusal of the
// token in use, and signs nobody out.
TEST_F(SessionEndTest, ARefusalOfATokenReplacedSinceSignsNobodyOut)
{
    // `path` is what the client is asked for and `recorded` what the panel sees, for example
    // "/user/info" against "/api/v1/user/info".
    const struct
    {
        const char *name;
        Dialect dialect;
        QString path;
        std::string recorded;
    } cases[] = {
        {"legacy", Dialect::legacy, QStringLiteral("/user/info"), legacyPath("/user/info")},
        {"PPanel", Dialect::ppanel, QStringLiteral("public/user/info"), ppanelPath("public/user/info")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool legacy = c.dialect == Dialect::legacy;
        // Both dialects run in one fixture, so the recorders are emptied for each.
        loginPageShown = 0;
        steps.clear();
        useDialect(c.dialect);
        run(api().saveToken(QStringLiteral("saved-long-ago")));
        const auto hold = std::make_shared<testpanel::ReplyHold>();
        // Only the next matching request gets the refusal, and its reply is held until the test
        // releases it.
        panel.failNext("GET", c.recorded, 1, FakePanel::notLoggedIn(c.dialect).heldBy(hold));
        panel.clearRequests();
        auto asking = api().panelRequest("GET", c.path, Json::object(), Json::object(),
                                         legacy ? PanelRequestOptions{} : ppanelHttp()._jsonOpts());
        // The request must have reached the panel with the old token before the sign-in replaces
        // it; otherwise it could go out with the new one.
        ASSERT_TRUE(testsupport::runUntil([&] { return panel.requestCount("GET", c.recorded) == 1; }, 20s));
        signIn(c.dialect);
        hold->release();
        // Waits for the late refusal to be handled; whether the request itself fails is not what
        // is tested.
        failureOf(std::move(asking));

        EXPECT_EQ(api()._getToken(), qs(legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken));
        EXPECT_EQ(loginPageShown, 0);
        EXPECT_TRUE(steps.isEmpty());
        run(api().clearSavedToken());
    }
}

TEST_F(SessionEndTest, HiddenWindowKeepsItsSession)
{
    signIn(Dialect::legacy);
    // With the window hidden the call must change nothing: token, account state and login page all
    // stay as they were.
    foreground = false;
    run(navigateToLoginAfterSessionExpired());
    EXPECT_EQ(api()._getToken(), qs(FakePanel::legacyDemoToken));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(loginPageShown, 0);
}

TEST_F(SessionEndTest, AFailingCleanUpStopsTheRestButNotTheSignOut)
{
    signIn(Dialect::legacy);
    LogCapture log;
    // Placed between the two recorders, so "user" runs, this one throws, "subscription" is skipped
    // and the markers are still reset.
    panelSessionHooks().clearAccountState.insert(panelSessionHooks().clearAccountState.begin() + 1,
                                                 []() -> QCoro::Task<> {
                                                     throw std::runtime_error("notices gone");
                                                     // Never reached, but it makes the lambda a
                                                     // coroutine, so the exception travels through the
                                                     // task.
                                                     co_return;
                                                 });
    run(clearLocalPanelSession());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("user"), QStringLiteral("markers")}));
    EXPECT_EQ(api()._getToken(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("clearLocalPanelSession provider cleanup failed: notices gone")));
}

TEST_F(SessionEndTest, AFailingNavigationIsPassedOnAndDoesNotBlockTheNextOne)
{
    signIn(Dialect::legacy);
    // The caller must receive this failure, and it must not leave the handling marked as still
    // running: after a new sign-in the next call shows the page once.
    panelSessionHooks().showLoginPage = [] { throw std::runtime_error("no navigator"); };
    EXPECT_EQ(failureOf(navigateToLoginAfterSessionExpired()), QStringLiteral("no navigator"));
    panelSessionHooks().showLoginPage = [this] { ++loginPageShown; };
    signIn(Dialect::legacy);
    run(navigateToLoginAfterSessionExpired());
    EXPECT_EQ(loginPageShown, 1);
}

} // namespace
} // namespace sessiontest
