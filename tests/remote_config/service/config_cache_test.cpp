/*
 * Runs the config service against loopback servers to check what it keeps between starts, what a
 * refetch leaves alone and what a reset clears. A fetch fills memory at once and the preferences
 * somewhat later, so tests wait for the stored values before they build a second service over
 * them. Request counts tell a cached answer from a network one. The last tests cover the proxy
 * factory, first alone with directive callbacks and then as installed in the service's HTTP
 * client, where it follows the fallback route.
 */
#include "common/directive_proxy_factory.h"
#include "config_service_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyQuery>
#include <stdexcept>

namespace cfgtest {
namespace {

const std::string ppanelSiteConfig = R"({"code":0,"msg":"ok","data":{"site":{"site_name":"demo"}}})";

void servePpanelHost(testhttp::LoopbackServer &server)
{
    server.get("/v1/common/site/config",
               [](const testhttp::Request &) { return testhttp::Reply::text(200, ppanelSiteConfig); });
}

// Reads the preference store and not the service's memory. An absent value gives nullopt, which
// equals neither true nor false, so callers can tell "not written" from "written as false".
std::optional<bool> storedPpanelFlag()
{
    return testsupport::run(preferences().getBool(QString::fromLatin1(PreferenceKeys::apiUsesPpanelRoutes)));
}

TEST_F(ConfigServiceTest, TheCacheLoadsAtTheNextStartAndIsRefreshedSilently)
{
    testhttp::LoopbackServer host, sources;
    servePpanelHost(host);
    serveJson(sources, "/config", configJson({origin(host)}, qs("ppanel"), qs("cached-ua")));
    const auto sourceSettings = settings({sources.url(qs("/config")).toString()});

    const RemoteConfig fetched = testsupport::run(makeService(sourceSettings).fetchConfig());
    EXPECT_TRUE(service().apiUsesPpanelRoutes());
    EXPECT_TRUE(service().cachedUsesPpanelRoutes());
    // Both values must be in the stores before the next service starts, or it could read them too
    // early and find nothing.
    ASSERT_TRUE(waitUntil([&] { return storedPpanelFlag() == true && cachedText().has_value(); }));

    // The next start: a new service over the same preferences, nothing in memory.
    remoteConfigSource().setCurrent(std::nullopt);
    auto &next = makeService(sourceSettings);
    EXPECT_FALSE(next.cachedUsesPpanelRoutes());
    // The panel kind is loaded separately from the configuration: the flag is already true here
    // although no remote configuration has been read yet.
    testsupport::run(next.loadCachedOssPanelKind());
    EXPECT_TRUE(next.cachedUsesPpanelRoutes());

    const auto requestsBefore = sources.requestCount();
    EXPECT_TRUE(testsupport::run(next.loadCachedRemoteConfig()));
    EXPECT_EQ(currentRemoteConfig(), fetched);
    // An unchanged count shows that the configuration came from the store and not from the source.
    EXPECT_EQ(sources.requestCount(), requestsBefore);
    // A cached configuration vouches for no host.
    m_panel.baseUrl = origin(host) + qs("/v1/");
    // The base URL matches the configured host, yet the new service has not probed it, so it does
    // not count as ready.
    EXPECT_FALSE(next.isHostReady());

    // A usable configuration is refreshed in the background, not waited for.
    testsupport::run(next.ensureOssConfigLoaded());
    // The refresh may still be running when ensureOssConfigLoaded returns, so its request is
    // waited for instead of being checked at once.
    EXPECT_TRUE(waitUntil([&] { return sources.requestCount() == requestsBefore + 1; }));
}

TEST_F(ConfigServiceTest, ACachedConfigurationWithoutSubscriptionUserAgentWaitsForTheSources)
{
    testhttp::LoopbackServer host, sources;
    serveLegacyHost(host);
    serveJson(sources, "/config", configJson({origin(host)}, qs("v2board"), qs("fresh-ua")));
    // Same host and type as the served configuration, but with an empty user agent. That leaves
    // the user agent as the one value that can show which of the two was used.
    const Json blank = configJson({origin(host)}, qs("v2board"), QString());
    ASSERT_TRUE(testsupport::run(securePreferences().setString(
        QString::fromLatin1(SecureKeys::cachedRemoteConfig), QString::fromStdString(blank.dump()))));

    auto &svc = makeService(settings({sources.url(qs("/config")).toString()}));
    testsupport::run(svc.ensureOssConfigLoaded());
    ASSERT_TRUE(currentRemoteConfig());
    // Nothing is waited for between the call and this check, so ensureOssConfigLoaded itself must
    // have finished the fetch. The cached copy would give an empty text here.
    EXPECT_EQ(currentRemoteConfig()->subscribeUa, qs("fresh-ua"));
}

TEST_F(ConfigServiceTest, AnUnreadableCacheCountsAsNone)
{
    // The texts fail at different stages: the first does not parse, the second parses to a list,
    // and the third is an object whose hosts value has the wrong type.
    for (const char *text : {"{not json", "[1,2]", R"({"hosts":"not a list"})"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(testsupport::run(
            securePreferences().setString(QString::fromLatin1(SecureKeys::cachedRemoteConfig), qs(text))));
        // A new service for each text keeps an earlier round's state out of the next one.
        auto &svc = makeService(settings());
        EXPECT_FALSE(testsupport::run(svc.loadCachedRemoteConfig()));
        EXPECT_FALSE(currentRemoteConfig());
    }
}

TEST_F(ConfigServiceTest, RefetchingTheSameConfigurationKeepsTheValidatedHost)
{
    testhttp::LoopbackServer host, sources;
    serveLegacyHost(host);
    serveJson(sources, "/config", configJson({origin(host)}));
    auto &svc = makeService(settings({sources.url(qs("/config")).toString()}));
    testsupport::run(svc.fetchConfig());
    // The first configuration's background search.
    ASSERT_TRUE(
        waitUntil([&] { return svc.availableHostUrl().has_value() && svc.commConfig().has_value(); }));
    // Taken after the first background search has delivered its results, so that later requests
    // can be put down to the second fetch.
    const auto hostRequests = host.requestCount();

    testsupport::run(svc.fetchConfig(true));
    EXPECT_EQ(svc.availableHostUrl(), origin(host) + qs("/api/v1"));
    EXPECT_TRUE(svc.commConfig().has_value());
    EXPECT_TRUE(svc.isHostReady());
    // Only the fetch's own probe: no new background search.
    waitUntil([] { return false; }, 200);
    // The pause above has a condition that is never true, so it lasts its full time. A wrongly
    // started search would have reached the host by now and raised the count beyond one.
    EXPECT_EQ(host.requestCount(), hostRequests + 1);
}

TEST_F(ConfigServiceTest, ResetForgetsEverything)
{
    testhttp::LoopbackServer host, sources;
    servePpanelHost(host);
    serveJson(sources, "/config", configJson({origin(host)}, qs("ppanel")));
    auto &svc = makeService(settings({sources.url(qs("/config")).toString()}));
    ASSERT_TRUE(testsupport::run(svc.checkAvailability()));
    // The stored values must exist before the reset. Otherwise the later check for their absence
    // could pass without anything having been removed.
    ASSERT_TRUE(waitUntil([&] { return storedPpanelFlag() == true && cachedText().has_value(); }));
    ASSERT_TRUE(svc.isHostReady());
    svc.cacheCommConfig(Json{{"k", 1}}, true);

    svc.resetApiUrl();
    EXPECT_FALSE(currentRemoteConfig());
    EXPECT_EQ(m_panel.baseUrl, std::nullopt);
    EXPECT_EQ(svc.availableHostUrl(), std::nullopt);
    EXPECT_EQ(svc.commConfig(), std::nullopt);
    EXPECT_FALSE(svc.commConfigIsPpanel());
    EXPECT_EQ(svc.ppanelSiteData(), std::nullopt);
    EXPECT_FALSE(svc.cachedUsesPpanelRoutes());
    EXPECT_FALSE(svc.isHostReady());
    // The two stores end up differently: the flag is written as false, while the cached text is
    // removed altogether.
    EXPECT_TRUE(waitUntil([&] { return storedPpanelFlag() == false && !cachedText().has_value(); }));
    EXPECT_FALSE(testsupport::run(svc.loadCachedRemoteConfig()));

    const auto before = sources.requestCount();
    testsupport::run(svc.fetchConfig());
    // The fetch after a reset goes to the source again, so nothing kept from before answers in its
    // place.
    EXPECT_EQ(sources.requestCount(), before + 1);
}

// ---- the proxy choice of the service's client ----

TEST(DirectiveProxyFactory, TurnsDirectivesIntoProxies)
{
    DirectiveProxyFactory factory;
    const QNetworkProxyQuery query(QUrl(qs("https://panel.example/api")));
    // With no directive set, the factory answers with a direct connection.
    EXPECT_EQ(factory.queryProxy(query).front().type(), QNetworkProxy::NoProxy);

    QUrl asked;
    // The callback records the URL it is given, so the test can check the question as well as the
    // answer.
    factory.setDirective([&](const QUrl &url) {
        asked = url;
        return qs("PROXY localhost:7892");
    });
    const auto proxy = factory.queryProxy(query).front();
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), qs("localhost"));
    EXPECT_EQ(proxy.port(), 7892);
    EXPECT_EQ(asked, QUrl(qs("https://panel.example/api")));

