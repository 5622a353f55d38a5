/*
 * Checks how ConfigService obtains a configuration: racing its sources, testing the hosts they
 * name, decoding each payload form, limiting response size and reading DNS TXT answers. Loopback
 * servers play the sources, hosts and resolvers, and each payload's SubscribeUa value marks which
 * one won. A source becomes the result only if one of its hosts answers, so successful cases need
 * a working host server as well. Tests that fetch repeatedly clear the current configuration
 * between passes, because an unforced fetch asks nobody while one is in hand.
 */
#include "config_service_fixture.h"
#include "l10n/app_localizations.h"
#include "support/nested_json.h"

#include <QByteArray>
#include <QUrlQuery>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace cfgtest {
namespace {

// The initializer registers the environment during static initialization, before the tests run.
// GoogleTest takes ownership of the pointer, so nothing here deletes it, and the variable exists
// only to carry the call.
[[maybe_unused]] auto *const preferencesHome = ::testing::AddGlobalTestEnvironment(new PreferencesHome);

// Encrypts with AES-128 in CBC mode and returns the result as Base64. Key and IV are used as the
// 16 raw characters written here, with no hex decoding.
QByteArray aesPayload(const QByteArray &plain)
{
    // The build's default key and IV.
    const QByteArray key = "b1d5e7f9a3c6b2d4";
    const QByteArray iv = "e2b8d1f6c3a9b5d7";
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds between 1 and 16 bytes, so 32 spare bytes are enough for any input.
    QByteArray out(plain.size() + 32, '\0');
    int length = 0;
    int total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                      reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    total = length;
    // The final call writes the padded last block behind what is already there and overwrites
    // length, hence the separate total. With 100 plain bytes the update writes 96 and this call
    // 16, so total ends at 112.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &length);
    total += length;
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(total);
    return out.toBase64();
}

// Each piece gets a line break, the last one too: 100 characters at width 40 become lines of 40,
// 40 and 20. The width must be above 0, or the loop would not advance.
QByteArray wrapLines(const QByteArray &text, int width)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + "\n";
    return out;
}

TEST_F(ConfigServiceTest, TheFastestSourceWhoseHostsAnswerWinsAndIsAppliedAndCached)
{
    testhttp::LoopbackServer fastHost, sources;
    serveLegacyHost(fastHost);
    // The first source never answers; the second answers at once.
    sources.get("/slow", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.stall = true;
        return reply;
    });
    serveJson(sources, "/fast", configJson({origin(fastHost)}, qs("v2board"), qs("fast-ua")));

    // The stalled source is listed first, so list order alone cannot make the other one win.
    auto &svc =
        makeService(settings({sources.url(qs("/slow")).toString(), sources.url(qs("/fast")).toString()}));
    const RemoteConfig config = testsupport::run(svc.fetchConfig());

    EXPECT_EQ(config.subscribeUa, qs("fast-ua"));
    ASSERT_TRUE(currentRemoteConfig());
    EXPECT_EQ(currentRemoteConfig()->subscribeUa, qs("fast-ua"));
    const auto cached = cachedText();
    ASSERT_TRUE(cached);
    // The cache is compared as text, so key order and spacing count as well as the values.
    EXPECT_EQ(*cached, QString::fromStdString(toOssCacheJson(config).dump()));
    // A first configuration starts a host search in the background that hands the host to the panel.
    EXPECT_TRUE(waitUntil([&] { return m_panel.baseUrl.has_value(); }));
    EXPECT_EQ(m_panel.baseUrl, origin(fastHost) + qs("/api/v1"));
    EXPECT_EQ(svc.availableHostUrl(), origin(fastHost) + qs("/api/v1"));
    // Every request of the service carries the browser User-Agent.
    const auto request = sources.requests().back();
    EXPECT_EQ(request.header("user-agent"), m_global.browserUserAgent().toStdString());
}

TEST_F(ConfigServiceTest, ASourceWhoseHostsAllFailLosesToASlowerOneWithWorkingHosts)
{
    testhttp::LoopbackServer badHost, goodHost, sources;
    serveLegacyHost(badHost, 502, "bad gateway");
    serveLegacyHost(goodHost);
    serveJson(sources, "/first", configJson({origin(badHost)}, qs("v2board"), qs("first")));
    const std::string second = configJson({origin(goodHost)}, qs("v2board"), qs("second")).dump();
    // The second source answers only after the first source's host has been tried.
    sources.get("/second", [&badHost, second](const testhttp::Request &) {
        // Holding this answer back until the bad host has been asked fixes the order: the first
        // source is already read and being tested, so it loses because of its host and not because
        // of its speed.
        badHost.waitForRequests(1);
        return testhttp::Reply::text(200, second);
    });

    auto &svc =
        makeService(settings({sources.url(qs("/first")).toString(), sources.url(qs("/second")).toString()}));
    const RemoteConfig config = testsupport::run(svc.fetchConfig());
    EXPECT_EQ(config.subscribeUa, qs("second"));
    // Shows that the first source really was tried. The exact number of attempts is left open.
    EXPECT_GE(badHost.requestCount(), 1u);
}

