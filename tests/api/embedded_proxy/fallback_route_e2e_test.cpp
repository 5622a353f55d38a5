#include "api/embedded_proxy_service.h"
#include "api/api_service.h"
#include "api/transport/transport_fixture.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/config_encrypt.h"
#include "remote_config/config_service.h"
#include "common/http_overrides.h"
#include "common/preferences.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "support/fake_panel.h"
#include "support/http_fixture.h"
#include "support/built_program.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace transport_test;
using testpanel::FakePanel;
using testpanel::Reply;

namespace {

// The panel's name in these tests. The remote-configuration service takes plain http only from the
// loopback, and the route gives "DIRECT" for 127.0.0.1 alone, so "localhost" is the one name that both
// accept and that still travels through the fallback route.
constexpr char publicHost[] = "localhost";
// Marks what came through the fallback proxy; the panel drops the connection of every request without
// it, as a blocked network would.
constexpr char viaFallback[] = "X-Via-Fallback-Proxy";

// A plain HTTP proxy on the loopback standing in for the fallback proxy server: requests for the
// panel's name go on to the fake panel, every other request is dropped.
class ForwardingProxy
{
  public:
    explicit ForwardingProxy(int panelPort) : m_panelPort(panelPort)
    {
        m_server.fallback([this](const testhttp::Request &request) { return forward(request); });
    }

    int port() const { return m_server.port(); }
    std::vector<std::string> targets() const
    {
        std::vector<std::string> out;
        for (const auto &request : m_server.requests())
            out.push_back(request.target);
        return out;
    }

  private:
    testhttp::Reply forward(const testhttp::Request &request) const
    {
        testhttp::Reply dropped;
        dropped.dropConnection = true;
        const std::string prefix =
            std::string("http://") + publicHost + ":" + std::to_string(m_panelPort) + "/";
        if (request.target.rfind(prefix, 0) != 0)
            return dropped;

        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_panelPort));
        if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (socket >= 0)
                ::close(socket);
            return dropped;
        }
        // A stalled panel must not hold this thread past the test.
        const timeval bound{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::string out = request.method + " " + request.target.substr(prefix.size() - 1) + " HTTP/1.1\r\n";
        for (const auto &[name, value] : request.headers) {
            const QByteArray lower = QByteArray::fromStdString(name).toLower();
            if (lower != "connection" && lower != "proxy-connection" && lower != "keep-alive")
                out += name + ": " + value + "\r\n";
        }
        out += std::string(viaFallback) + ": 1\r\nConnection: close\r\n\r\n" + request.body;
        ::send(socket, out.data(), out.size(), MSG_NOSIGNAL);

        std::string in;
        char chunk[65536];
        for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;)
            in.append(chunk, std::size_t(got));
        ::close(socket);

        const auto headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return dropped;
        testhttp::Reply reply;
        const std::string head = in.substr(0, headEnd);
        reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        std::size_t lineStart = head.find("\r\n");
        std::optional<std::size_t> length;
        while (lineStart != std::string::npos) {
            const std::size_t start = lineStart + 2;
            lineStart = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineStart == std::string::npos ? std::string::npos : lineStart - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string name = line.substr(0, colon);
            const std::string value =
                QByteArray::fromStdString(line.substr(colon + 1)).trimmed().toStdString();
            const QByteArray lower = QByteArray::fromStdString(name).toLower();
            if (lower == "content-length")
                length = std::stoul(value);
            else if (lower != "connection" && lower != "transfer-encoding")
                reply.headers.emplace_back(name, value);
        }
        reply.body = in.substr(headEnd + 4, length.value_or(std::string::npos));
        return reply;
    }

    int m_panelPort;
    testhttp::LoopbackServer m_server;
};

bool waitBool(QCoro::Task<bool> task)
{
    const auto outcome = runToEnd(std::move(task), 60000);
    return outcome->value.value_or(false);
}

