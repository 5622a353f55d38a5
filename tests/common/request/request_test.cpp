/*
 * Checks which proxy a request is sent through and how the request clients turn replies and
 * failures into results. Most network tests register replies on a loopback server, hand a
 * coroutine to runToEnd, which turns the event loop until it finishes, and then inspect the
 * Outcome and what the server recorded. The timeout tests start the coroutine through capture
 * instead, because they must move a fake clock while it is still pending. The proxy factory is
 * application-wide state, so a test that installs it must also remove it.
 */
#include "common/clock.h"
#include "common/http_overrides.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/http_route.h"
#include "support/http_fixture.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// The outcome of one task, run to its end on the event loop; a failure is kept rather than thrown.
template <typename T> struct Outcome
{
    // A finished task sets either value or error. Both stay empty while it is pending, so a failed
    // wait shows up as no value and an empty error text.
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrowing is how the message is reached, since an exception_ptr cannot be read directly.
    // The result is empty when there is no error.
    std::string errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return e.what();
        }
        return {};
    }
    // Gives a copy of the kept exception if it is an E or derives from it. No error and an error
    // of some other type both give nullopt, so a test asserts on the result before reading it.
    template <typename E> std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The coroutine writes through both pointers after it has been suspended, so the caller must keep
// outcome and flag alive until the flag is true. The flag is set last, on success and failure
// alike, so whoever sees it true can read a complete outcome.
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T> *into, bool *done)
{
    try {
        into->value = co_await std::move(task);
    } catch (...) {
        into->error = std::current_exception();
    }
    *done = true;
}

// Turns the event loop until the condition holds or the bound in milliseconds has passed, and
// returns whether it held. A condition that is constantly false turns it into a plain wait that
// still serves events.
bool spinUntil(const std::function<bool()> &condition, int boundMs = 10000)
{
    return testsupport::runUntil(condition, std::chrono::milliseconds(boundMs));
}

template <typename T> Outcome<T> runToEnd(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    bool done = false;
    // QCoro tasks start at once, so the task runs up to its first suspension here, before the loop
    // is turned.
    auto runner = capture(std::move(task), &outcome, &done);
    // EXPECT rather than ASSERT, because the fatal form of GoogleTest can only be used in
    // functions that return void.
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return outcome;
}

// The three texts differ so that the user-agent header recorded by a server tells which client
// sent the request: "browser-agent" for general, "global-agent/9" for proxyRouted and
// "subscription-agent/1" for subscription.
Request::UserAgents testUserAgents()
{
    return Request::UserAgents{
        .browser = [] { return QStringLiteral("browser-agent"); },
        .effective = [] { return QStringLiteral("global-agent/9"); },
        .subscription = [] { return QStringLiteral("subscription-agent/1"); },
    };
}

// The factory installed for one test and removed again, so the other tests of the program go direct.
class InstalledOverrides
{
  public:
    InstalledOverrides() : m_factory(VantorHttpOverrides::install()) {}
    // Qt owns the application proxy factory and deletes it when another is set, null included. The
    // reference held here dangles from this point on, so nothing may use it after this object is
    // gone.
    ~InstalledOverrides() { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }
    VantorHttpOverrides &operator*() { return m_factory; }
    VantorHttpOverrides *operator->() { return &m_factory; }

  private:
    VantorHttpOverrides &m_factory;
};

// ---- proxy choice ----

