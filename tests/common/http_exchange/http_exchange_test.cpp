/*
 * Drives httpExchange against loopback servers run by the test program and checks both the result
 * and what the server received. A test registers handlers on a server, fills an
 * HttpExchangeRequest and runs the coroutine to its end with testsupport::run. Exchanges expected
 * to fail go through failureOf, which turns the thrown error into a plain value to compare. The
 * server logs requests in order of arrival, so the indexes and counts checked here depend on the
 * order of the exchanges within a test.
 */
#include "common/http_exchange.h"
#include "support/http_fixture.h"
#include "support/run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// The outcome of a failed exchange. A TransportError fills kind and perhaps response, and a
// ResponseTooLargeError sets only tooLarge, so a check on one of them also tells the two error
// types apart.
struct Failure
{
    std::optional<TransportErrorKind> kind;
    std::optional<HttpResponse> response;
    bool tooLarge = false;
};

// Takes the request by value and moves from its own copy, so a test can change one field of its
// request and send it again. Other exception types are not caught and fail the test in gtest.
Failure failureOf(QNetworkAccessManager &client, HttpExchangeRequest request)
{
    Failure failure;
    try {
        testsupport::run(httpExchange(client, std::move(request)));
        // Non-fatal on purpose: gtest's fatal assertions need a function returning void. An
        // unexpected success therefore records a failure and returns an empty Failure.
        ADD_FAILURE() << "the exchange succeeded";
    } catch (const TransportError &error) {
        failure.kind = error.kind();
        failure.response = error.response();
    } catch (const ResponseTooLargeError &) {
        failure.tooLarge = true;
    }
    return failure;
}

class HttpExchangeTest : public ::testing::Test
{
  protected:
    // An explicit NoProxy keeps a proxy configured for the application or the system from standing
    // between the client and the loopback server.
    HttpExchangeTest() { client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }

    QNetworkAccessManager client;
    // gtest builds a new fixture for each test, so the request log starts empty and index 0 is the
    // test's own first request.
    testhttp::LoopbackServer server;
};

TEST_F(HttpExchangeTest, SendsMethodHeadersAndBodyAndReadsTheReply)
{
    server.route("PUT", "/thing", [](const testhttp::Request &) {
        return testhttp::Reply::text(201, "made").withHeader("X-Reply", "1");
    });
    HttpExchangeRequest request;
    request.method = "PUT";
    request.url = server.url("/thing");
    request.headers = {{"Content-Type", "text/plain"}, {"Authorization", "tok"}};
    // Form separators and a two-byte UTF-8 character: a body that was form-encoded or converted on
    // the way would no longer match byte for byte.
    request.body = "a+b&c=d \xc3\xa9";
    const HttpResponse response = testsupport::run(httpExchange(client, request));

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, "made");
    // Sent as X-Reply and looked up as x-reply, because header names are matched without regard to
    // case.
    EXPECT_EQ(response.header("x-reply"), QStringLiteral("1"));
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.header("authorization"), "tok");
    EXPECT_EQ(seen.body, "a+b&c=d \xc3\xa9");
}

TEST_F(HttpExchangeTest, RefusedStatusCarriesTheResponseAndAcceptorsWiden)
{
    server.get("/gone", [](const testhttp::Request &) { return testhttp::Reply::text(404, "{\"message\":\"no\"}"); });
    HttpExchangeRequest request;
    request.url = server.url("/gone");
    const Failure failure = failureOf(client, request);
    // With no acceptor set, 404 counts as a failure, yet the error keeps the whole response so
    // that a caller can still read the server's message from the body.
    ASSERT_EQ(failure.kind, TransportErrorKind::badResponse);
    ASSERT_TRUE(failure.response);
    EXPECT_EQ(failure.response->statusCode, 404);
    EXPECT_EQ(failure.response->body, "{\"message\":\"no\"}");

    request.acceptStatus = acceptStatusBelow500;
    EXPECT_EQ(testsupport::run(httpExchange(client, request)).statusCode, 404);
}