TEST_F(ConfigServiceTest, FetchFailuresNameWhatWentWrong)
{
    testhttp::LoopbackServer deadHost, sources;
    serveLegacyHost(deadHost, 500, "{}");
    serveJson(sources, "/config", configJson({origin(deadHost)}));
    // The body is a well-formed configuration, so the 404 status is the only reason to reject it.
    sources.get("/missing", [](const testhttp::Request &) {
        return testhttp::Reply::text(404, configJson({qs("h.example")}).dump());
    });
    sources.get("/garbage",
                [](const testhttp::Request &) { return testhttp::Reply::text(200, "not a payload"); });

    struct Case
    {
        const char *name;
        QStringList sources;
        QString error;
    };
    // The cases separate three messages: no source that may be read, no source that gave a
    // configuration, and a configuration without a working host. In the last case one source is
    // also missing, and the host message still takes precedence.
    const std::vector<Case> cases = {
        {"no sources at all", {}, appLocalizations().cannotGetConfig()},
        // Plain http off the loopback interface is never read.
        {"only an http source elsewhere",
         {qs("http://config.example/app.json")},
         appLocalizations().cannotGetConfig()},
        {"404 with a JSON body, and an unreadable payload",
         {sources.url(qs("/missing")).toString(), sources.url(qs("/garbage")).toString()},
         appLocalizations().allConfigSourcesFailed()},
        {"a configuration whose hosts all fail",
         {sources.url(qs("/config")).toString(), sources.url(qs("/missing")).toString()},
         appLocalizations().noConfigSourceApiHostAvailable()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remoteConfigSource().setCurrent(std::nullopt);
        auto &svc = makeService(settings(c.sources));
        // A fetch that succeeds gives nullopt here, which differs from every expected text and so
        // fails the case too.
        EXPECT_EQ(failureOf(svc.fetchConfig()), c.error);
        EXPECT_FALSE(currentRemoteConfig());
    }
}

TEST_F(ConfigServiceTest, EveryPayloadFormArrivesThroughAnHttpSource)
{
    testhttp::LoopbackServer host, sources;
    serveLegacyHost(host);
    const QByteArray json =
        QByteArray::fromStdString(configJson({origin(host)}, qs("v2board"), qs("form")).dump());

    // In the AES form the JSON is Base64 before it is encrypted and the cipher text is Base64
    // again, so the service has to undo two Base64 layers around the decryption. The line breaks
    // check that whitespace inside Base64 is tolerated.
    const std::vector<std::pair<const char *, QByteArray>> forms = {
        {"plain JSON with blanks around it", "  \n\t" + json + "\n  "},
        {"Base64 wrapped over lines", wrapLines(json.toBase64(), 40)},
        {"AES over Base64", wrapLines(aesPayload(json.toBase64()), 64)},
    };
    for (const auto &[name, body] : forms) {
        SCOPED_TRACE(name);
        const std::string text = body.toStdString();
        sources.get("/config",
                    [text](const testhttp::Request &) { return testhttp::Reply::text(200, text); });
        // Without this the second and third pass would get the configuration of the first one and
        // never read their own form.
        remoteConfigSource().setCurrent(std::nullopt);
        auto &svc = makeService(settings({sources.url(qs("/config")).toString()}));
        const auto config = testsupport::run(svc.fetchConfig());
        EXPECT_EQ(config.subscribeUa, qs("form"));
        EXPECT_EQ(config.hosts, QStringList{origin(host)});
    }
}

TEST_F(ConfigServiceTest, ResponsesAreCappedAtFiveMebibytes)
{
    testhttp::LoopbackServer host, sources;
    serveLegacyHost(host);
    const std::string json = configJson({origin(host)}, qs("v2board"), qs("big")).dump();
    // Blanks after the JSON text pad the body to an exact size.
    const auto padded = [&](std::size_t size) { return json + std::string(size - json.size(), ' '); };
    // 5 MiB is 5 * 1024 * 1024 = 5,242,880 bytes. That size still passes, and one byte more is
    // refused.
    const std::string atCap = padded(5'242'880);
    const std::string overCap = padded(5'242'881);
    sources.get("/at", [atCap](const testhttp::Request &) { return testhttp::Reply::text(200, atCap); });
    sources.get("/over",
                [overCap](const testhttp::Request &) { return testhttp::Reply::text(200, overCap); });
    // Without a Content-Length there is no declared size to refuse up front, so the limit has to
    // hold for the bytes actually received.
    sources.get("/over-undeclared", [overCap](const testhttp::Request &) {
        auto reply = testhttp::Reply::text(200, overCap);
        reply.omitContentLength = true;
        return reply;
    });

    auto &svc = makeService(settings({sources.url(qs("/at")).toString()}));
    EXPECT_EQ(testsupport::run(svc.fetchConfig()).subscribeUa, qs("big"));

    for (const char *path : {"/over", "/over-undeclared"}) {
        SCOPED_TRACE(path);
        remoteConfigSource().setCurrent(std::nullopt);
        auto &over = makeService(settings({sources.url(qs(path)).toString()}));
        EXPECT_EQ(failureOf(over.fetchConfig()), appLocalizations().allConfigSourcesFailed());
    }
}

// ---- DNS TXT sources ----

// A DNS-over-HTTPS answer in the resolvers' JSON form.
Json dnsAnswer(int status, const std::vector<std::pair<int, std::string>> &records)
{
    Json answer = {{"Status", status}, {"TC", false}};
    // With no records the Answer key is left out entirely, not written as an empty array.
    if (!records.empty()) {
        answer["Answer"] = Json::array();
        for (const auto &[type, data] : records)
            answer["Answer"].push_back(
                {{"name", "cfg.example."}, {"type", type}, {"TTL", 60}, {"data", data}});
    }
    return answer;
}

// Splits a text into quoted DNS character-strings of at most `width` bytes, with `\"` and `\\` escaped.
std::string characterStrings(const std::string &text, std::size_t width)
{
    // The width counts bytes before escaping, so a piece can come out longer than that. With width
    // 4 the text {"a":1} is cut into {"a" and :1}, giving "{\"a\"" ":1}" with one blank between
    // the strings.
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width) {
        std::string piece;
        for (char c : text.substr(i, width)) {
            if (c == '"' || c == '\\')
                piece += '\\';
            piece += c;
        }
        out += (out.empty() ? "" : " ") + ("\"" + piece + "\"");
    }
    return out;
}