TEST(ProxyChoice, BypassRules)
{
    struct Case
    {
        const char *url;
        bool bypass;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9090/version", true},
        {"https://cdn.example.com/logo.PNG", true},
        {"https://cdn.example.com/a/b.jpeg?size=2#top", true},
        {"https://cdn.example.com/icon.svg", true},
        {"https://cdn.example.com/pic.avif", true},
        {"https://api.example.com/v1/user", false},
        {"https://cdn.example.com/logo.png/raw", false},
        {"https://cdn.example.com/file?name=logo.png", false},
        {"http://localhost:9090/version", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VantorHttpOverrides::shouldBypassProxyForUri(QUrl(QString::fromLatin1(c.url))), c.bypass)
            << c.url;
}

TEST(ProxyChoice, RunningProxyRoutesThroughTheMixedPortUnlessSuspended)
{
    VantorHttpOverrides overrides;
    const QUrl api(QStringLiteral("https://api.example.com/v1/user"));
    // No route has been set yet, and the starting state must already mean a direct connection.
    EXPECT_EQ(overrides.handleFindProxy(api), QStringLiteral("DIRECT"));

    overrides.setRoute({.isStart = true, .suspended = false, .mixedPort = 7890});
    EXPECT_EQ(overrides.handleFindProxy(api), QStringLiteral("PROXY localhost:7890"));
    EXPECT_EQ(overrides.handleFindProxy(QUrl(QStringLiteral("https://cdn.example.com/x.PNG"))),
              QStringLiteral("DIRECT"));
    EXPECT_EQ(overrides.handleFindProxy(QUrl(QStringLiteral("http://127.0.0.1:8080/"))),
              QStringLiteral("DIRECT"));

    // Suspension wins over isStart, although the port is still set.
    overrides.setRoute({.isStart = true, .suspended = true, .mixedPort = 7890});
    EXPECT_EQ(overrides.handleFindProxy(api), QStringLiteral("DIRECT"));
}

TEST(ProxyChoice, OnlyHttpRequestsAreRouted)
{
    VantorHttpOverrides overrides;
    overrides.setRoute({.isStart = true, .suspended = false, .mixedPort = 7890});

    // A query built from a URL has the type of a URL request, which is the kind that gets routed.
    // The factory is asked directly here and never installed.
    const QList<QNetworkProxy> http =
        overrides.queryProxy(QNetworkProxyQuery(QUrl("https://api.example.com/")));
    ASSERT_EQ(http.size(), 1);
    EXPECT_EQ(http.front().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(http.front().hostName(), QStringLiteral("localhost"));
    EXPECT_EQ(http.front().port(), 7890);

    // A query built from a host and port describes a plain TCP socket, so it stays direct even
    // with the same host and a running proxy.
    const QList<QNetworkProxy> socket =
        overrides.queryProxy(QNetworkProxyQuery(QStringLiteral("api.example.com"), 443));
    ASSERT_EQ(socket.size(), 1);
    EXPECT_EQ(socket.front().type(), QNetworkProxy::NoProxy);

    EXPECT_EQ(VantorHttpOverrides::proxyForDirective(QStringLiteral("DIRECT")).type(),
              QNetworkProxy::NoProxy);
    // Port 0 cannot be connected to, so such a directive falls back to no proxy.
    EXPECT_EQ(VantorHttpOverrides::proxyForDirective(QStringLiteral("PROXY localhost:0")).type(),
              QNetworkProxy::NoProxy);
}

TEST(ProxyChoice, FollowsTheMixedPortOfTheStore)
{
    store::Store store;
    VantorHttpOverrides overrides;
    auto following = followHttpRoute(overrides, store);
    // The port reaches the route from the store, while the running state comes from setRunning.
    // The final route must hold both: 7999 from here and isStart from the call below.
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.mixedPort = 7999;
        return config;
    });
    overrides.setRunning(true);
    EXPECT_EQ(overrides.route(), (ProxyRoute{.isStart = true, .suspended = false, .mixedPort = 7999}));
    EXPECT_EQ(overrides.handleFindProxy(QUrl(QStringLiteral("https://api.example.com/"))),
              QStringLiteral("PROXY localhost:7999"));
}

// ---- the clients ----

class RequestTest : public ::testing::Test
{
  protected:
    // GoogleTest builds a new fixture for each test, so request counts start at zero and
    // registered paths do not carry over. Members are destroyed in reverse order, so the client
    // goes before the server it talks to.
    testhttp::LoopbackServer server;
    Request request{testUserAgents()};
};