TEST_F(HttpExchangeTest, RedirectLeavingTheOriginDropsCredentials)
{
    // Two servers listening at once cannot share an address and port, so a redirect from one to
    // the other leaves the origin.
    testhttp::LoopbackServer other;
    other.get("/landing", [](const testhttp::Request &) { return testhttp::Reply::text(200, "there"); });
    const std::string target = other.url("/landing").toString().toStdString();
    // The target is a bare path, so it has to be resolved against the URL of the request that was
    // redirected.
    server.get("/same", [](const testhttp::Request &) { return testhttp::Reply::redirect(302, "/here"); });
    server.get("/here", [](const testhttp::Request &) { return testhttp::Reply::text(200, "here"); });
    server.get("/away", [target](const testhttp::Request &) { return testhttp::Reply::redirect(307, target); });

    HttpExchangeRequest request;
    request.headers = {{"Authorization", "secret"}, {"Cookie", "c=1"}};
    request.url = server.url("/same");
    EXPECT_EQ(testsupport::run(httpExchange(client, request)).body, "here");
    // Entry 0 is /same and entry 1 is the followed /here. Within one origin the credentials must
    // survive the redirect.
    EXPECT_EQ(server.requests().at(1).header("authorization"), "secret");

    request.url = server.url("/away");
    const HttpResponse response = testsupport::run(httpExchange(client, request));
    EXPECT_EQ(response.body, "there");
    // The response reports the address it finally came from, not the one first asked for.
    EXPECT_EQ(response.url, other.url("/landing"));
    const auto landed = other.requests().at(0);
    EXPECT_FALSE(landed.hasHeader("authorization"));
    EXPECT_FALSE(landed.hasHeader("cookie"));
}

TEST_F(HttpExchangeTest, SeeOtherTurnsAPostIntoAGetAndRedirectsAreBounded)
{
    server.route("POST", "/form", [](const testhttp::Request &) { return testhttp::Reply::redirect(303, "/done"); });
    server.get("/done", [](const testhttp::Request &) { return testhttp::Reply::text(200, "ok"); });
    server.get("/loop", [](const testhttp::Request &) { return testhttp::Reply::redirect(302, "/loop"); });

    HttpExchangeRequest post;
    post.method = "POST";
    post.url = server.url("/form");
    post.headers = {{"Content-Type", "application/json"}};
    post.body = "{}";
    EXPECT_EQ(testsupport::run(httpExchange(client, post)).body, "ok");
    // Entry 0 is the POST to /form, entry 1 the request made by following the 303.
    const auto followed = server.requests().at(1);
    EXPECT_EQ(followed.method, "GET");
    EXPECT_TRUE(followed.body.empty());
    // Content-Type described the dropped body, so it must go along with it.
    EXPECT_FALSE(followed.hasHeader("content-type"));

    HttpExchangeRequest loop;
    loop.url = server.url("/loop");
    loop.maxRedirects = 3;
    EXPECT_EQ(failureOf(client, loop).kind, TransportErrorKind::unknown);
    // The form exchange made 2 requests. The loop makes the first request and follows 3 redirects,
    // which is 4, and the redirect in the fourth reply ends it.
    EXPECT_EQ(server.requestCount(), 2u + 4u);
}

TEST_F(HttpExchangeTest, ByteCapCountsWhatArrivesAndWhatIsAnnounced)
{
    // Without a Content-Length the cap can only work on the bytes that arrive. The limit is
    // inclusive: 100,000 bytes pass a cap of 100,000 and fail one of 99,999.
    server.get("/exact", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.generatedBodySize = 100'000;
        reply.omitContentLength = true;
        return reply;
    });
    server.get("/announced", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.generatedBodySize = 100'001;
        return reply;
    });
    HttpExchangeRequest request;
    request.maxBytes = 100'000;
    request.url = server.url("/exact");
    EXPECT_EQ(testsupport::run(httpExchange(client, request)).body.size(), 100'000);

    request.maxBytes = 99'999;
    EXPECT_TRUE(failureOf(client, request).tooLarge);
    request.maxBytes = 100'000;
    request.url = server.url("/announced");
    EXPECT_TRUE(failureOf(client, request).tooLarge);
}