TEST_F(ConfigServiceTest, DnsTxtAnswersAreJoinedAndDecoded)
{
    testhttp::LoopbackServer host, resolvers;
    serveLegacyHost(host);
    const std::string json = configJson({origin(host)}, qs("v2board"), qs("txt")).dump();
    const std::string base64 = QByteArray::fromStdString(json).toBase64().toStdString();

    struct Case
    {
        const char *name;
        Json answer;
        // True when the answer must lead to a configuration, false when the fetch must fail with
        // allConfigSourcesFailed.
        bool yields;
        // Served instead of `answer` when set.
        std::string text{};
    };
    // Type 16 is TXT and type 5 is CNAME. Cutting the plain JSON after 30 bytes leaves two records
    // that are both incomplete, so they must be joined in order before parsing. The Status 3 case
    // carries a good payload, which means the status alone has to rule it out.
    const std::vector<Case> cases = {
        {"Base64 split over quoted strings with blanks between",
         dnsAnswer(0, {{16, characterStrings(base64, 50)}}), true},
        {"plain JSON with escaped quotes, over two records",
         dnsAnswer(0, {{16, characterStrings(json.substr(0, 30), 255)},
                       {16, characterStrings(json.substr(30), 255)}}),
         true},
        {"a CNAME entry before the TXT entries is skipped",
         dnsAnswer(0, {{5, "alias.example."}, {16, characterStrings(base64, 60)}}), true},
        {"Status 3 (name error)", dnsAnswer(3, {{16, characterStrings(base64, 60)}}), false},
        {"no Answer", dnsAnswer(0, {}), false},
        {"only a CNAME", dnsAnswer(0, {{5, "alias.example."}}), false},
        {"an answer nested too deep", Json(), false, testsupport::deeplyNestedJson()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both raced resolvers give the answer under test; the third one has nothing.
        for (const char *path : {"/r0", "/r1"}) {
            // Both racers serve the same thing, so the outcome does not depend on which one
            // answers first.
            if (c.text.empty())
                serveJson(resolvers, path, c.answer);
            else
                resolvers.get(path, [text = c.text](const testhttp::Request &) {
                    return testhttp::Reply::text(200, text);
                });
        }
        // The fallback must stay empty, or it could rescue the cases that are meant to fail.
        serveJson(resolvers, "/r2", dnsAnswer(3, {}));
        // A source without a scheme is taken as a DNS name and looked up through the resolvers.
        auto s = settings({qs("cfg.example")});
        s.resolvers = {resolvers.url(qs("/r0")).toString(), resolvers.url(qs("/r1")).toString(),
                       resolvers.url(qs("/r2")).toString()};
        remoteConfigSource().setCurrent(std::nullopt);
        auto &svc = makeService(s);
        if (c.yields)
            EXPECT_EQ(testsupport::run(svc.fetchConfig()).subscribeUa, qs("txt"));
        else
            EXPECT_EQ(failureOf(svc.fetchConfig()), appLocalizations().allConfigSourcesFailed());
    }
}

TEST_F(ConfigServiceTest, DnsSourcesRaceTwoResolversAndFallBackToTheThird)
{
    testhttp::LoopbackServer host, resolvers;
    serveLegacyHost(host);
    const std::string base64 =
        QByteArray::fromStdString(configJson({origin(host)}, qs("v2board"), qs("third")).dump())
            .toBase64()
            .toStdString();
    // The two racers fail in different ways, one with a DNS error status and one with an HTTP
    // error, and both must lead on to the third resolver.
    serveJson(resolvers, "/r0", dnsAnswer(3, {}));
    resolvers.get("/r1", [](const testhttp::Request &) { return testhttp::Reply::text(500, "{}"); });
    serveJson(resolvers, "/r2", dnsAnswer(0, {{16, characterStrings(base64, 255)}}));
    // A name that tries to add a parameter of its own.
    auto s = settings({qs("cfg.example&type=A")});
    s.resolvers = {resolvers.url(qs("/r0")).toString(), resolvers.url(qs("/r1")).toString(),
                   resolvers.url(qs("/r2")).toString()};

    auto &svc = makeService(s);
    EXPECT_EQ(testsupport::run(svc.fetchConfig()).subscribeUa, qs("third"));

    const auto requests = resolvers.requests();
    // One request per resolver, with no retries. The third comes last because it is asked only
    // after both racers have failed.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().path, "/r2");
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("accept"), "application/dns-json");
        // The & and = of the name arrive as %26 and %3D, so they stay part of the name and the
        // query keeps its single type=TXT.
        EXPECT_EQ(request.query, "name=cfg.example%26type%3DA&type=TXT");
    }
}