VantorHttpOverrides &routeSnapshot()
{
    if (VantorHttpOverrides *installed = VantorHttpOverrides::current())
        return *installed;
    return VantorHttpOverrides::install();
}

// The panel client against the real development core: the core runs with the fallback configuration on
// a free port (the program may hold 7892 on this machine) and chains to a local HTTP proxy that alone
// can reach the panel.
class FallbackRouteE2E : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
        ASSERT_TRUE(dir.isValid());
        runToEnd(preferences().clearPreferences());
        remoteConfigSource().setCurrent(std::nullopt);
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/run"));
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/assets"));
        for (const QString &name : CoreController::geodataFiles()) {
            QFile file(dir.path() + "/assets/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("geodata");
        }
        CoreController::setGeodataAssetDirectory(dir.path() + "/assets");
        commonPrint().setOutput([this](const QString &line) { lines.push_back(line); });

        service = std::make_unique<CoreService>(
            CoreServiceOptions{dir.path() + "/run/core.sock", testsupport::devCoreBinary(), nullptr, &events});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));
        const auto preloaded = runToEnd(coreController().preload(), 30000);
        ASSERT_EQ(preloaded->value, QString());
        ASSERT_TRUE(waitBool(coreController().init(0)));
    }

    void TearDown() override
    {
        api.reset();
        useConfig.reset();
        config.reset();
        if (service) {
            runToEnd(service->destroy(), 30000);
            useService.reset();
            service.reset();
        }
        commonPrint().setOutput({});
        if (HasFailure()) {
            for (const QString &line : lines)
                std::fprintf(stderr, "%s\n", qPrintable(line));
        }
        remoteConfigSource().setCurrent(std::nullopt);
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString publicUrl(const QString &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(publicHost)).arg(panel.port()).arg(path);
    }
    QString publicRoot() const { return publicUrl(QStringLiteral("/api/v1")); }
    QString routeDirective() const { return QStringLiteral("PROXY localhost:%1").arg(routePort); }
    Json proxyTo(const std::string &name, int port) const
    {
        return Json{{"name", name}, {"type", "http"}, {"server", "127.0.0.1"}, {"port", port}};
    }
    Json remoteConfig(Json proxies) const
    {
        Json remote = panel.remoteConfigFor(testpanel::Dialect::legacy);
        remote["hosts"] = Json::array({publicRoot().toStdString()});
        remote["proxies"] = std::move(proxies);
        return remote;
    }
    // Answers `reply` to what came through the fallback proxy and drops every direct request.
    void blockDirect(const std::string &path, Reply reply)
    {
        panel.route("GET", path, [reply](const testpanel::RecordedRequest &request) {
            return request.hasHeader(viaFallback) ? reply : Reply::drop();
        });
    }
    QByteArray configFile() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The panel client with the remote-configuration service reading the panel's source route.
    void makeClient()
    {
        ConfigService::Settings settings;
        settings.sources = {panel.url("/remote-config/fallback.json").toString()};
        settings.connectTimeout = 10s;
        settings.sendTimeout = 10s;
        settings.receiveTimeout = 10s;
        settings.probeTimeout = 10s;
        settings.quickProbeTimeout = 10s;
        config = std::make_unique<ConfigService>(settings);
        useConfig.emplace(*config);
        api = std::make_unique<ApiService>();
        api->installPanelClientLinks();
        ApiServiceTestAccess::setTimings(*api, 10s, 1ms);
        api->updateBaseUrl(publicRoot());
    }

    int count(const QString &fragment) const
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString &l) { return l.contains(fragment); }));
    }

    QTemporaryDir dir;
    AppPath paths{
        AppPath::Directories{dir.path() + "/home", dir.path() + "/temp", dir.path() + "/downloads"}};
    AppPathOverride usePaths{paths};
    GlobalState state;
    GlobalStateOverride useState{state};
    const int routePort = testsupport::freePort();
    EmbeddedProxyService embedded{routePort};
    EmbeddedProxyServiceOverride useEmbedded{embedded};
    FakePanel panel;
    ForwardingProxy upstream{panel.port()};
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::unique_ptr<ConfigService> config;
    std::optional<ConfigServiceOverride> useConfig;
    std::unique_ptr<ApiService> api;
    std::vector<QString> lines;
};

