/*
 * Checks what the API client puts on the wire for a request and what it makes of the reply, using
 * a fake HTTP panel that records what reaches it. A RequestShape test sets the base address, sends
 * through the fixture's helper and compares the panel's recorded requests with the returned
 * outcome. The base has to be set before a relative path is sent, because the two are joined to
 * form the target. The base address, its saved preference and the PPanel subscription id live
 * outside the service object, so tests set the ones they depend on. The HandleError tests need
 * neither panel nor service: they pass hand-made failures and bodies to static functions.
 */
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "support/fake_panel.h"
#include "support/log_capture.h"
#include "transport_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace transport_test;
using testpanel::FakePanel;
using testpanel::Reply;

namespace {

// Gives each test a ready service and a panel of its own. The panel has a fallback answer, so a
// test needs a route only where the reply itself matters.
class RequestShape : public TransportTest
{
  protected:
    // The base fixture is set up first, then the service. The base URL is left to the tests,
    // because joining, dialect and cache behaviour all depend on when and how it is set.
    void SetUp() override
    {
        TransportTest::SetUp();
        makeApi();
        panel.fallback([](const testpanel::RecordedRequest &) { return Reply::json(Json{{"ok", true}}); });
    }

    // Runs one request to its end before returning, so successive calls are recorded in call
    // order. A failure does not throw here: it is held in the outcome's `error`, and `value` is
    // meaningful only when there is none.
    std::shared_ptr<Outcome<PanelResponse>> send(QByteArray method, QString path, Json query = Json::object(),
                                                 Json body = Json::object(), PanelRequestOptions options = {})
    {
        return runToEnd(api->panelRequest(std::move(method), std::move(path), std::move(query),
                                          std::move(body), std::move(options)));
    }

    FakePanel panel;
};

// Compares the whole request target, so a doubled or lost slash shows, as does a lost query. A
// base may end in a slash or not, and a path may begin with one or not.
TEST_F(RequestShape, JoinsBaseAndPathWithOneSlash)
{
    struct Case
    {
        QString base;
        QString path;
        std::string target;
    };
    const QString origin = panel.origin();
    // Repeated slashes inside the base collapse as well: "//api//v1/" with "/guest/comm/config"
    // gives "/api/v1/guest/comm/config". A path that is itself an absolute URL replaces the base,
    // so "/api/v1" is absent from "/other/place". Blanks around the base are dropped, and a query
    // written in the path stays.
    const Case cases[] = {
        {origin + "/api/v1", "/echo/info", "/api/v1/echo/info"},
        {origin + "/api/v1/", "/echo/info", "/api/v1/echo/info"},
        {origin + "/v1/", "public/ticket/list", "/v1/public/ticket/list"},
        {origin + "//api//v1/", "/guest/comm/config", "/api/v1/guest/comm/config"},
        {origin + "/api/v1", origin + "/other/place", "/other/place"},
        {"  " + origin + "/api/v1  ", "/echo/info?page=2", "/api/v1/echo/info?page=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString() + " + " + c.path.toStdString());
        api->updateBaseUrl(c.base);
        // Without this, `front()` and the count of 1 below would still see the requests of earlier
        // cases.
        panel.clearRequests();
        const auto outcome = send("GET", c.path);
        ASSERT_FALSE(outcome->error) << outcome->errorText();
        ASSERT_EQ(panel.requestCount(), 1u);
        EXPECT_EQ(panel.requests().front().target, c.target);
    }
}

// A query already in the path comes first and the given values are appended to it in the order
// they were listed, which is why "trade_no" precedes "n".
TEST_F(RequestShape, EncodesQueryValuesWhole)
{
    api->updateBaseUrl(panel.legacyApiRoot());
    const auto outcome = send("GET", "/echo/check?x=1", Json{{"trade_no", "a+b&c=d é"}, {"n", 5}});
    ASSERT_FALSE(outcome->error) << outcome->errorText();
    const auto request = panel.requests().front();
    EXPECT_EQ(request.path, "/api/v1/echo/check");
    // Separators inside a value must be escaped or the server would split it: "+" becomes %2B, "&"
    // %26, "=" %3D and a space %20, while "é" becomes its two UTF-8 bytes, %C3%A9. The number 5 is
    // written as plain text.
    EXPECT_EQ(request.query, "x=1&trade_no=a%2Bb%26c%3Dd%20%C3%A9&n=5");
    EXPECT_EQ(request.queryParam("trade_no"), "a+b&c=d é");
}

// Sends a form, a JSON body and a request without a body in turn, then checks the parts that
// differ one by one and the shared headers in a single loop.
TEST_F(RequestShape, SendsFormAndJsonBodiesWithTheBaseHeaders)
{
    api->updateBaseUrl(panel.legacyApiRoot());
    // The token goes out exactly as stored, blanks included and with no scheme word before it; the
    // loop at the end expects this same text.
    ApiServiceTestAccess::setToken(*api, QStringLiteral("raw token 123"));

    PanelRequestOptions form;
    form.contentType = QStringLiteral("application/x-www-form-urlencoded");
    const Json fields = Json{{"email", "a+b&c=d é"}, {"pass word", "x=y"}, {"n", 3}};
    ASSERT_FALSE(send("POST", "/form/login", Json::object(), fields, form)->error);
    // No content type is given here, so the default, JSON, applies, and the nested object has to
    // arrive with its structure intact.
    ASSERT_FALSE(send("PUT", "/user/update", Json::object(), Json{{"nested", Json{{"a", 1}}}})->error);
    ASSERT_FALSE(send("GET", "/echo/info")->error);

    const auto requests = panel.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto &post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
    // Keys are escaped like values, so "pass word" becomes "pass%20word". A space is written as
    // %20, not as "+", and the fields keep the order in which they were listed.
    EXPECT_EQ(post.body, "email=a%2Bb%26c%3Dd%20%C3%A9&pass%20word=x%3Dy&n=3");
    EXPECT_EQ(post.formField("email"), "a+b&c=d é");
    EXPECT_EQ(post.formField("pass word"), "x=y");

    const auto &put = requests[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.contentType, "application/json");
    EXPECT_EQ(put.json(), (Json{{"nested", Json{{"a", 1}}}}));

    const auto &get = requests[2];
    EXPECT_EQ(get.method, "GET");
    EXPECT_TRUE(get.body.empty());
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("authorization"), "raw token 123");
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("user-agent"), state.browserUserAgent().toStdString());
    }
}