TEST_F(ConfigServiceTest, TheFirstRacedResolverWithAConfigurationWins)
{
    testhttp::LoopbackServer host, resolvers;
    serveLegacyHost(host);
    const std::string base64 =
        QByteArray::fromStdString(configJson({origin(host)}, qs("v2board"), qs("raced")).dump())
            .toBase64()
            .toStdString();
    resolvers.get("/r0", [](const testhttp::Request &) {
        testhttp::Reply reply;
        reply.stall = true;
        return reply;
    });
    serveJson(resolvers, "/r1", dnsAnswer(0, {{16, characterStrings(base64, 255)}}));
    // The third resolver would give the same configuration, so the result cannot show whether it
    // was asked; the request list below does.
    serveJson(resolvers, "/r2", dnsAnswer(0, {{16, characterStrings(base64, 255)}}));
    auto s = settings({qs("cfg.example")});
    s.resolvers = {resolvers.url(qs("/r0")).toString(), resolvers.url(qs("/r1")).toString(),
                   resolvers.url(qs("/r2")).toString()};

    auto &svc = makeService(s);
    EXPECT_EQ(testsupport::run(svc.fetchConfig()).subscribeUa, qs("raced"));
    for (const auto &request : resolvers.requests())
        EXPECT_NE(request.path, "/r2");
}

TEST_F(ConfigServiceTest, ConcurrentFetchesShareOneRun)
{
    testhttp::LoopbackServer host, sources;
    serveLegacyHost(host);
    serveJson(sources, "/config", configJson({origin(host)}));
    auto &svc = makeService(settings({sources.url(qs("/config")).toString()}));

    // The lambda is a coroutine that reads its captures through the closure object, so it is kept
    // in a named variable that outlives the run.
    const auto both = [&]() -> QCoro::Task<bool> {
        auto first = svc.fetchConfig();
        // Both fetches are started before either is awaited. Even the forced one joins the run in
        // progress instead of starting its own.
        auto forced = svc.fetchConfig(true);
        const RemoteConfig a = co_await first;
        const RemoteConfig b = co_await forced;
        co_return a == b;
    };
    EXPECT_TRUE(testsupport::run(both()));
    EXPECT_EQ(sources.requestCount(), 1u);
    // With a configuration in hand an unforced fetch asks nobody.
    testsupport::run(svc.fetchConfig());
    // The count is still 1, so this last fetch was answered from the configuration in hand.
    EXPECT_EQ(sources.requestCount(), 1u);
}

} // namespace
} // namespace cfgtest