TEST_F(FallbackRouteE2E, APanelRequestReachesThePanelThroughTheCore)
{
    panel.route(
        "GET", "/remote-config/fallback.json",
        Reply::json(remoteConfig(Json::array({proxyTo("broken", 1), proxyTo("up", upstream.port())}))));
    blockDirect("/api/v1/user/ping", Reply::json(Json{{"pong", true}}));
    blockDirect("/api/v1/guest/comm/config", Reply::json(Json{{"data", panel.legacyCommConfig()}}));
    makeClient();
    ApiServiceTestAccess::setToken(*api, QStringLiteral("secret-token"));
    state.lastSetupState = SetupState{};

    const auto outcome = start(api->panelRequest("GET", "/user/ping"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }, 90000));
    ASSERT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(outcome->value->body, (Json{{"pong", true}}));

    // The request went app -> core (the route's port) -> fallback proxy -> panel, token and all.
    std::vector<testpanel::RecordedRequest> proxied;
    for (const auto &ping : panel.requestsTo("GET", "/api/v1/user/ping"))
        if (ping.hasHeader(viaFallback))
            proxied.push_back(ping);
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_EQ(proxied.front().header("authorization"), "secret-token");
    const auto targets = upstream.targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), publicUrl("/api/v1/user/ping").toStdString()),
              targets.end());
    EXPECT_TRUE(embedded.isEnabled());
    EXPECT_EQ(embedded.findProxy(QUrl(publicRoot())), routeDirective());
    EXPECT_EQ(count(QStringLiteral("Embedded proxy enabled: up")) >= 1, true);

    // The core's configuration file now holds the fallback configuration, and the next profile apply
    // will run in full.
    const std::string yaml = decryptConfig(configFile().toStdString());
    EXPECT_NE(yaml.find("mixed-port: " + std::to_string(routePort)), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("MATCH,GLOBAL"), std::string::npos) << yaml;
    EXPECT_FALSE(state.lastSetupState.has_value());
    // The token stayed out of the log.
    EXPECT_EQ(count(QStringLiteral("secret-token")), 0);

    // While the route is on it wins over a running main proxy; once off, the main proxy's port is used.
    VantorHttpOverrides &route = routeSnapshot();
    route.setRoute(ProxyRoute{.isStart = true, .suspended = false, .mixedPort = 7890});
    EXPECT_EQ(embedded.findProxy(QUrl(publicRoot())), routeDirective());
    config->resetApiUrl();
    EXPECT_FALSE(embedded.isEnabled());
    EXPECT_EQ(embedded.findProxy(QUrl(publicRoot())), QStringLiteral("PROXY localhost:7890"));
    route.setRoute(ProxyRoute{});
}

TEST_F(FallbackRouteE2E, EnablingAgainWithTheSameListOnlyRestartsTheListeners)
{
    const QString testUrl = publicUrl(QStringLiteral("/api/v1/guest/comm/config"));
    const std::vector<Json> proxies = {proxyTo("up", upstream.port())};
    ASSERT_TRUE(waitBool(embedded.enableWithProxies(proxies, testUrl)));
    const QByteArray written = configFile();
    ASSERT_FALSE(written.isEmpty());

    state.lastSetupState = SetupState{};
    ASSERT_TRUE(waitBool(embedded.enableWithProxies(proxies, testUrl)));
    // Every write encrypts afresh, so equal bytes mean no write.
    EXPECT_EQ(configFile(), written);
    EXPECT_TRUE(state.lastSetupState.has_value());

    ASSERT_TRUE(waitBool(embedded.enableWithProxies(
        {proxyTo("up", upstream.port()), proxyTo("up2", upstream.port())}, testUrl)));
    EXPECT_NE(configFile(), written);
    EXPECT_NE(decryptConfig(configFile().toStdString()).find("up2"), std::string::npos);
}