// Only a request with a body names a content type, its own: a PPanel server binds a request that names
// JSON from the body alone, and a GET would lose its query there.
TEST_F(RequestShape, OnlyABodyNamesAContentType)
{
    api->updateBaseUrl(panel.ppanelBase());
    PanelRequestOptions form;
    form.contentType = QStringLiteral("application/x-www-form-urlencoded");
    struct Case
    {
        QByteArray method;
        Json body;
        PanelRequestOptions options;
        std::string contentType;
    };
    // What counts is whether a body results, not the method alone. An empty object is still a body
    // as JSON, but as a form it has no fields, so no type is named. A null body gives none either,
    // and a GET with an empty object names none even when the form type is asked for.
    const Case cases[] = {
        {"GET", Json::object(), {}, ""},
        {"GET", Json::object(), form, ""},
        {"POST", Json{{"order_no", "PP1"}}, {}, "application/json"},
        {"PUT", Json{{"id", 1}, {"status", 4}}, {}, "application/json"},
        {"POST", Json::object(), {}, "application/json"},
        {"POST", Json{{"trade_no", "T1"}}, form, "application/x-www-form-urlencoded"},
        {"POST", Json::object(), form, ""},
        {"POST", Json(), {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.body.dump() + " as " +
                     c.options.contentType.toStdString());
        panel.clearRequests();
        const auto outcome =
            send(c.method, "public/order/detail", Json{{"order_no", "PP1"}}, c.body, c.options);
        ASSERT_FALSE(outcome->error) << outcome->errorText();
        const auto request = panel.requests().front();
        // Checks the header's presence apart from its value, since a header sent with an empty
        // value would also read as an empty content type.
        EXPECT_EQ(request.hasHeader("Content-Type"), !c.contentType.empty());
        EXPECT_EQ(request.contentType, c.contentType);
        EXPECT_EQ(request.header("Accept"), "application/json");
        // The query has to arrive with every method and body kind, so values are not moved from
        // the query into the body.
        EXPECT_EQ(request.queryParam("order_no"), "PP1");
    }
}

// Covers two ways for a request to end up on another origin, an absolute path and a redirect. In
// both the token must stay behind, while the panel's own origin still receives it.
TEST_F(RequestShape, KeepsTheTokenOnThePanelOrigin)
{
    FakePanel other;
    other.fallback([](const testpanel::RecordedRequest &) { return Reply::json(Json::object()); });
    api->updateBaseUrl(panel.legacyApiRoot());
    ApiServiceTestAccess::setToken(*api, QStringLiteral("secret-token"));
    // The panel answers with a 302 to the other server, so this one call reaches both: first the
    // panel with the token, then the other server without it.
    panel.route("GET", "/api/v1/away", [&other](const testpanel::RecordedRequest &) {
        return Reply::text(302, "").withHeader("Location", other.url("/landing").toString().toStdString());
    });

    // Another host named by an absolute path, even with an Authorization header of the caller's own.
    PanelRequestOptions withHeader;
    // Only Authorization is held back on a foreign origin. The caller's Origin header is checked
    // below to show that the remaining headers are not dropped along with it.
    withHeader.headers = {{"Authorization", "secret-token"}, {"Origin", "https://shop.example"}};
    ASSERT_FALSE(
        send("GET", other.url("/txt").toString(), Json::object(), Json::object(), withHeader)->error);
    // A redirect that leaves the panel's origin.
    const auto redirected = send("GET", "/away");
    ASSERT_FALSE(redirected->error) << redirected->errorText();
    // The response reports the address that finally answered, not the one requested.
    EXPECT_EQ(redirected->value->url, other.url("/landing"));

    // One request came from the absolute path and one from the redirect. Checking the number first
    // keeps the loop below from passing on an empty list.
    ASSERT_EQ(other.requestCount(), 2u);
    for (const auto &request : other.requests())
        EXPECT_FALSE(request.hasHeader("authorization")) << request.path;
    EXPECT_EQ(other.requests().front().header("origin"), "https://shop.example");
    EXPECT_EQ(panel.requestsTo("GET", "/api/v1/away").front().header("authorization"), "secret-token");
}

TEST_F(RequestShape, DecodesJsonAndKeepsTextAndEmptyBodies)
{
    api->updateBaseUrl(panel.legacyApiRoot());
    panel.route("GET", "/api/v1/json", Reply::json(Json{{"data", Json::array({1, 2})}}));
    panel.route("GET", "/api/v1/text", Reply::text(200, "plain words"));
    panel.route("GET", "/api/v1/empty", Reply::text(204, ""));
    EXPECT_EQ(send("GET", "/json")->value->body, (Json{{"data", Json::array({1, 2})}}));
    // Text that is not JSON is no failure: it becomes a JSON string holding the body unchanged.
    EXPECT_EQ(send("GET", "/text")->value->body, Json("plain words"));
    const auto empty = send("GET", "/empty");
    EXPECT_EQ(empty->value->statusCode, 204);
    // An empty body becomes null rather than an empty string, so callers can tell "no content"
    // from text.
    EXPECT_TRUE(empty->value->body.is_null());
}

// By default a 500 ends in an error that still carries the status. With a wider `acceptStatus` the
// same reply is an ordinary response, and the caller reads its status and body itself.
TEST_F(RequestShape, RefusedStatusesFailUnlessTheRequestAcceptsThem)
{
    api->updateBaseUrl(panel.legacyApiRoot());
    panel.route("GET", "/api/v1/boom", Reply::json(500, Json{{"message", "down"}}));
    const auto refused = send("GET", "/boom");
    const auto *error = refused->errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << refused->errorText();
    EXPECT_EQ(error->kind(), TransportErrorKind::badResponse);
    EXPECT_EQ(error->statusCode(), 500);
    // A refused status is not retried.
    EXPECT_EQ(panel.requestCount(), 1u);

    PanelRequestOptions below500;
    below500.acceptStatus = acceptStatusBelow500;
    panel.route("GET", "/api/v1/missing", Reply::json(404, Json{{"message", "nope"}}));
    // The 404 passes because it lies below 500; this predicate would still refuse the "/boom"
    // route, which needs the one accepting any status.
    EXPECT_EQ(send("GET", "/missing", Json::object(), Json::object(), below500)->value->statusCode, 404);
    PanelRequestOptions any;
    any.acceptStatus = acceptAnyStatus;
    EXPECT_EQ(send("GET", "/boom", Json::object(), Json::object(), any)->value->body["message"], "down");
}

// The cap is 10 * 1024 * 1024 = 10,485,760 bytes and is inclusive: a body of exactly that size
// passes, one byte more fails. It has to hold for each framing, because a chunked or
// close-delimited reply announces no total, so there the bytes must be counted as they arrive.
TEST_F(RequestShape, CapsRepliesAtTenMebibytes)
{
    using testpanel::BodyFraming;
    api->updateBaseUrl(panel.legacyApiRoot());
    struct Case
    {
        std::string path;
        std::uint64_t bytes;
        BodyFraming framing;
        // The length announced in the header when it is to differ from what is really sent. It
        // lets "/announced" claim 20,000,000 bytes.
        std::optional<std::uint64_t> declared;
        bool passes;
    };
    // Bodies past the cap are never ended by closing the connection: when an answer and the close arrive
    // before a slow client has noticed that its request went out, the network layer sends the request
    // again on its own, and the count below would see two.
    constexpr std::uint64_t endless = testpanel::GeneratedBody::endless;
    const Case cases[] = {
        {"/exact", 10'485'760, BodyFraming::contentLength, std::nullopt, true},
        {"/over", 10'485'761, BodyFraming::contentLength, std::nullopt, false},
        {"/undeclared-exact", 10'485'760, BodyFraming::closeDelimited, std::nullopt, true},
        {"/undeclared-over", endless, BodyFraming::closeDelimited, std::nullopt, false},
        {"/chunked-over", 10'485'761, BodyFraming::chunked, std::nullopt, false},
        // Announced past the cap: refused before the body arrives.
        {"/announced", endless, BodyFraming::contentLength, 20'000'000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        panel.route("GET", "/api/v1" + c.path, Reply::generatedBody(c.bytes, c.framing, c.declared));
        panel.clearRequests();
        const auto outcome = send("GET", QString::fromStdString(c.path));
        if (c.passes) {
            ASSERT_FALSE(outcome->error) << outcome->errorText();
            // The generated body is not JSON, so it arrives as one string whose size is the number
            // of bytes received; a truncated body would show here.
            EXPECT_EQ(outcome->value->body.get<std::string>().size(), c.bytes);
        } else {
            ASSERT_NE(outcome->errorAs<ResponseTooLargeError>(), nullptr) << outcome->errorText();
            EXPECT_EQ(QString::fromUtf8(outcome->errorAs<ResponseTooLargeError>()->what()),
                      appLocalizations().responseDataTooLarge());
            // Not retried.
            EXPECT_EQ(panel.requestCount(), 1u);
        }
    }
}

// The headers are derived from the base address alone, and no request is sent. Origin is scheme,
// host and any explicit port without a trailing slash; Referer is the same with one. A base
// without a scheme, a blank one or none at all gives an empty list.
TEST_F(RequestShape, HandsCheckoutCallsThePanelOrigin)
{
    struct Case
    {
        std::optional<QString> base;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    const Case cases[] = {
        {QStringLiteral(" https://panel.example:8443/api/v1 "),
         {{"Origin", "https://panel.example:8443"}, {"Referer", "https://panel.example:8443/"}}},
        {QStringLiteral("https://panel.example/v1/"),
         {{"Origin", "https://panel.example"}, {"Referer", "https://panel.example/"}}},
        {QStringLiteral("panel.example/api"), {}},
        {QStringLiteral("   "), {}},
        {std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.value_or("<none>").toStdString());
        api->updateBaseUrl(c.base);
        EXPECT_EQ(api->_checkoutContextHeaders(), c.headers);
    }
}

// The panel's certificate fails verification, so the connection ends during the TLS handshake,
// before the HTTP request with its token and password is written.
TEST_F(RequestShape, AnUntrustedCertificateStopsTheRequestBeforeAnythingIsSent)
{
    FakePanel tls(testpanel::FakePanelOptions{.tls = true});
    tls.fallback([](const testpanel::RecordedRequest &) { return Reply::json(Json::object()); });
    api->updateBaseUrl(tls.legacyApiRoot());
    ApiServiceTestAccess::setToken(*api, QStringLiteral("secret-token"));
    PanelRequestOptions form;
    form.contentType = QStringLiteral("application/x-www-form-urlencoded");
    const auto outcome = send("POST", "/form/login", Json::object(), Json{{"password", "hunter2"}}, form);
    const auto *error = outcome->errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << outcome->errorText();
    EXPECT_EQ(error->kind(), TransportErrorKind::badCertificate);
    // Lets the event loop run a little longer, so that a late or repeated send would still be
    // counted.
    settle();
    EXPECT_EQ(tls.requestCount(), 0u);
}

// Watches two effects of a base change: the signal, counted in `cleared`, and the subscription id,
// which serves as a marker that a clear must reset.
TEST_F(RequestShape, BaseUrlChangesClearThePanelCachesOnce)
{
    int cleared = 0;
    QObject::connect(api.get(), &ApiService::panelCachesCleared, [&cleared] { ++cleared; });
    const QString base = panel.legacyApiRoot();
    PpanelAdapters::currentUserSubscribeId = 7;
    api->updateBaseUrl(base);
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(PpanelAdapters::currentUserSubscribeId.has_value());

    PpanelAdapters::currentUserSubscribeId = 8;
    // The same text again is no change: the count stays at 1 and the marker 8 survives.
    api->updateBaseUrl(base);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeId, 8);

    // Bases are compared as text. The added slash leads to the same request targets, yet it counts
    // as a change and clears again.
    api->updateBaseUrl(base + "/");
    EXPECT_EQ(cleared, 2);
    EXPECT_EQ(ApiService::apiBaseUrl(), base + "/");

    // A blank text is stored and persisted as it is; the client then has no base.
    api->updateBaseUrl(QStringLiteral("  "));
    EXPECT_EQ(cleared, 3);
    EXPECT_EQ(ApiService::apiBaseUrl(), QStringLiteral("  "));
    // The preference is written asynchronously, so the test polls until the stored value appears
    // instead of reading it once.
    EXPECT_TRUE(spinUntil([] {
        return waitFor(securePreferences().getString(QStringLiteral("api_base_url"))) == QStringLiteral("  ");
    }));
    // With a blank base the path stays relative and there is no host to send to, so the request
    // fails with kind `unknown`.
    const auto relative = send("GET", "/echo/info");
    ASSERT_NE(relative->errorAs<TransportError>(), nullptr);
    EXPECT_EQ(relative->errorAs<TransportError>()->kind(), TransportErrorKind::unknown);

    // None clears again and writes nothing.
    api->updateBaseUrl(std::nullopt);
    EXPECT_EQ(cleared, 4);
    // Gives an unwanted write time to land. The stored value must still be the two blanks from the
    // step before.
    settle(50);
    EXPECT_EQ(waitFor(securePreferences().getString(QStringLiteral("api_base_url"))), QStringLiteral("  "));
}

TEST_F(RequestShape, NormalisesPpanelBasesWhenTheConfigurationSaysPpanel)
{
    panel.clearRequests();
    // A configuration whose dialect is PPanel, fetched from the panel's own source route.
    makeApi({panel.url("/remote-config/ppanel.json").toString()});
    waitFor(config->fetchConfig(true));
    ASSERT_TRUE(config->apiUsesPpanelRoutes());
    api->updateBaseUrl(QStringLiteral("https://panel.example:8443"));
    EXPECT_EQ(ApiService::apiBaseUrl(), QStringLiteral("https://panel.example:8443/v1/"));
    EXPECT_TRUE(api->_isPpanel());
}

TEST_F(RequestShape, LoadsTheSavedBaseUrlWithoutClearingOrWriting)
{
    // The preference must be stored before the load below, which takes the base from there.
    // Loading restores a known base rather than changing panels, so caches stay and the signal
    // must not fire.
    ASSERT_TRUE(
        waitFor(securePreferences().setString(QStringLiteral("api_base_url"), panel.legacyApiRoot())));
    int cleared = 0;
    QObject::connect(api.get(), &ApiService::panelCachesCleared, [&cleared] { ++cleared; });
    waitFor(api->loadSavedApiBaseUrl());
    EXPECT_EQ(ApiService::apiBaseUrl(), panel.legacyApiRoot());
    EXPECT_EQ(cleared, 0);
    ASSERT_FALSE(send("GET", "/echo/info")->error);
    EXPECT_EQ(panel.requests().back().path, "/api/v1/echo/info");
}

// ---- failure texts ----

TEST(HandleError, MapsFailuresToTheShownText)
{
    const QString fallback = QStringLiteral("Failed to create ticket");
    // Builds the failure of a refused reply with the given status and raw body, so the mapping can
    // be tested without a server.
    auto refused = [](int status, std::string body) {
        HttpResponse response;
        response.statusCode = status;
        response.body = QByteArray::fromStdString(body);
        return std::make_exception_ptr(TransportError(TransportErrorKind::badResponse, response));
    };
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        QString text;
    };
    // A runtime_error's text replaces the operation's text and is trimmed; other failures with a
    // detail are appended to it after ": ". For refused replies 401 and 403 win over whatever the
    // body says. A `message` is shown untrimmed, and `msg` is used only when `message` is null: an
    // empty `message` leads to "HTTP 500" instead. A transport failure without a detail shows the
    // name of its kind, and a thrown int, having no text, leaves the operation's text alone.
    const Case cases[] = {
        {"blank text", std::make_exception_ptr(std::runtime_error("  ")), fallback},
        {"text", std::make_exception_ptr(std::runtime_error(" Ticket closed ")),
         QStringLiteral("Ticket closed")},
        {"403", refused(403, R"({"message":"whatever"})"), appLocalizations().loginStatusExpired()},
        {"401", refused(401, ""), appLocalizations().loginStatusExpired()},
        {"message kept untrimmed", refused(422, R"({"message":"  Too short ","msg":"x"})"),
         QStringLiteral("  Too short ")},
        {"msg when message is null", refused(422, R"({"message":null,"msg":"Use msg"})"),
         QStringLiteral("Use msg")},
        {"empty message falls through", refused(500, R"({"message":"","msg":"ignored here"})"),
         fallback + ": HTTP 500"},
        {"final rejection",
         std::make_exception_ptr(TransportError(TransportErrorKind::unknown, std::nullopt,
                                                appLocalizations().requestFailedRetries(3))),
         fallback + ": Request failed, retried 3 times"},
        {"connection failure", std::make_exception_ptr(TransportError(TransportErrorKind::connectionTimeout)),
         fallback + ": connectionTimeout"},
        {"too large", std::make_exception_ptr(ResponseTooLargeError()),
         fallback + ": " + appLocalizations().responseDataTooLarge()},
        {"programming error", std::make_exception_ptr(std::logic_error("bad state")),
         fallback + ": bad state"},
        {"unknown value", std::make_exception_ptr(42), fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mapping returns a new exception rather than throwing, so the shown text has to be
        // read out of it.
        const std::exception_ptr mapped = ApiService::_handleError(c.error, fallback);
        EXPECT_EQ(textOf(mapped), c.text);
    }

    // A reply that could not be read shows the operation's text; the reader's words go to the log.
    testsupport::LogCapture log;
    const auto format = std::make_exception_ptr(JsonReadError("data", "expected an object"));
    EXPECT_EQ(textOf(ApiService::_handleError(format, fallback)), fallback);
    EXPECT_TRUE(log.contains(QStringLiteral("expected an object")));

}

// Unlike the mapping above, this reader trims its result and passes over a blank `message` to try
// `msg`. A number is turned into text, so 12 gives "12". If both are blank or null, or the body is
// not an object, there is no message.
TEST(HandleError, ReadsTheServerMessageOfABody)
{
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json{{"message", ""}, {"msg", " from msg "}}),
              QStringLiteral("from msg"));
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json{{"message", " first "}, {"msg", "second"}}),
              QStringLiteral("first"));
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json{{"message", 12}}), QStringLiteral("12"));
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json{{"message", "  "}, {"msg", nullptr}}), std::nullopt);
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json("message")), std::nullopt);
    EXPECT_EQ(ApiService::_apiErrorFromBody(Json::array()), std::nullopt);
}

} // namespace