TEST_F(RequestTest, ClientsGoThroughTheRunningProxyButTheSubscriptionGoesDirect)
{
    testhttp::LoopbackServer proxy;
    // The proxy is an ordinary loopback server whose fallback answers whatever target it is asked
    // for, so "via proxy" in a body proves the route taken.
    proxy.fallback([](const testhttp::Request &) { return testhttp::Reply::text(200, "via proxy"); });

    InstalledOverrides overrides;
    overrides->setRoute({.isStart = true, .suspended = false, .mixedPort = proxy.port()});
    // Loopback hosts never go through a proxy in Qt, so the target is a name that only the proxy sees
    // (an HTTP proxy resolves it, the client does not).
    const QUrl target(QStringLiteral("http://api.example.test/data?x=1"));

    const auto general = runToEnd(request.get(Request::Client::general, target));
    ASSERT_TRUE(general.value) << general.errorText();
    EXPECT_EQ(general.value->body, QByteArray("via proxy"));
    const auto routed = runToEnd(request.get(Request::Client::proxyRouted, target));
    ASSERT_TRUE(routed.value) << routed.errorText();
    ASSERT_EQ(proxy.requestCount(), 2u);
    // A client sends the full URL in the request line when it speaks to an HTTP proxy; a direct
    // request would carry just "/data?x=1".
    EXPECT_EQ(proxy.requests()[0].target, "http://api.example.test/data?x=1");
    EXPECT_EQ(proxy.requests()[0].header("user-agent"), "browser-agent");
    EXPECT_EQ(proxy.requests()[1].header("user-agent"), "global-agent/9");

    // The subscription client has a route of its own that the running proxy does not change.
    EXPECT_EQ(request.client(Request::Client::subscription).proxy().type(), QNetworkProxy::NoProxy);
    // DefaultProxy makes Qt ask the application-wide factory for each request, which is how the
    // general client follows the running proxy. An explicit NoProxy leaves that factory out.
    EXPECT_EQ(request.client(Request::Client::general).proxy().type(), QNetworkProxy::DefaultProxy);
    // This target is a loopback host, which Qt would keep off the proxy anyway. The NoProxy check
    // above is what shows the route; the download adds the user agent and the unchanged proxy
    // count.
    server.get("/data", [](const testhttp::Request &) { return testhttp::Reply::text(200, "direct"); });
    const auto subscription = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/data"))));
    ASSERT_TRUE(subscription.value) << subscription.errorText();
    EXPECT_EQ(proxy.requestCount(), 2u);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].header("user-agent"), "subscription-agent/1");
}

TEST_F(RequestTest, SubscriptionDownloadGivesStatusHeadersAndRawBytes)
{
    // The length is given by hand: 9 bytes for the first line, 14 for the second and 2 for the
    // tail make 25. The last byte, 0xff, is not valid UTF-8, so the body compares equal only if it
    // is never decoded as text on the way.
    const std::string body("proxies:\n  - {name: a}\n\x01\xff", 25);
    server.get("/sub", [body](const testhttp::Request &) {
        return testhttp::Reply::text(200, body).withHeader("subscription-userinfo", "upload=1; download=2");
    });
    const auto outcome =
        runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/sub?token=abc"))));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(outcome.value->statusCode, 200);
    EXPECT_EQ(outcome.value->body, QByteArray::fromStdString(body));
    // The server sent the name in lower case, so the lookup has to ignore case.
    EXPECT_EQ(outcome.value->header("Subscription-Userinfo"), QStringLiteral("upload=1; download=2"));
    EXPECT_EQ(server.requests().front().query, "token=abc");
}

TEST_F(RequestTest, SubscriptionFailuresBecomeTheLocalisedTextsOrStayTransportFailures)
{
    server.get("/missing", [](const testhttp::Request &) { return testhttp::Reply::text(404, "nope"); });
    server.get("/broken", [](const testhttp::Request &) { return testhttp::Reply::text(500, "<html>"); });

    // Error statuses reach the caller as one localised text, the same for 404 and 500, with
    // neither the status nor the body in it.
    const auto notFound = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/missing"))));
    EXPECT_EQ(notFound.errorText(), appLocalizations().networkException().toStdString());
    const auto serverError = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/broken"))));
    EXPECT_EQ(serverError.errorText(), appLocalizations().networkException().toStdString());

    const auto unsupported =
        runToEnd(request.getFileResponseForUrl(QUrl(QStringLiteral("file:///etc/hostname"))));
    // A link that is not http(s) is refused in words before any request.
    EXPECT_EQ(unsupported.errorText(), appLocalizations().subscribeUrlNotHttp().toStdString());
    for (const char *link : {"javascript:alert(1)", "data:text/plain,proxies", "https://"}) {
        const auto refused = runToEnd(request.getFileResponseForUrl(QUrl(QString::fromLatin1(link))));
        EXPECT_EQ(refused.errorText(), appLocalizations().subscribeUrlNotHttp().toStdString()) << link;
    }

    // A server is started just to obtain a port and is destroyed at the end of the block, which
    // leaves a port that nobody listens on.
    int closedPort = 0;
    {
        testhttp::LoopbackServer gone;
        closedPort = gone.port();
    }
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/sub").arg(closedPort));
    const auto unreachable = runToEnd(request.getFileResponseForUrl(refused));
    // A failed connection keeps its type instead of becoming a localised text, so callers can tell
    // the kind of failure apart.
    const auto transport = unreachable.errorAs<TransportError>();
    ASSERT_TRUE(transport) << unreachable.errorText();
    EXPECT_EQ(transport->kind(), TransportErrorKind::connectionError);
    // The message must not repeat the host that was asked for.
    EXPECT_EQ(std::string(transport->what()).find("127.0.0.1"), std::string::npos);
}

