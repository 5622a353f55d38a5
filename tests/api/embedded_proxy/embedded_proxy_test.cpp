/*
 * Tests the fallback proxy service without starting a core: how it filters a proxy list, the
 * configuration it builds from the result, how an attempt to enable it fails, and which route it
 * names for a URL. The enabling tests run against a temporary directory, a state object of their
 * own and a captured log, so they can show what a failed attempt left untouched. The route test
 * instead changes a process-wide snapshot and resets it at the end.
 */
#include "api/embedded_proxy_service.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/http_overrides.h"
#include "state.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Runs an event loop until the coroutine finishes, so a test can call it like a plain function.
// The task can only be moved.
bool runToBool(QCoro::Task<bool> task)
{
    return QCoro::waitFor(std::move(task));
}

TEST(EmbeddedProxyConfig, KeepsTheFirstNamedTypedEntryOfEachName)
{
    // Only the first entry survives: the second repeats its name, and the others lack a name or a
    // type, with empty and null counting as lacking.
    const std::vector<Json> proxies = {
        Json{{"name", "a"}, {"type", "http"}, {"server", "h1"}, {"port", 1}},
        Json{{"name", "a"}, {"type", "socks5"}, {"server", "h2"}, {"port", 2}},
        Json{{"name", "b"}, {"server", "h3"}},
        Json{{"name", ""}, {"type", "http"}},
        Json{{"type", "http"}},
        Json{{"name", "c"}, {"type", nullptr}},
    };
    const std::vector<Json> kept = EmbeddedProxyService::_normalizeProxies(proxies);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], proxies[0]);

    const Json config = EmbeddedProxyService::runtimeConfig(kept, {QStringLiteral("a")});
    // Collected in iteration order, so the comparison also fixes the order in which the keys are
    // written.
    std::vector<std::string> keys;
    for (const auto &[key, value] : config.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "allow-lan", "mode", "log-level", "ipv6",
                                              "tcp-concurrent", "unified-delay", "external-controller",
                                              "proxies", "proxy-groups", "rules"}));
    // No port was passed to runtimeConfig, so this is its default.
    EXPECT_EQ(config["mixed-port"], 7892);
    EXPECT_EQ(config["allow-lan"], false);
    EXPECT_EQ(config["mode"], "global");
    EXPECT_EQ(config["log-level"], "silent");
    EXPECT_EQ(config["external-controller"], "");
    EXPECT_EQ(config["proxies"], Json::array({proxies[0]}));
    // The rule below refers to this group by name, so the two must keep matching.
    EXPECT_EQ(config["proxy-groups"], Json::parse(R"([{"name":"GLOBAL","type":"select","proxies":["a"]}])"));
    EXPECT_EQ(config["rules"], Json::parse(R"(["MATCH,GLOBAL"])"));
}

class EmbeddedProxyEnable : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The callback captures the fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        commonPrint().setOutput([this](const QString &line) { lines.push_back(line); });
    }
    void TearDown() override { commonPrint().setOutput({}); }

    // The order of these members matters: the paths are built from the directory, and each
    // override refers to the object declared before it. Destruction runs in reverse, so an
    // override goes before its object.
    QTemporaryDir dir;
    AppPath paths{
        AppPath::Directories{dir.path() + "/home", dir.path() + "/temp", dir.path() + "/downloads"}};
    AppPathOverride usePaths{paths};
    GlobalState state;
    GlobalStateOverride useState{state};
    EmbeddedProxyService service;
    std::vector<QString> lines;
};

TEST_F(EmbeddedProxyEnable, NothingUsableLeavesTheCoreAndTheFileAlone)
{
    // Given a value first, so that a reset by the service would show.
    state.lastSetupState = SetupState{};
    EXPECT_FALSE(
        runToBool(service.enableWithProxies({}, QStringLiteral("http://panel.test/guest/comm/config"))));
    // An entry without a type is filtered out, so this list ends up as empty as the one above.
    EXPECT_FALSE(runToBool(service.enableWithProxies({Json{{"name", "x"}}}, QString())));
    EXPECT_FALSE(service.isEnabled());
    EXPECT_FALSE(QFile::exists(paths.configFilePath()));
    // The last profile set-up still counts: nothing was written over it.
    EXPECT_TRUE(state.lastSetupState.has_value());
    // Having nothing to try is not reported, unlike the malformed entry in the next test.
    EXPECT_TRUE(lines.empty());
}

TEST_F(EmbeddedProxyEnable, AMalformedEntryFailsTheWholeAttempt)
{
    // The usable first entry doesn't rescue the list: one element that is not an object fails the
    // call as a whole.
    const std::vector<Json> proxies = {Json{{"name", "a"}, {"type", "http"}}, Json("not a proxy")};
    EXPECT_FALSE(runToBool(service.enableWithProxies(proxies, QString())));
    EXPECT_FALSE(service.isEnabled());
    EXPECT_FALSE(QFile::exists(paths.configFilePath()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Enable embedded proxy failed: ")))
        << lines[0].toStdString();
}

TEST(EmbeddedProxyRoute, FindsTheRouteOfEachConnection)
{
    // The route snapshot the application keeps in step with its state.
    static VantorHttpOverrides &overrides = VantorHttpOverrides::install();
    // Never enabled in this test, so the answers below come from the route snapshot alone.
    EmbeddedProxyService service;
    const QUrl panel(QStringLiteral("https://panel.example/api/v1/user/info"));
    const QUrl loopback(QStringLiteral("http://127.0.0.1:8080/x"));
    const QUrl localhost(QStringLiteral("http://localhost:8080/x"));

    overrides.setRoute(ProxyRoute{.isStart = false, .suspended = false, .mixedPort = 7890});
    EXPECT_EQ(service.findProxy(panel), QStringLiteral("DIRECT"));

    overrides.setRoute(ProxyRoute{.isStart = true, .suspended = false, .mixedPort = 7890});
    EXPECT_EQ(service.findProxy(panel), QStringLiteral("PROXY localhost:7890"));
    EXPECT_EQ(service.findProxy(loopback), QStringLiteral("DIRECT"));
    EXPECT_EQ(service.findProxy(localhost), QStringLiteral("PROXY localhost:7890"));

    // Suspension wins over a started proxy.
    overrides.setRoute(ProxyRoute{.isStart = true, .suspended = true, .mixedPort = 7890});
    EXPECT_EQ(service.findProxy(panel), QStringLiteral("DIRECT"));

    // The snapshot outlives this test, so it goes back to its default for whatever runs next.
    overrides.setRoute(ProxyRoute{});
}

} // namespace