// A body of megabytes is taken a slice at a time: it still arrives whole and in order, and the cap
// counts what waits unread as well as what was taken.
TEST_F(HttpExchangeTest, ABodyOfManySlicesArrivesWholeAndTheCapCountsWhatWaitsUnread)
{
    // The extra 17 bytes leave a short last slice for any slice size that is a larger power of
    // two.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    // The term i / 4099 shifts the pattern by one letter every 4099 bytes, so lost, repeated or
    // swapped slices show up. At i = 4099 the sum is 28693 + 1, which is 16 modulo 26 and gives
    // 'q' where the plain cycle would give 'p'.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7 + i / 4099) % 26);
    server.get("/large", [&body](const testhttp::Request &) { return testhttp::Reply::text(200, body); });
    server.get("/unannounced", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.generatedBodySize = 3 * 1024 * 1024;
        reply.omitContentLength = true;
        return reply;
    });
    HttpExchangeRequest request;
    request.url = server.url("/large");
    const HttpResponse response = testsupport::run(httpExchange(client, request));
    ASSERT_EQ(std::size_t(response.body.size()), body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both bodies of three
    // megabytes.
    EXPECT_TRUE(response.body == QByteArray::fromStdString(body));

    request.url = server.url("/unannounced");
    request.maxBytes = 3 * 1024 * 1024 - 1;
    EXPECT_TRUE(failureOf(client, request).tooLarge);
    request.maxBytes = 3 * 1024 * 1024;
    EXPECT_EQ(testsupport::run(httpExchange(client, request)).body, QByteArray(3 * 1024 * 1024, 'x'));
}

// A body that never ends: the exchange must stop reading and close the connection when it gives up,
// or the download would go on in the background for as long as the program runs.
TEST_F(HttpExchangeTest, AnExchangeThatGivesUpClosesItsConnection)
{
    struct Case
    {
        const char *name;
        std::optional<std::uint64_t> declaredLength;
        bool capped;
    };
    // The second case announces 2^40 bytes against a cap of 1,000,000, so the length alone is
    // reason to give up. The other two announce nothing and must stop because of the bytes
    // received or the token.
    const Case cases[] = {
        {"no length, past the cap", std::nullopt, true},
        {"announced past the cap", std::uint64_t(1) << 40, true},
        {"no length, cancelled", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.get("/endless", [declared = c.declaredLength](const testhttp::Request &) {
            testhttp::Reply reply;
            reply.generatedBodySize = testhttp::Reply::endless;
            reply.omitContentLength = !declared;
            reply.declaredLength = declared;
            return reply;
        });
        // The server is shared by the three cases, so the count is taken anew each time. Exactly
        // one more request at the end shows that giving up does not lead to a retry.
        const std::size_t before = server.requestCount();
        HttpExchangeRequest request;
        request.url = server.url("/endless");
        if (c.capped) {
            request.maxBytes = 1'000'000;
            EXPECT_TRUE(failureOf(client, request).tooLarge);
        } else {
            auto token = std::make_shared<CancelToken>();
            request.cancelToken = token;
            // The lambda holds the token, so it lives until the timer fires. The timer runs on the
            // event loop that failureOf turns while it waits.
            QTimer::singleShot(100ms, token.get(), [token] { token->cancel(); });
            EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::cancel);
        }
        // The server notices the close only as the event loop runs, hence the polling instead of a
        // single check.
        EXPECT_TRUE(testsupport::runUntil([&] { return server.openConnectionCount() == 0; }, 10s))
            << "the connection is still being read";
        EXPECT_EQ(server.requestCount(), before + 1);
    }
}

TEST_F(HttpExchangeTest, CancelAndTimeOutsEndAStalledExchange)
{
    server.get("/stall", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.stall = true;
        return reply;
    });
    HttpExchangeRequest request;
    request.url = server.url("/stall");
    request.receiveTimeout = 200ms;
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::receiveTimeout);

    auto token = std::make_shared<CancelToken>();
    // Cleared so that only the token can end the next exchange.
    request.receiveTimeout.reset();
    request.cancelToken = token;
    QTimer::singleShot(100ms, token.get(), [token] { token->cancel(QStringLiteral("reset")); });
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::cancel);
    // A token cancelled before the start sends nothing.
    const std::size_t before = server.requestCount();
    // The request still holds the token that was cancelled during the previous exchange.
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::cancel);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(HttpExchangeTest, ConnectionFailuresAndBadUrls)
{
    server.get("/drop", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.dropConnection = true;
        return reply;
    });
    HttpExchangeRequest request;
    request.url = server.url("/drop");
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::connectionError);

    // A port nobody listens on must give the same kind as a connection dropped by a live server.
    server.stop();
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::connectionError);

    // An unsupported scheme is reported as unknown, which keeps it apart from the network failures
    // above.
    request.url = QUrl(QStringLiteral("ftp://127.0.0.1/file"));
    EXPECT_EQ(failureOf(client, request).kind, TransportErrorKind::unknown);
}

} // namespace