TEST_F(RequestTest, RedirectsAreFollowedUpToFiveTimes)
{
    // Registers /hop0 to /hop5, each pointing to the next number. The last of them is replaced
    // below by a page that answers.
    for (int i = 0; i < 6; ++i) {
        const std::string next = "/hop" + std::to_string(i + 1);
        server.get("/hop" + std::to_string(i),
                   [next](const testhttp::Request &) { return testhttp::Reply::redirect(302, next); });
    }
    server.get("/hop5", [](const testhttp::Request &) { return testhttp::Reply::text(200, "arrived"); });
    // From /hop0 to /hop5 there are exactly five redirects, the most that are allowed.
    const auto fiveHops = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/hop0"))));
    ASSERT_TRUE(fiveHops.value) << fiveHops.errorText();
    EXPECT_EQ(fiveHops.value->body, QByteArray("arrived"));
    // The response carries the address it finally came from, not the one requested.
    EXPECT_TRUE(fiveHops.value->url.path().endsWith(QStringLiteral("/hop5")));

    // Redirects to itself, so only the limit can end the request.
    server.get("/loop", [](const testhttp::Request &) { return testhttp::Reply::redirect(302, "/loop"); });
    const auto loop = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/loop"))));
    EXPECT_EQ(loop.errorText(), appLocalizations().unknownNetworkError().toStdString());
}

TEST_F(RequestTest, BodiesPastTheCapAreAbortedWhetherDeclaredOrNot)
{
    testhttp::Reply declared;
    // One byte past the cap, the smallest size that must fail. With the length declared, the
    // excess is known before the body arrives.
    declared.generatedBodySize = std::size_t(Request::subscriptionMaxBytes) + 1;
    server.get("/declared", [declared](const testhttp::Request &) { return declared; });
    testhttp::Reply streamed = declared;
    // Same size but no declared length, so the client can notice the excess only by counting what
    // it receives.
    streamed.omitContentLength = true;
    server.get("/streamed", [streamed](const testhttp::Request &) { return streamed; });
    testhttp::Reply atCap;
    // Exactly the cap, which must still be accepted.
    atCap.generatedBodySize = std::size_t(Request::subscriptionMaxBytes);
    server.get("/at-cap", [atCap](const testhttp::Request &) { return atCap; });
    // Bodies that never end, with no length or with one past the cap.
    testhttp::Reply endless;
    endless.generatedBodySize = testhttp::Reply::endless;
    endless.omitContentLength = true;
    server.get("/endless", [endless](const testhttp::Request &) { return endless; });
    testhttp::Reply announced = endless;
    announced.omitContentLength = false;
    // Announces 2^40 bytes, or 1 TiB. The cast is needed because shifting a 32-bit int by 40 is
    // undefined.
    announced.declaredLength = std::uint64_t(1) << 40;
    server.get("/endless-announced", [announced](const testhttp::Request &) { return announced; });

    const std::string tooLarge = appLocalizations().responseDataTooLarge().toStdString();
    for (const char *path : {"/declared", "/streamed", "/endless", "/endless-announced"}) {
        const auto outcome = runToEnd(request.getFileResponseForUrl(server.url(QString::fromLatin1(path))));
        // The type lets callers single out this failure, and the text is what a user reads, so
        // both are checked.
        EXPECT_TRUE(outcome.errorAs<ResponseTooLargeError>()) << path;
        EXPECT_EQ(outcome.errorText(), tooLarge) << path;
        // The transfer is over: the connection is closed rather than read on in the background.
        EXPECT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; })) << path;
    }
    // Once each: a body past the cap is not fetched again.
    const auto sent = server.requests();
    for (const std::string path : {"/endless", "/endless-announced"})
        EXPECT_EQ(std::ranges::count(sent, path, &testhttp::Request::path), 1) << path;
    const auto exact = runToEnd(request.getFileResponseForUrl(server.url(QStringLiteral("/at-cap"))));
    ASSERT_TRUE(exact.value) << exact.errorText();
    EXPECT_EQ(exact.value->body.size(), Request::subscriptionMaxBytes);
}