    // A query without a URL still names its host.
    factory.queryProxy(QNetworkProxyQuery(qs("panel.example"), 443, qs("https")));
    // The URL is put together from the query's protocol tag, host and port, and 443 stays in it
    // although it is the default for https.
    EXPECT_EQ(asked, QUrl(qs("https://panel.example:443")));

    // An explicit DIRECT, a proxy without a port, an unsupported kind and an empty text all end in
    // a direct connection, so a directive that cannot be used does not block the request.
    for (const char *directive : {"DIRECT", "PROXY nowhere", "SOCKS x:1", ""}) {
        factory.setDirective([directive](const QUrl &) { return qs(directive); });
        EXPECT_EQ(factory.queryProxy(query).front().type(), QNetworkProxy::NoProxy) << directive;
    }
    // An exception from the callback must stay inside the factory, which then answers as if no
    // proxy had been named.
    factory.setDirective([](const QUrl &) -> QString { throw std::runtime_error("no route"); });
    EXPECT_EQ(factory.queryProxy(query).front().type(), QNetworkProxy::NoProxy);
}

TEST_F(ConfigServiceTest, TheServiceClientAsksTheFallbackRoute)
{
    auto &svc = makeService(settings());
    QNetworkProxyFactory *factory = svc.httpClient().proxyFactory();
    ASSERT_NE(factory, nullptr);
    const QNetworkProxyQuery query(QUrl(qs("https://panel.example/api/v1")));
    // No route installed: direct.
    EXPECT_EQ(factory->queryProxy(query).front().type(), QNetworkProxy::NoProxy);

    ConfigService::FallbackRoute route;
    route.findProxy = [](const QUrl &) { return qs("PROXY localhost:7892"); };
    svc.setFallbackRoute(route);
    // The factory pointer was taken before the route was installed, and it still gives the new
    // answer. The route is therefore looked up for each query, not fixed when the client is set
    // up.
    EXPECT_EQ(factory->queryProxy(query).front().port(), 7892);
}

} // namespace
} // namespace cfgtest
