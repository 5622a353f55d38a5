#include "common/converter.h"
#include "common/http_exchange.h"
#include "support/fake_panel.h"
#include "support/fake_panel_account.h"
#include "support/fake_panel_campus.h"
#include "support/run_task.h"

#include <QByteArray>
#include <QCoro/QCoroNetworkReply>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testpanel::BodyFraming;
using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::GeneratedBody;
using testpanel::Json;
using testpanel::Reply;

namespace {

using Clock = std::chrono::steady_clock;

// One exchange over a bare socket, so framing, silence and closing are seen exactly as sent.
struct RawResult
{
    std::string bytes;
    // The panel closed the connection (EOF or reset).
    bool closed = false;
    // Nothing more came for `timeout`.
    bool timedOut = false;

    std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n")); }
    std::string body() const
    {
        const auto end = bytes.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : bytes.substr(end + 4);
    }
};

RawResult rawExchange(int port, const std::string &request, std::chrono::milliseconds timeout,
                      std::size_t stopAfter = std::string::npos)
{
    RawResult result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        result.closed = true;
        return result;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    while (result.bytes.size() < stopAfter) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) {
            result.timedOut = true;
            break;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            result.closed = true;
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return result;
}

std::string get(const std::string &path, const std::string &extraHeaders = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

HttpResponse exchange(QNetworkAccessManager &client, QByteArray method, const QUrl &url, QByteArray body = {},
                      QByteArray contentType = {}, QByteArray token = {})
{
    HttpExchangeRequest request;
    request.method = std::move(method);
    request.url = url;
    request.body = std::move(body);
    if (!contentType.isEmpty())
        request.headers.append({"Content-Type", contentType});
    if (!token.isEmpty())
        request.headers.append({"Authorization", token});
    request.acceptStatus = acceptAnyStatus;
    request.receiveTimeout = 10s;
    return testsupport::run(httpExchange(client, std::move(request)));
}

Json bodyJson(const HttpResponse &response)
{
    return Json::parse(response.body.toStdString(), nullptr, false);
}

constexpr const char *formType = "application/x-www-form-urlencoded";
constexpr const char *jsonType = "application/json";

} // namespace

// A client signs in with the demo account of each dialect, reads its account data with the token it was
// given, and a token the panel does not know is refused the way each dialect refuses it.
TEST(FakePanelTest, DemoAccountsSignInAndReadAccountDataInBothDialects)
{
    FakePanel panel;
    QNetworkAccessManager client;
    const QString legacy = panel.legacyApiRoot();

    // Legacy: form fields in, {"data": {"auth_data": ...}} out, the raw token as "Authorization".
    const HttpResponse config = exchange(client, "GET", QUrl(legacy + "/guest/comm/config"));
    EXPECT_EQ(config.statusCode, 200);
    EXPECT_TRUE(bodyJson(config)["data"].is_object());
    const HttpResponse login = exchange(client, "POST", QUrl(legacy + "/passport/auth/login"),
                                        QByteArray("email=") + FakePanel::legacyDemoEmail +
                                            "&password=" + FakePanel::legacyDemoPassword,
                                        formType);
    ASSERT_EQ(login.statusCode, 200);
    const std::string legacyToken = bodyJson(login)["data"]["auth_data"].get<std::string>();
    EXPECT_EQ(legacyToken, FakePanel::legacyDemoToken);
    const Json info = bodyJson(
        exchange(client, "GET", QUrl(legacy + "/user/info"), {}, {}, QByteArray::fromStdString(legacyToken)));
    EXPECT_EQ(info["data"]["email"], FakePanel::legacyDemoEmail);
    const Json subscription = bodyJson(exchange(client, "GET", QUrl(legacy + "/user/getSubscribe"), {}, {},
                                                QByteArray::fromStdString(legacyToken)));
    EXPECT_EQ(subscription["data"]["plan"]["id"], 1);
    const QUrl profileUrl(QString::fromStdString(subscription["data"]["subscribe_url"].get<std::string>()));
    const HttpResponse profile = exchange(client, "GET", profileUrl);
    EXPECT_EQ(profile.statusCode, 200);
    EXPECT_TRUE(profile.body.contains("MATCH,"));
    EXPECT_TRUE(profile.header("subscription-userinfo").has_value());

    const HttpResponse wrongPassword =
        exchange(client, "POST", QUrl(legacy + "/passport/auth/login"),
                 QByteArray("email=") + FakePanel::legacyDemoEmail + "&password=nope", formType);
    EXPECT_EQ(wrongPassword.statusCode, 500);
    EXPECT_FALSE(bodyJson(wrongPassword).contains("data"));

    // PPanel: JSON in, an envelope out; the legacy token means nothing here.
    const HttpResponse site = exchange(client, "GET", QUrl(panel.ppanelBase() + "common/site/config"));
    EXPECT_EQ(bodyJson(site)["code"], 200);
    EXPECT_TRUE(bodyJson(site)["data"].is_object());
    const Json credentials{{"email", FakePanel::ppanelDemoEmail},
                           {"password", FakePanel::ppanelDemoPassword}};
    const Json ppanelLogin = bodyJson(exchange(client, "POST", QUrl(panel.ppanelBase() + "auth/login"),
                                               QByteArray::fromStdString(credentials.dump()), jsonType));
    EXPECT_EQ(ppanelLogin["code"], 200);
    const std::string ppanelToken = ppanelLogin["data"]["token"].get<std::string>();
    const Json user = bodyJson(exchange(client, "GET", QUrl(panel.ppanelBase() + "public/user/info"), {}, {},
                                        QByteArray::fromStdString(ppanelToken)));
    EXPECT_EQ(user["data"]["auth_methods"][0]["auth_identifier"], FakePanel::ppanelDemoEmail);
    const Json rows = bodyJson(exchange(client, "GET", QUrl(panel.ppanelBase() + "public/user/subscribe"), {},
                                        {}, QByteArray::fromStdString(ppanelToken)));
    ASSERT_EQ(rows["data"]["list"].size(), 1u);
    EXPECT_EQ(rows["data"]["list"][0]["token"], "ppanel-demo-subscribe");

    const HttpResponse legacyRefused =
        exchange(client, "GET", QUrl(legacy + "/user/info"), {}, {}, QByteArray::fromStdString(ppanelToken));
    EXPECT_EQ(legacyRefused.statusCode, 403);
    EXPECT_NE(bodyJson(legacyRefused)["message"].get<std::string>().find("未登录"), std::string::npos);
    const HttpResponse ppanelRefused =
        exchange(client, "GET", QUrl(panel.ppanelBase() + "public/user/subscribe"), {}, {},
                 QByteArray::fromStdString(legacyToken));
    EXPECT_EQ(ppanelRefused.statusCode, 200);
    const Json refusal = bodyJson(ppanelRefused);
    EXPECT_NE(refusal["code"], 200);
    EXPECT_TRUE(refusal["data"].is_null());
    EXPECT_EQ(refusal["code"], 40004);
    EXPECT_EQ(refusal["msg"], "User token is expired");
    const Json withoutToken = bodyJson(exchange(client, "GET", QUrl(panel.ppanelBase() + "public/user/subscribe")));
    EXPECT_EQ(withoutToken["code"], 40002);
    EXPECT_EQ(withoutToken["msg"], "User token is empty");
}

// The PPanel user API answers as the published server binds its requests: a GET that names a JSON content
// type loses its query (a required parameter is missing, a list reads LIMIT 0); the ticket list leaves every
// follow out, and the closed tickets unless "status" asks for them; a follow on a closed ticket puts it back
// to pending; the announcements come under "announcements".
TEST(FakePanelTest, PpanelReadsBindTheirQueryAsThePublishedServer)
{
    FakePanel panel;
    QNetworkAccessManager client;
    const QByteArray token = FakePanel::ppanelDemoToken;
    const auto read = [&](const std::string &target, QByteArray contentType) {
        return bodyJson(exchange(client, "GET", QUrl(panel.ppanelBase() + QString::fromStdString(target)), {},
                                 std::move(contentType), token));
    };
    // What a reply shows: the refusal's "msg", the length of its list, or "found" for a record.
    const auto shown = [](const Json &body) -> std::string {
        const Json &data = body["data"];
        if (data.is_null())
            return body.value("msg", std::string());
        for (const char *key : {"list", "announcements"}) {
            if (data.contains(key))
                return std::to_string(data[key].size());
        }
        return "found";
    };
    struct Case
    {
        std::string target;
        std::string withQuery;
        std::string namingJson;
    };
    const Case cases[] = {
        {"public/order/detail?order_no=PP2026000005", "found", "order_no is a required field"},
        {"public/order/list?page=1&size=2", "2", "page is a required field"},
        {"public/ticket/detail?id=21", "found", "id is a required field"},
        {"public/document/detail?id=2", "found", "id is a required field"},
        {"public/ticket/list?page=1&size=100", "1", "0"},
        {"public/ticket/list?page=1&size=100&status=4", "1", "0"},
        {"public/announcement/list?page=1&size=50", "5", "0"},
        {"public/user/commission_log?page=1&size=50", "5", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(shown(read(c.target, {})), c.withQuery);
        EXPECT_EQ(shown(read(c.target, jsonType)), c.namingJson);
    }
    const Json tickets = read("public/ticket/list?page=1&size=100", {});
    EXPECT_EQ(tickets["data"]["total"], 1);
    EXPECT_EQ(tickets["data"]["list"][0]["status"], 2);
    EXPECT_FALSE(tickets["data"]["list"][0].contains("follow"));
    const Json closed = read("public/ticket/list?page=1&size=100&status=4", {});
    EXPECT_EQ(closed["data"]["list"][0]["id"], 22);
    EXPECT_EQ(closed["data"]["list"][0]["status"], 4);
    const Json follow{{"ticket_id", 22}, {"from", "User"}, {"type", 1}, {"content", "Once more"}};
    EXPECT_EQ(bodyJson(exchange(client, "POST", QUrl(panel.ppanelBase() + "public/ticket/follow"),
                                QByteArray::fromStdString(follow.dump()), jsonType, token))["code"],
              200);
    const Json reopened = read("public/ticket/list?page=1&size=100", {});
    ASSERT_EQ(reopened["data"]["total"], 2);
    EXPECT_EQ(reopened["data"]["list"][1]["id"], 22);
    EXPECT_EQ(reopened["data"]["list"][1]["status"], 1);

    // Signing in goes by "email": an "identifier" finds no account.
    const auto signIn = [&](const Json &credentials) {
        return bodyJson(exchange(client, "POST", QUrl(panel.ppanelBase() + "auth/login"),
                                 QByteArray::fromStdString(credentials.dump()), jsonType))["code"];
    };
    EXPECT_EQ(
        signIn(Json{{"email", FakePanel::ppanelDemoEmail}, {"password", FakePanel::ppanelDemoPassword}}),
        200);
    EXPECT_NE(
        signIn(Json{{"identifier", FakePanel::ppanelDemoEmail}, {"password", FakePanel::ppanelDemoPassword}}),
        200);
}

// Registration and password reset need the e-mail code the panel issued when the site asks for one; the new
// account and the new password then sign in.
TEST(FakePanelTest, RegistrationAndResetFollowTheSiteSettings)
{
    FakePanel panel;
    QNetworkAccessManager client;
    const QString legacy = panel.legacyApiRoot();
    Json settings = panel.legacyCommConfig();
    settings["is_email_verify"] = 1;
    panel.setLegacyCommConfig(settings);

    const QByteArray form = "email=new%40morvane.test&password=secret-1&invite_code=&email_code=";
    EXPECT_EQ(exchange(client, "POST", QUrl(legacy + "/passport/auth/register"), form + "000000", formType)
                  .statusCode,
              500);
    EXPECT_EQ(exchange(client, "POST", QUrl(legacy + "/passport/comm/sendEmailVerify"),
                       "email=new%40morvane.test&recaptcha_data=", formType)
                  .statusCode,
              200);
    ASSERT_EQ(panel.emailCodesSentTo("new@morvane.test").size(), 1u);
    const Json registered = bodyJson(exchange(client, "POST", QUrl(legacy + "/passport/auth/register"),
                                              form + FakePanel::emailCode, formType));
    ASSERT_TRUE(registered["data"].is_object());
    EXPECT_TRUE(panel.accountForToken(Dialect::legacy, registered["data"]["auth_data"].get<std::string>()));
    EXPECT_EQ(exchange(client, "POST", QUrl(legacy + "/passport/auth/register"), form + FakePanel::emailCode,
                       formType)
                  .statusCode,
              500); // taken

    // PPanel reset with the issued code, then sign in with the new password.
    const QUrl sendCode(panel.ppanelBase() + "common/send_code");
    exchange(client, "POST", sendCode, R"({"email":"demo-ppanel@morvane.test","type":2})", jsonType);
    const Json reset{{"email", FakePanel::ppanelDemoEmail},
                     {"password", "changed-password"},
                     {"code", FakePanel::emailCode}};
    EXPECT_EQ(bodyJson(exchange(client, "POST", QUrl(panel.ppanelBase() + "auth/reset"),
                                QByteArray::fromStdString(reset.dump()), jsonType))["code"],
              200);
    EXPECT_EQ(panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->password, "changed-password");
    // Like the published server, a site that names no picture captcha has no captcha route.
    EXPECT_EQ(exchange(client, "POST", QUrl(panel.ppanelBase() + "auth/captcha/generate"), "{}", jsonType)
                  .statusCode,
              404);
    Json site = panel.ppanelSiteConfig();
    site["verify"]["captcha_type"] = "image";
    panel.setPpanelSiteConfig(site);
    const Json captcha = bodyJson(
        exchange(client, "POST", QUrl(panel.ppanelBase() + "auth/captcha/generate"), "{}", jsonType));
    EXPECT_FALSE(captcha["data"]["id"].get<std::string>().empty());
    EXPECT_EQ(captcha["data"]["image"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
}

// What the client sent is kept byte for byte: a form value holding "+", "&", "=", a blank and a non-ASCII
// letter survives in the raw body and decodes back; the query stays raw; the arrival order is kept.
TEST(FakePanelTest, RecordsRequestsExactlyAndInOrder)
{
    FakePanel panel;
    panel.route("POST", "/echo", Reply::json(Json{{"ok", true}}));
    QNetworkAccessManager client;
    const QByteArray body = "q=a%2Bb%26c%3Dd+%C3%A9&empty=&n=1";
    exchange(client, "GET", panel.url("/first?x=1%202&y"));
    exchange(client, "POST", panel.url("/echo?z=%C3%A9"), body, formType, "tok en");
    ASSERT_TRUE(panel.waitForRequests(2, 1s));

    const auto recorded = panel.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].path, "/first");
    EXPECT_EQ(recorded[0].query, "x=1%202&y");
    EXPECT_EQ(recorded[0].queryParam("x"), "1 2");
    EXPECT_TRUE(recorded[0].body.empty());
    const auto &post = recorded[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/echo?z=%C3%A9");
    EXPECT_EQ(post.body, body.toStdString());
    EXPECT_EQ(post.contentType, formType);
    EXPECT_EQ(post.formField("q"), "a+b&c=d \xC3\xA9");
    EXPECT_EQ(post.formField("empty"), "");
    EXPECT_EQ(post.formField("missing"), std::nullopt);
    EXPECT_EQ(post.header("authorization"), "tok en");
    EXPECT_LE(recorded[0].arrivedAt, post.arrivedAt);
    EXPECT_EQ(panel.requestCount("POST", "/echo"), 1u);
    EXPECT_EQ(panel.requestCount("GET", "/echo"), 0u);
    // Not a JSON body: nothing, rather than a guess.
    EXPECT_FALSE(post.json().has_value());
}

// One-shot replies go before the route, in the order queued, and only for their route.
TEST(FakePanelTest, ScriptedFailuresAnswerTheNextRequestsThenTheRouteAgain)
{
    FakePanel panel;
    QNetworkAccessManager client;
    const QUrl config(panel.legacyApiRoot() + "/guest/comm/config");
    panel.failNext("GET", "/api/v1/guest/comm/config", 2, Reply::text(503, "busy"));
    panel.failNext("GET", "/api/v1/guest/comm/config", 1, Reply::json(500, Json{{"message", "boom"}}));
    EXPECT_EQ(panel.pendingScripted("GET", "/api/v1/guest/comm/config"), 3);

    EXPECT_EQ(exchange(client, "GET", QUrl(panel.ppanelBase() + "common/site/config")).statusCode, 200);
    EXPECT_EQ(exchange(client, "GET", config).statusCode, 503);
    EXPECT_EQ(exchange(client, "GET", config).statusCode, 503);
    EXPECT_EQ(exchange(client, "GET", config).body, R"({"message":"boom"})");
    EXPECT_EQ(exchange(client, "GET", config).statusCode, 200);
    EXPECT_EQ(panel.pendingScripted("GET", "/api/v1/guest/comm/config"), 0);
    EXPECT_EQ(exchange(client, "GET", panel.url("/nowhere")).statusCode, 404);
}

// Delay, drop and stall, seen from a bare socket: a delayed answer comes late but whole; a dropped exchange
// gets not a byte before the close; a stalled one gets silence until the panel stops, and stopping does not
// wait for it.
TEST(FakePanelTest, DelayDropAndStallBehaveAsScripted)
{
    FakePanel panel;
    panel.route("GET", "/slow", Reply::text(200, "late").withDelay(300ms));
    panel.route("GET", "/drop", Reply::drop());
    panel.route("GET", "/stall", Reply::stall());

    const auto started = Clock::now();
    const RawResult slow = rawExchange(panel.port(), get("/slow", "Connection: close\r\n"), 5s);
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_NE(slow.head().find("200"), std::string::npos);
    EXPECT_EQ(slow.body(), "late");

    const RawResult dropped = rawExchange(panel.port(), get("/drop"), 5s);
    EXPECT_TRUE(dropped.closed);
    EXPECT_TRUE(dropped.bytes.empty());
    EXPECT_EQ(panel.requestCount("GET", "/drop"), 1u);

    RawResult stalled;
    std::thread waiter([&] { stalled = rawExchange(panel.port(), get("/stall"), 10s); });
    ASSERT_TRUE(panel.waitForRequests(3, 5s));
    std::this_thread::sleep_for(200ms); // the stall must hold, not just be slow to answer
    const auto stopping = Clock::now();
    panel.stop();
    waiter.join();
    EXPECT_LT(Clock::now() - stopping, 3s);
    EXPECT_TRUE(stalled.closed);
    EXPECT_TRUE(stalled.bytes.empty());
}

// Generated bodies in each framing: the announced length, the absence of one, chunks; a length announced
// beyond what is sent; and an endless body that stops when the client or the panel goes away.
TEST(FakePanelTest, GeneratedBodiesUseTheRequestedFraming)
{
    struct Case
    {
        const char *name;
        Reply reply;
        const char *mustHaveHeader;
        const char *mustNotHaveHeader;
        std::size_t bodyBytesAtLeast;
        std::size_t bodyBytesAtMost;
    };
    const std::size_t size = 300 * 1024;
    const Case cases[] = {
        {"length", Reply::generatedBody(size), "Content-Length: 307200", "Transfer-Encoding", size, size},
        {"close", Reply::generatedBody(size, BodyFraming::closeDelimited), "Connection: close",
         "Content-Length", size, size},
        // Chunk sizes and the last chunk frame the bytes.
        {"chunked", Reply::generatedBody(size, BodyFraming::chunked), "Transfer-Encoding: chunked",
         "Content-Length", size, size + 1024},
        {"declared", Reply::generatedBody(1000, BodyFraming::contentLength, 20 * 1024 * 1024),
         "Content-Length: 20971520", "Transfer-Encoding", 1000, 1000},
    };
    FakePanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.route("GET", "/body", c.reply);
        // A client that accepts gzip still gets the bytes as scripted.
        const RawResult result =
            rawExchange(panel.port(), get("/body", "Accept-Encoding: gzip\r\nConnection: close\r\n"), 5s);
        EXPECT_TRUE(result.closed);
        EXPECT_NE(result.head().find(c.mustHaveHeader), std::string::npos) << result.head();
        EXPECT_EQ(result.head().find(c.mustNotHaveHeader), std::string::npos) << result.head();
        EXPECT_EQ(result.head().find("Content-Encoding"), std::string::npos);
        EXPECT_GE(result.body().size(), c.bodyBytesAtLeast);
        EXPECT_LE(result.body().size(), c.bodyBytesAtMost);
    }

    for (const BodyFraming framing : {BodyFraming::contentLength, BodyFraming::closeDelimited}) {
        panel.route("GET", "/endless", Reply::generatedBody(GeneratedBody::endless, framing));
        const RawResult endless = rawExchange(panel.port(), get("/endless"), 5s, 4 * 1024 * 1024);
        EXPECT_GE(endless.bytes.size(), 4u * 1024 * 1024);
        EXPECT_FALSE(endless.closed);
    }
    // JSON replies are not compressed either.
    panel.route("GET", "/json", Reply::json(Json{{"data", std::string(4096, 'a')}}));
    const RawResult json =
        rawExchange(panel.port(), get("/json", "Accept-Encoding: gzip, br\r\nConnection: close\r\n"), 5s);
    EXPECT_EQ(json.head().find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(json.body().size(), 4096u + 11);

    // A client that keeps reading an endless body does not hold up the stop.
    RawResult reader;
    const std::size_t before = panel.requestCount();
    std::thread waiter([&] { reader = rawExchange(panel.port(), get("/endless"), 10s); });
    ASSERT_TRUE(panel.waitForRequests(before + 1, 5s));
    const auto stopping = Clock::now();
    panel.stop();
    waiter.join();
    EXPECT_LT(Clock::now() - stopping, 3s);
    EXPECT_TRUE(reader.closed);
}

// Over HTTPS with a certificate nobody trusts, the program's own client refuses the panel at the handshake:
// no request (and so no credential) reaches the panel. A client that trusts the certificate gets through,
// so the refusal is the certificate's doing and not a broken server.
TEST(FakePanelTest, HttpsWithAnUntrustedCertificateIsRefusedBeforeAnyRequest)
{
    FakePanel panel({.tls = true});
    ASSERT_TRUE(panel.isTls());
    ASSERT_TRUE(panel.origin().startsWith("https://127.0.0.1:"));
    QNetworkAccessManager client;

    HttpExchangeRequest login;
    login.method = "POST";
    login.url = QUrl(panel.legacyApiRoot() + "/passport/auth/login");
    login.headers.append({QByteArray("Content-Type"), QByteArray(formType)});
    login.body = "email=demo%40morvane.test&password=demo-password";
    login.acceptStatus = acceptAnyStatus;
    try {
        testsupport::run(httpExchange(client, login));
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportErrorKind::badCertificate) << error.what();
    }
    EXPECT_EQ(panel.requestCount(), 0u);

    const auto certificates = QSslCertificate::fromData(QByteArray::fromStdString(panel.certificatePem()));
    ASSERT_EQ(certificates.size(), 1);
    QNetworkRequest trusting(QUrl(panel.ppanelBase() + "common/site/config"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({certificates.front()});
    trusting.setSslConfiguration(tls);
    // A client of its own: Qt keeps one connection set per host and port, made with the first request's
    // TLS settings.
    QNetworkAccessManager trustingClient;
    QNetworkReply *reply = trustingClient.get(trusting);
    testsupport::run([](QNetworkReply *r) -> QCoro::Task<> { co_await r; }(reply));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(Json::parse(reply->readAll().toStdString(), nullptr, false).value("code", 0), 200);
    reply->deleteLater();
    EXPECT_EQ(panel.requestCount(), 1u);
}

// The demo's remote configuration is the dialect the panel was started with, and its delay-test URL is on
// the panel itself (answered with 204), so the demo measures real delays without the internet.
TEST(FakePanelTest, DemoRoutesServeTheChosenDialectAndALocalDelayTarget)
{
    QNetworkAccessManager client;
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialect == Dialect::legacy ? "legacy" : "ppanel");
        FakePanel panel;
        EXPECT_EQ(exchange(client, "GET", panel.url("/remote-config/demo.json")).statusCode, 404);
        panel.installDemoRoutes(dialect);

        const HttpResponse reply = exchange(client, "GET", panel.url("/remote-config/demo.json"));
        ASSERT_EQ(reply.statusCode, 200);
        const Json config = bodyJson(reply);
        Json expected = panel.remoteConfigFor(dialect);
        expected["TestUrl"] = panel.url("/generate_204").toString().toStdString();
        // Every support entry of the account centre is on, the website and the group on the panel itself;
        // customer service is the loopback Chatwoot chat.
        testpanel::addAccountSupportSwitches(panel, expected, dialect == Dialect::ppanel ? 2 : 1);
        expected["crisp"] = "chatwoot://" + panel.origin().toStdString() + "/demo-website-token";
        // The More page: links on the panel and two banners whose pictures it serves.
        testpanel::addMoreToRemoteConfig(expected, panel);
        // Campus-network mode pins the demo's server names to loopback.
        expected["campusHosts"] = testpanel::campusDemoHosts();
        // The start page offers the daily check-in.
        EXPECT_EQ(config["checkIn"], 1);
        testpanel::addHomeExtrasDemoConfig(expected);
        EXPECT_EQ(config, expected);
        EXPECT_EQ(bodyJson(exchange(client, "GET", QUrl(QString::fromStdString(config["More"].get<std::string>())))),
                  testpanel::moreDemoLinks(panel));
        for (const Json &banner : config["Carousel"]) {
            const HttpResponse picture =
                exchange(client, "GET", QUrl(QString::fromStdString(banner["Carouselimages"].get<std::string>())));
            EXPECT_EQ(picture.statusCode, 200);
            EXPECT_FALSE(QImage::fromData(picture.body).isNull());
        }
        EXPECT_EQ(exchange(client, "GET", panel.url("/widget")).statusCode, 200);
        EXPECT_EQ(exchange(client, "GET", panel.url("/demo/website")).statusCode, 200);
        EXPECT_EQ(exchange(client, "GET", panel.url("/demo/group")).statusCode, 200);
        EXPECT_EQ(config["type"], dialect == Dialect::legacy ? "v2board" : "ppanel");

        const QString testUrl = QString::fromStdString(config["TestUrl"].get<std::string>());
        // The program takes it as the delay-test URL.
        EXPECT_EQ(resolveTestUrl(testUrl, std::nullopt), testUrl);
        const HttpResponse target = exchange(client, "GET", QUrl(testUrl));
        EXPECT_EQ(target.statusCode, 204);
        EXPECT_TRUE(target.body.isEmpty());
    }
}