TEST_F(FallbackRouteE2E, TriesTheConfiguredTestUrlWhenTheGivenOneGivesNoDelay)
{
    RemoteConfig remote;
    remote.testUrl = publicUrl(QStringLiteral("/api/v1/guest/comm/config"));
    remote.proxies = {proxyTo("up", upstream.port())};
    const QString unreachable = QStringLiteral("http://elsewhere.invalid/generate_204");
    ASSERT_TRUE(waitBool(embedded.enableFromRemoteConfig(unreachable, remote)));
    const auto targets = upstream.targets();
    ASSERT_GE(targets.size(), 2u);
    EXPECT_EQ(targets.front(), unreachable.toStdString());
    EXPECT_NE(std::find(targets.begin(), targets.end(), remote.testUrl.toStdString()), targets.end());
}

TEST_F(FallbackRouteE2E, NoAnsweringProxyLeavesTheRouteOff)
{
    FakePanel gone;
    const int deadPort = gone.port();
    gone.stop();
    const QString testUrl = publicUrl(QStringLiteral("/api/v1/guest/comm/config"));
    EXPECT_FALSE(waitBool(embedded.enableWithProxies({proxyTo("dead", deadPort)}, testUrl)));
    EXPECT_FALSE(embedded.isEnabled());
    EXPECT_EQ(embedded.findProxy(QUrl(publicRoot())), QStringLiteral("DIRECT"));
}

TEST_F(FallbackRouteE2E, AFailingReplayThroughTheRouteEndsTheChain)
{
    panel.route("GET", "/remote-config/fallback.json",
                Reply::json(remoteConfig(Json::array({proxyTo("up", upstream.port())}))));
    // Through the route the panel reads the request and never answers: the replay ends in a receive
    // time-out. The host probes answer directly, so only the fallback steps switch the route on.
    blockDirect("/api/v1/user/fail", Reply::stall());
    makeClient();
    ApiServiceTestAccess::setTimings(*api, 1500ms, 1ms);

    const auto outcome = start(api->panelRequest("GET", "/user/fail"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }, 90000));
    const auto *error = outcome->errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << outcome->errorText();
    EXPECT_EQ(error->kind(), TransportErrorKind::unknown);
    EXPECT_EQ(error->detail(), QStringLiteral("Request failed, retried 3 times"));
    // One fallback step for each of the four direct sends, each switching the route on once; the
    // replay's own failure goes to no further fallback step. (The wire count of replays is no measure
    // here: the network layer may send an aborted exchange again on its own.)
    EXPECT_EQ(count(QStringLiteral("Embedded proxy enabled: up")), 4);
    std::size_t replays = 0;
    for (const auto &request : panel.requestsTo("GET", "/api/v1/user/fail"))
        replays += request.hasHeader(viaFallback) ? 1 : 0;
    EXPECT_GE(replays, 4u);
    panel.stop();
}

TEST_F(FallbackRouteE2E, EachFallbackStepReplaysOnce)
{
    panel.route("GET", "/remote-config/fallback.json",
                Reply::json(remoteConfig(Json::array({proxyTo("up", upstream.port())}))));
    // A refusal through the route: an answer nobody resends, so every replay shows once.
    blockDirect("/api/v1/user/refused", Reply::json(500, Json{{"message", "maintenance"}}));
    makeClient();

    const auto outcome = start(api->panelRequest("GET", "/user/refused"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }, 90000));
    const auto *error = outcome->errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << outcome->errorText();
    EXPECT_EQ(error->detail(), QStringLiteral("Request failed, retried 3 times"));
    std::size_t replays = 0;
    for (const auto &request : panel.requestsTo("GET", "/api/v1/user/refused"))
        replays += request.hasHeader(viaFallback) ? 1 : 0;
    EXPECT_EQ(replays, 4u);
    EXPECT_EQ(count(QStringLiteral("Embedded proxy enabled: up")), 4);
}

} // namespace