TEST_F(RequestTest, SilentServerEndsInAReceiveTimeoutAfterTwelveSeconds)
{
    testhttp::Reply stall;
    stall.stall = true;
    server.get("/slow", [stall](const testhttp::Request &) { return stall; });

    // The override has to be in place before the request starts, so that its timeout is measured
    // on the fake clock and the test need not wait in real time.
    FakeClock clock;
    ClockOverride useClock(clock);
    Outcome<HttpResponse> outcome;
    bool done = false;
    // Started without runToEnd, which would block until the end and leave no chance to move the
    // clock. The outcome and the flag are declared first because the coroutine writes to them.
    auto runner =
        capture(request.getFileResponseForUrl(server.url(QStringLiteral("/slow"))), &outcome, &done);
    // Time may move only once the request has reached the server; otherwise the timeout could
    // strike while still connecting.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    // Let the client hear that its request went out before time moves.
    spinUntil([] { return false; }, 200);

    // Stops 1 ms short of the limit, where the request must still be pending. The further 1 ms
    // lands exactly on the limit and must end it, which pins the boundary from both sides.
    clock.advance(Request::subscriptionTimeout - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    const auto transport = outcome.errorAs<TransportError>();
    ASSERT_TRUE(transport) << outcome.errorText();
    EXPECT_EQ(transport->kind(), TransportErrorKind::receiveTimeout);
    server.stop();
}

// ---- texts fetched for the editor ----

TEST_F(RequestTest, TextFetchUsesTheRoutedClientAndRefusesOtherSchemesBeforeAnyRequest)
{
    server.get("/script.js", [](const testhttp::Request &) { return testhttp::Reply::text(200, "let a = 1;"); });
    server.get("/gone", [](const testhttp::Request &) { return testhttp::Reply::text(404, "missing"); });

    const auto fetched = runToEnd(request.getTextResponseForUrl(server.url(QStringLiteral("/script.js"))));
    ASSERT_TRUE(fetched.value) << fetched.errorText();
    EXPECT_EQ(fetched.value->body, QByteArray("let a = 1;"));
    ASSERT_EQ(server.requestCount(), 1u);
    // This is the agent of the proxyRouted client, which shows that text fetches do not use the
    // subscription client.
    EXPECT_EQ(server.requests()[0].header("user-agent"), "global-agent/9");

    const auto missing = runToEnd(request.getTextResponseForUrl(server.url(QStringLiteral("/gone"))));
    const auto status = missing.errorAs<TransportError>();
    ASSERT_TRUE(status) << missing.errorText();
    // A 404 stays a typed transport failure here, unlike in the subscription download, which
    // replaces it with a localised text.
    EXPECT_EQ(status->kind(), TransportErrorKind::badResponse);

    const std::string urlTip = appLocalizations().urlTip(appLocalizations().value()).toStdString();
    for (const char *link : {"ftp://127.0.0.1/a.yaml", "file:///etc/hostname", "javascript:alert(1)"}) {
        const auto refused = runToEnd(request.getTextResponseForUrl(QUrl(QString::fromLatin1(link))));
        EXPECT_EQ(refused.errorText(), urlTip) << link;
    }
    // Still just the requests for /script.js and /gone, so the refused links added none.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(RequestTest, TextFetchStopsPastTenMebibytes)
{
    testhttp::Reply streamed;
    // The body never ends and declares no length, so the fetch can finish only if the client
    // counts the bytes and gives up by itself.
    streamed.generatedBodySize = testhttp::Reply::endless;
    streamed.omitContentLength = true;
    server.get("/endless", [streamed](const testhttp::Request &) { return streamed; });

    const auto outcome = runToEnd(request.getTextResponseForUrl(server.url(QStringLiteral("/endless"))));
    EXPECT_TRUE(outcome.errorAs<ResponseTooLargeError>()) << outcome.errorText();
    // Giving up must also close the connection, or the endless body would go on arriving.
    EXPECT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(RequestTest, TextFetchEndsThirtySecondsAfterItStarts)
{
    testhttp::Reply stall;
    stall.stall = true;
    server.get("/slow", [stall](const testhttp::Request &) { return stall; });

    FakeClock clock;
    ClockOverride useClock(clock);
    Outcome<HttpResponse> outcome;
    bool done = false;
    // Same scheme as the subscription timeout: fake clock first, then the pending request, then
    // the time steps around the limit.
    auto runner = capture(request.getTextResponseForUrl(server.url(QStringLiteral("/slow"))), &outcome, &done);
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    // The condition never holds, so this just serves events for 200 ms and lets the client learn
    // that its request was sent.
    spinUntil([] { return false; }, 200);

    clock.advance(Request::textTransferTimeout - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    const auto transport = outcome.errorAs<TransportError>();
    ASSERT_TRUE(transport) << outcome.errorText();
    // The limit on the whole transfer is reported with the same kind as the subscription's
    // timeout.
    EXPECT_EQ(transport->kind(), TransportErrorKind::receiveTimeout);
    server.stop();
}

} // namespace
