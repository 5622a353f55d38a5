/*
 * Starts the real core process through CoreHarness and checks what it gives back: replies, pushed
 * events, traffic through its mixed port and exit codes. The usual order is launch, init,
 * writeConfig, setupConfig, startListener, and it matters: setupConfig before init is answered
 * with "not initialized", and startListener before a load binds nothing. Traffic tests share a
 * fixture whose origin server and upstream proxy live in the test process, so the upstream's byte
 * meter shows from outside the core which way a connection went. Parameters with several fields
 * travel as JSON dumped into a string, and several replies are JSON inside a string too, hence the
 * dump and parse calls.
 */
#include "common/yaml.h"
#include "core_harness.h"
#include "mixed_listener.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace devcore_test;

namespace {

// Gives the setupConfig argument as text, with selected mapping group names to proxy names:
// {{"Proxy", "vm"}} becomes {"selected-map":{"Proxy":"vm"},"test-url":""}.
std::string setupParams(const Json &selected = Json::object(), const std::string &testUrl = "")
{
    return Json{{"selected-map", selected}, {"test-url", testUrl}}.dump();
}

// A startListener reply saying another socket holds the mixed port: the port was taken after it was
// chosen, and a new one is worth a try.
bool mixedPortTaken(const Json &listening)
{
    // A successful reply holds just "port" and "bound", so a missing "in-use" has to read as
    // false.
    return listening["mixed-port"].value("in-use", false);
}

// The secret is checked in two places, on the message and inside the initClash parameters.
// getIsInit serves as the probe: it must stay false after each refused attempt.
TEST(DevCore, ChecksTheSecretOnEveryRequestAndInInit)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());

    EXPECT_EQ(core.call("getIsInit"), Json(false));

    // Dereferencing the optional relies on the refusal being answered, not dropped; the reply
    // still names the method.
    const Json wrongAuth = *core.waitReply(core.sendWithAuth("getIsInit", nullptr, "not-the-secret"));
    EXPECT_EQ(wrongAuth["code"], -1);
    EXPECT_EQ(wrongAuth["method"], "getIsInit");

    // The message itself carries the right secret here, so only the "ipc-auth" inside the
    // parameters can cause the refusal. It uses request because call would fail the test on an
    // error code.
    const Json badInit = core.request(
        "initClash",
        Json{{"home-dir", core.homeDir().toStdString()}, {"version", 0}, {"ipc-auth", "guess"}}.dump());
    EXPECT_EQ(badInit["code"], -1);
    EXPECT_EQ(core.call("getIsInit"), Json(false));

    // A request signed with a wrong secret changes nothing, even when its own content is right.
    const Json params{
        {"home-dir", core.homeDir().toStdString()}, {"version", 0}, {"ipc-auth", core.secret()}};
    EXPECT_EQ((*core.waitReply(core.sendWithAuth("initClash", params.dump(), "guess")))["code"], -1);
    EXPECT_EQ(core.call("getIsInit"), Json(false));

    core.init();
    EXPECT_EQ(core.call("getIsInit"), Json(true));
    // Checked last, so the console text covers the refused attempts as well as the accepted one.
    EXPECT_FALSE(core.consoleOutput().contains(QString::fromStdString(core.secret())));
}

// Sends the whole table before reading a reply, then matches replies by id, so answers that are
// lost, doubled or given to the wrong request show up.
TEST(DevCore, AnswersEveryRequestOnceWithTheJsonTypeTheProgramReads)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());
    core.init();

    struct Case
    {
        const char *method;
        Json data;
        // The outer JSON type only: getTraffic counts as a string although its text is itself
        // JSON.
        Json::value_t type;
        // Code 0 does not mean the command did its work. validateConfig on a missing file gives 0
        // with a reason in the text, while getConfig on the same path gives -1.
        int code;
    };
    // The order carries meaning: startListener comes before setupConfig so that no configuration
    // can be loaded yet.
    const Case cases[] = {
        {"getIsInit", nullptr, Json::value_t::boolean, 0},
        {"validateConfig", "/nonexistent/profile.yaml", Json::value_t::string, 0},
        {"updateConfig", Json{{"mode", "global"}}.dump(), Json::value_t::string, 0},
        {"getProxies", nullptr, Json::value_t::object, 0},
        {"changeProxy", Json{{"group-name", "GLOBAL"}, {"proxy-name", "DIRECT"}}.dump(),
         Json::value_t::string, 0},
        {"getTraffic", true, Json::value_t::string, 0},
        {"getTotalTraffic", false, Json::value_t::string, 0},
        {"resetTraffic", nullptr, Json::value_t::boolean, 0},
        {"closeConnections", nullptr, Json::value_t::boolean, 0},
        {"resetConnections", nullptr, Json::value_t::boolean, 0},
        {"getExternalProviders", nullptr, Json::value_t::string, 0},
        {"getExternalProvider", "nope", Json::value_t::string, 0},
        {"updateGeoData", "GEOIP", Json::value_t::string, 0},
        {"startLog", nullptr, Json::value_t::boolean, 0},
        {"stopLog", nullptr, Json::value_t::boolean, 0},
        {"startListener", nullptr, Json::value_t::object, 0}, // nothing bound: nothing loaded yet
        {"stopListener", nullptr, Json::value_t::boolean, 0},
        {"setupConfig", setupParams(), Json::value_t::string, 0}, // no config.yaml: a reason
        {"deleteFile", "/etc/passwd", Json::value_t::string, 0},
        {"getConfig", "/nonexistent/profile.yaml", Json::value_t::string, -1},
        {"startTun", nullptr, Json::value_t::string, -1},
        {"noSuchCommand", nullptr, Json::value_t::string, -1},
    };
    std::vector<std::string> ids;
    for (const auto &c : cases)
        ids.push_back(core.send(c.method, c.data));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // An id that is already answered is found at once, so waiting in table order does not
        // depend on the order of arrival.
        const auto reply = core.waitReply(ids[i]);
        ASSERT_TRUE(reply) << cases[i].method;
        EXPECT_EQ((*reply)["method"], cases[i].method);
        EXPECT_EQ((*reply)["data"].type(), cases[i].type) << cases[i].method << ": " << reply->dump();
        EXPECT_EQ((*reply)["code"], cases[i].code) << cases[i].method;
    }
    // A last round trip flushes anything late; still one reply per id.
    core.call("getIsInit");
    for (const auto &id : ids)
        EXPECT_EQ(core.replyCount(id), 1) << id;
    // The table only proved that a string came back. A refused deletion is a non-empty reason with
    // code 0, so the text needs its own check.
    EXPECT_NE(core.call("deleteFile", "/etc/passwd").get<std::string>(), "");
    EXPECT_TRUE(QFile::exists(QStringLiteral("/etc/passwd")));
}

TEST(DevCore, LoadsTheEncryptedConfigurationAndAppliesSelections)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());
    // call accepts only code 0, so this also shows that a load before init is reported in the text
    // and not as an error code.
    EXPECT_EQ(core.call("setupConfig", setupParams()), "not initialized");
    core.init();

    core.writeConfig(R"(
mixed-port: 7890
proxies:
  - {name: up, type: http, server: 127.0.0.1, port: 3128}
  - {name: vm, type: vmess, server: v.test, port: 443}
proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT, up, vm]}
  - {name: Auto, type: url-test, proxies: [up, DIRECT]}
rules: ["MATCH,Proxy"]
)");
    // "Gone" names no group in this file; a stale selection must not make the load fail, and "vm"
    // must still be applied.
    EXPECT_EQ(core.call("setupConfig", setupParams({{"Proxy", "vm"}, {"Gone", "x"}})), "");

    const Json report = core.call("getProxies");
    // The order is part of the check: DIRECT and REJECT, the proxies as the file lists them,
    // GLOBAL, then the groups as the file lists them.
    EXPECT_EQ(report["all"], Json({"DIRECT", "REJECT", "up", "vm", "GLOBAL", "Proxy", "Auto"}));
    EXPECT_EQ(report["proxies"]["Proxy"]["now"], "vm");
    // The report spells types its own way: "url-test" in the file becomes "URLTest", and "vmess"
    // becomes "Vmess".
    EXPECT_EQ(report["proxies"]["Auto"]["type"], "URLTest");
    EXPECT_EQ(report["proxies"]["vm"]["type"], "Vmess");

    EXPECT_EQ(core.call("changeProxy", Json{{"group-name", "Proxy"}, {"proxy-name", "up"}}.dump()), "");
    // A member the group lacks gives a reason, and the next line shows that the earlier choice of
    // "up" survives the refusal.
    EXPECT_NE(core.call("changeProxy", Json{{"group-name", "Proxy"}, {"proxy-name", "nope"}}.dump()), "");
    EXPECT_EQ(core.call("getProxies")["proxies"]["Proxy"]["now"], "up");

    // A file in clear text is not the stored form; the core keeps what it had.
    QFile plain(QDir(core.homeDir()).filePath(QStringLiteral("config.yaml")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plain.write("mixed-port: 7890\n");
    plain.close();
    // The reason has to mention decryption, which tells this failure from a YAML error; the text
    // itself would parse as YAML.
    EXPECT_NE(core.call("setupConfig", setupParams()).get<std::string>().find("decrypt"), std::string::npos);
    EXPECT_EQ(core.call("getProxies")["proxies"]["Proxy"]["now"], "up");
}

TEST(DevCore, ReadsTheProgramsYamlWithLongKeysAndAwkwardNames)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());
    core.init();

    // A proxy name with a next-line character and a tab; map keys beyond YAML's implicit-key length.
    const std::string name = "next\u0085line\ttab";
    // Ten names of 15 characters, seventy of 16 and 79 commas make a key of 1349 characters. YAML
    // limits a simple "key: value" key to 1024, so the writer has to use another form for it.
    std::string policyKey;
    for (int i = 0; i < 80; ++i)
        policyKey += (i > 0 ? "," : "") + std::string("+.site") + std::to_string(i) + ".example";
    const Json config{
        {"mixed-port", 7890},
        {"dns", {{"enable", true}, {"nameserver-policy", {{policyKey, "1.1.1.1"}}}}},
        {"hosts", {{std::string(1100, 'h') + ".example", "10.0.0.1"}}},
        {"proxies", Json::array({{{"name", name}, {"type", "http"}, {"server", "127.0.0.1"}, {"port", 3128}}})},
        {"proxy-groups", Json::array({{{"name", "Proxy"}, {"type", "select"}, {"proxies", {name, "DIRECT"}}}})},
        {"rules", {"MATCH,Proxy"}},
    };
    // Guards the premise: with a shorter key the test would still pass but no longer exercise long
    // keys.
    ASSERT_GT(policyKey.size(), 1024u);
    // Encoding with the shared Yaml code instead of a hand-written text puts its writer and the
    // core's reader to the test together.
    core.writeConfig(Yaml::encode(config));

    EXPECT_EQ(core.call("setupConfig", setupParams({{"Proxy", name}})), "");
    // The name makes the whole trip: through YAML as a proxy and a group member, through JSON as a
    // selection, and back in the report.
    EXPECT_EQ(core.call("getProxies")["proxies"]["Proxy"]["now"], name);
}

// There is no init here on purpose to be kept in mind: validateConfig and getConfig answer before
// initClash, so a change that demands initialization for them breaks this test.
TEST(DevCore, ValidatesProfilesAndReturnsTheirConfiguration)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());
    // The file object is destroyed when the lambda returns, which closes the file and puts its
    // text on disk before the core is asked to read it.
    const auto write = [&](const char *name, const char *text) {
        QFile file(core.path(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName().toStdString();
    };
    const std::string good = write("good.yaml", "proxies: [{name: a, type: ss, server: h, port: 1}]\n"
                                                "proxy-groups: [{name: G, type: select, proxies: [a]}]\n"
                                                "rules: [\"MATCH,G\"]\ndns: {enable: true}\n");
    struct Case
    {
        std::string path;
        const char *reasonPart; // empty: valid
    };
    // unknown.yaml has no proxies either, yet its reason must name the missing rule target.
    // provider.yaml has none of its own and is valid because it declares a provider. The last path
    // is a directory.
    const Case cases[] = {
        {good, ""},
        {write("broken.yaml", "proxies: [unclosed\n"), "line"},
        {write("unknown.yaml", "rules: [\"MATCH,Nowhere\"]\n"), "Nowhere"},
        {write("empty.yaml", ""), "empty"},
        {write("noproxies.yaml", "rules: [\"MATCH,DIRECT\"]\n"), "no proxies"},
        {write("provider.yaml", "proxy-providers: {p: {type: file, path: ./p.yaml}}\n"), ""},
        {core.path(QStringLiteral("missing.yaml")).toStdString(), "not found"},
        {core.homeDir().toStdString(), "not a regular file"},
    };
    for (const auto &c : cases) {
        const std::string reason = core.call("validateConfig", c.path).get<std::string>();
        if (std::string(c.reasonPart).empty())
            EXPECT_EQ(reason, "") << c.path;
        else
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.path << ": " << reason;
    }

    // The returned configuration is not a plain copy of the file: the "rules" list comes back
    // under "rule".
    const Json config = core.call("getConfig", good);
    EXPECT_EQ(config["rule"], Json({"MATCH,G"}));
    EXPECT_FALSE(config.contains("rules"));
    EXPECT_EQ(config["dns"]["enable"], true);
    // Json here is an ordered type, so the first key shows that the file's key order survives the
    // trip.
    EXPECT_EQ(config.begin().key(), "proxies");
}

// One core with a listener, an origin server and an upstream proxy (a second mixed listener in this
// process), routed through the select group "Proxy".
struct ListeningCore : ::testing::Test
{
    CoreHarness core;
    OriginServer origin;
    devcore::TrafficMeter upstreamMeter;
    // Loaded from an empty object; the upstream asks this profile where to send what it receives.
    devcore::Profile upstreamProfile = devcore::Profile::load(Json::object(), QString());
    // The listener holds a pointer to the meter and a callback into the profile, so both are
    // declared before it: members are destroyed in reverse order, and the listener goes first. It
    // runs in this process and needs the test's event loop to turn while requests pass through it.
    devcore::MixedListener upstream{
        [this](const devcore::Destination &d) { return upstreamProfile.decide(d); }, &upstreamMeter};
    quint16 mixedPort = 0;

    // Builds the whole chain anew for each test. The upstream starts first because its port is
    // written into the core's configuration.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(upstream.start(0, &error));
        ASSERT_TRUE(core.launch());
        core.init();
        const std::string up = std::to_string(upstream.port());
        Json listening;
        // A port found free can be taken before the core binds it, so one attempt covers writing
        // the configuration, loading it and starting the listener. The callback returns false only
        // when the port was in use; other failures end the attempts and are caught by the
        // comparison below.
        mixedPort = testsupport::bindFreePort([&](quint16 port) {
            // "up" and "sk" point at the same port, since the mixed upstream speaks both HTTP and
            // SOCKS5. "vm" is there to be refused.
            core.writeConfig("mixed-port: " + std::to_string(port) + R"(
proxies:
  - {name: up, type: http, server: 127.0.0.1, port: )" +
                             up + R"(}
  - {name: sk, type: socks5, server: 127.0.0.1, port: )" +
                             up + R"(}
  - {name: vm, type: vmess, server: v.test, port: 443}
proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT, up, sk, vm]}
rules: ["MATCH,Proxy"]
)");
            EXPECT_EQ(core.call("setupConfig", setupParams()), "");
            listening = core.call("startListener");
            return !mixedPortTaken(listening);
        });
        // Compares the whole reply, so an extra "error" or "in-use" beside a bound port fails too.
        ASSERT_EQ(listening, (Json{{"mixed-port", {{"port", mixedPort}, {"bound", true}}}}));
    }

    // Returns void because ASSERT macros need it; a failed ASSERT leaves this helper only, and the
    // calling test continues.
    void select(const std::string &proxy)
    {
        ASSERT_EQ(core.call("changeProxy", Json{{"group-name", "Proxy"}, {"proxy-name", proxy}}.dump()), "");
    }

    // With onlyProxy true the totals leave out connections that went out through DIRECT.
    Json totals(bool onlyProxy)
    {
        return Json::parse(core.call("getTotalTraffic", onlyProxy).get<std::string>());
    }
};

TEST_F(ListeningCore, ServesHttpConnectAndSocks5DirectlyAndThroughUpstreams)
{
    // Log events are pushed only after this, and the refusal checked at the end has to arrive as
    // one.
    core.call("startLog");
    const std::string url = origin.url(QStringLiteral("/page")).toStdString();
    for (const std::string proxy : {"DIRECT", "up", "sk"}) {
        SCOPED_TRACE(proxy);
        select(proxy);
        // The meter keeps growing over the loop, so each round compares with its own starting
        // value.
        const quint64 upstreamBefore = upstreamMeter.total(false).down;
        EXPECT_NE(httpGetViaProxy(mixedPort, url).find("hello from origin"), std::string::npos);
        EXPECT_NE(httpGetViaConnect(mixedPort, "127.0.0.1", origin.port(), "/t").find("hello from origin"),
                  std::string::npos);
        EXPECT_NE(httpGetViaSocks5(mixedPort, "127.0.0.1", origin.port(), "/s").find("hello from origin"),
                  std::string::npos);
        const bool throughUpstream = upstreamMeter.total(false).down > upstreamBefore;
        // Checks both directions: "up" and "sk" must pass through the upstream, and DIRECT must
        // not touch it.
        EXPECT_EQ(throughUpstream, proxy != "DIRECT");
    }

    // Request events name the chain the connection took.
    ASSERT_TRUE(core.waitEvent("request", [](const Json &t) {
        // A chain begins with the proxy that was used and ends with the group that chose it.
        return t["chains"] == Json({"sk", "Proxy"});
    }));
    const auto requests = core.eventsOf("request");
    // Three proxies times three ways of asking (plain HTTP, CONNECT and SOCKS5) make nine
    // connections.
    EXPECT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests.front()["chains"], Json({"DIRECT", "Proxy"}));
    EXPECT_EQ(requests.front()["rule"], "Match");

    // A proxy type the core cannot drive is refused with a clear line, in the log and on the console.
    select("vm");
    // rfind with position 0 can match only at the start, so comparing with 0 means "begins with".
    EXPECT_EQ(httpGetViaProxy(mixedPort, url).rfind("HTTP/1.1 502", 0), 0u);
    EXPECT_TRUE(core.waitEvent("log", [](const Json &l) {
        return l["Payload"].get<std::string>().find("type vmess is not supported") != std::string::npos &&
               l["LogLevel"] == "warning";
    }));
    // Console output comes through the process's pipe and not the socket, so it may arrive later
    // than the log event and is polled for.
    EXPECT_TRUE(
        waitFor([&] { return core.consoleOutput().contains(QLatin1String("type vmess is not supported")); }));
}

TEST_F(ListeningCore, DialsPinnedNamesAtTheirPinnedAddressWhileUseHostsIsOn)
{
    // The origin listens on 127.0.0.1 only, so a name pinned to 127.0.0.2 cannot reach it.
    const std::string up = std::to_string(upstream.port());
    // Reloads the configuration under the running listener with the port unchanged. No selection
    // is passed in, which is why select follows each call.
    const auto configure = [&](bool useHosts) {
        // localhost is pinned to two addresses, the unreachable one first. The 502 expected below
        // therefore also shows that the second address is not tried.
        core.writeConfig("mixed-port: " + std::to_string(mixedPort) + R"(
dns: {enable: true, use-hosts: )" + (useHosts ? "true" : "false") + R"(}
hosts:
  pinned-node.morvane.test: 127.0.0.1
  localhost: [127.0.0.2, 127.0.0.1]
proxies:
  - {name: pinned, type: http, server: pinned-node.morvane.test, port: )" + up + R"(}
proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT, pinned]}
rules: ["MATCH,Proxy"]
)");
        ASSERT_EQ(core.call("setupConfig", setupParams()), "");
    };
    const std::string byName = "http://localhost:" + std::to_string(origin.port()) + "/page";

    configure(true);
    select("pinned");
    // Names under .test are reserved and do not resolve publicly, so bytes at the upstream show
    // that the proxy's own server name was looked up in the hosts table.
    const quint64 before = upstreamMeter.total(false).down;
    EXPECT_NE(httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/page")).toStdString()).find("hello from origin"),
              std::string::npos);
    EXPECT_GT(upstreamMeter.total(false).down, before);
    // A direct connection to a pinned name goes to the pinned address, not where the system resolves it.
    select("DIRECT");
    EXPECT_EQ(httpGetViaProxy(mixedPort, byName).rfind("HTTP/1.1 502", 0), 0u);

    configure(false);
    select("DIRECT");
    // The same URL that failed with 502 now works, because without the hosts table the system
    // resolves localhost to the loopback address.
    EXPECT_NE(httpGetViaProxy(mixedPort, byName).find("hello from origin"), std::string::npos);
}

TEST_F(ListeningCore, CountsRealBytesAndTellsProxiedTrafficApart)
{
    select("DIRECT");
    ASSERT_NE(httpGetViaProxy(mixedPort, origin.url().toStdString()).find("hello"), std::string::npos);
    const Json all = totals(false);
    EXPECT_GT(all["up"].get<quint64>(), 0u);
    EXPECT_GT(all["down"].get<quint64>(), 0u);
    // Direct traffic must count as exactly zero here, although the full totals above have already
    // grown.
    EXPECT_EQ(totals(true), Json({{"up", 0}, {"down", 0}}));

    select("up");
    ASSERT_NE(httpGetViaProxy(mixedPort, origin.url().toStdString()).find("hello"), std::string::npos);
    EXPECT_GT(totals(true)["down"].get<quint64>(), 0u);

    const Json rate = Json::parse(core.call("getTraffic", false).get<std::string>());
    // The rate depends on the moment of asking, so only the types are checked.
    EXPECT_TRUE(rate["up"].is_number() && rate["down"].is_number());

    core.call("resetTraffic");
    EXPECT_EQ(totals(false), Json({{"up", 0}, {"down", 0}}));
}

// A failed measurement is an ordinary reply whose value is -1, not an error code, so every case
// can go through call.
TEST_F(ListeningCore, MeasuresDelaysThroughTheNamedProxy)
{
    struct Case
    {
        std::string proxy;
        std::string url;
        bool reachable;
    };
    const std::string good = origin.url(QStringLiteral("/generate_204")).toStdString();
    // "Proxy" is a group and is measured through its current member. The last two cases fail for
    // their URL, a port nobody listens on and a scheme that is not HTTP, even though DIRECT itself
    // works.
    const Case cases[] = {
        {"DIRECT", good, true},
        {"up", good, true},
        {"sk", good, true},
        {"Proxy", good, true},
        {"vm", good, false},
        {"REJECT", good, false},
        {"DIRECT", "http://127.0.0.1:" + std::to_string(testsupport::freePort()) + "/", false},
        {"DIRECT", "ftp://127.0.0.1/", false},
    };
    for (const auto &c : cases) {
        const Json params{{"proxy-name", c.proxy}, {"timeout", 5000}, {"test-url", c.url}};
        // The harness waits 8000 ms against the 5000 ms given to the core, so the core's own
        // timeout can be reported before the harness gives up.
        const Json delay = Json::parse(core.call("asyncTestDelay", params.dump(), 8000).get<std::string>());
        EXPECT_EQ(delay["name"], c.proxy);
        EXPECT_EQ(delay["url"], c.url);
        if (c.reachable)
            EXPECT_GE(delay["value"].get<int>(), 1) << c.proxy;
        else
            EXPECT_EQ(delay["value"], -1) << c.proxy << " " << c.url;
    }
    // The measurement asks with HEAD and not GET, so the origin's body is not needed.
    EXPECT_TRUE(origin.heads.back().rfind("HEAD /generate_204", 0) == 0);
}

TEST_F(ListeningCore, AppliesUpdatesToPortAndMode)
{
    select("up");
    // An update carries only the keys to change; the port and the selection stay as they were.
    EXPECT_EQ(core.call("updateConfig", Json{{"mode", "direct"}}.dump()), "");
    const quint64 before = upstreamMeter.total(false).down;
    ASSERT_NE(httpGetViaProxy(mixedPort, origin.url().toStdString()).find("hello"), std::string::npos);
    EXPECT_EQ(upstreamMeter.total(false).down, before); // direct mode ignores the selection

    // Changing the port moves a running listener without another startListener: the new port
    // answers, and the old one gives an empty text because the connection fails.
    const quint16 newPort = testsupport::freePort();
    EXPECT_EQ(core.call("updateConfig", Json{{"mixed-port", newPort}}.dump()), "");
    EXPECT_NE(httpGetViaProxy(newPort, origin.url().toStdString()).find("hello"), std::string::npos);
    EXPECT_EQ(httpGetViaProxy(mixedPort, origin.url().toStdString()), "");

    // An unknown mode and a text that is not JSON both come back as a reason with code 0.
    EXPECT_NE(core.call("updateConfig", Json{{"mode", "sideways"}}.dump()), "");
    EXPECT_NE(core.call("updateConfig", "not json"), "");

    EXPECT_EQ(core.call("stopListener"), Json(true));
    EXPECT_EQ(httpGetViaProxy(newPort, origin.url().toStdString()), "");
}

TEST(DevCore, ReportsWhetherItHoldsTheMixedPort)
{
    CoreHarness core;
    ASSERT_TRUE(core.launch());
    core.init();
    const Json nothingLoaded = core.call("startListener")["mixed-port"];
    EXPECT_EQ(nothingLoaded["bound"], false);
    EXPECT_EQ(nothingLoaded["error"], "no configuration loaded");

    // Another socket has the port first: the core says so instead of claiming it.
    QTcpServer other;
    // Holding the port for the rest of the test makes the conflict certain instead of a matter of
    // timing.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const auto configure = [&](quint16 port) {
        core.writeConfig("mixed-port: " + std::to_string(port) + "\nrules: [\"MATCH,DIRECT\"]\n");
        ASSERT_EQ(core.call("setupConfig", setupParams()), "");
    };
    configure(other.serverPort());
    const Json taken = core.call("startListener")["mixed-port"];
    EXPECT_EQ(taken["port"], other.serverPort());
    EXPECT_EQ(taken["bound"], false);
    // This is the flag mixedPortTaken reads; it sets a port conflict apart from other reasons for
    // not being bound.
    EXPECT_EQ(taken["in-use"], true);
    EXPECT_TRUE(taken["error"].is_string());

    // A free port is bound; asking again keeps the listener and its open connections.
    Json listening;
    const quint16 port = testsupport::bindFreePort([&](quint16 candidate) {
        configure(candidate);
        listening = core.call("startListener");
        return !mixedPortTaken(listening);
    });
    const Json expected{{"mixed-port", {{"port", port}, {"bound", true}}}};
    ASSERT_EQ(listening, expected);
    // Connected before the second startListener, so a listener that was closed and bound again
    // would show up as a dropped client.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_EQ(core.call("startListener"), expected);
    // The wait is meant to run out: false means the client stayed connected for the full 500 ms.
    EXPECT_FALSE(waitFor([&] { return client.state() != QAbstractSocket::ConnectedState; }, 500));
}

// getIsInit is used as a barrier: replies and events share one socket, so when its reply is in,
// the events sent before it are in as well and the counts can be compared.
TEST_F(ListeningCore, PushesLogEventsOnlyWhileLoggingIsOnAndAboveTheLevel)
{
    const auto logCount = [&] { return core.eventsOf("log").size(); };
    httpGetViaProxy(mixedPort, origin.url().toStdString());
    core.call("getIsInit"); // anything sent before this reply has arrived
    EXPECT_EQ(logCount(), 0u);

    core.call("startLog");
    httpGetViaProxy(mixedPort, origin.url().toStdString());
    EXPECT_TRUE(core.waitEvent("log", [](const Json &l) {
        return l["LogLevel"] == "info" && l["Payload"].get<std::string>().find("[TCP]") != std::string::npos;
    }));

    // Logging stays on here, so only the level can hold back the info line of the next request.
    core.call("updateConfig", Json{{"log-level", "error"}}.dump());
    const std::size_t atError = logCount();
    httpGetViaProxy(mixedPort, origin.url().toStdString());
    core.call("getIsInit");
    EXPECT_EQ(logCount(), atError);

    // The level goes back to info first; otherwise the silence after stopLog could still be the
    // work of the error level.
    core.call("updateConfig", Json{{"log-level", "info"}}.dump());
    core.call("stopLog");
    const std::size_t stopped = logCount();
    httpGetViaProxy(mixedPort, origin.url().toStdString());
    core.call("getIsInit");
    EXPECT_EQ(logCount(), stopped);
}

TEST(DevCore, HealthChecksUrlTestGroupsAndPushesDelayEvents)
{
    CoreHarness core;
    OriginServer origin;
    ASSERT_TRUE(core.launch());
    core.init();
    const std::string url = origin.url(QStringLiteral("/health")).toStdString();
    const std::string dead = std::to_string(testsupport::freePort());
    // "Auto" names its own test URL while "Backup" has none and relies on the one passed to
    // setupConfig. Both are the same URL, so one check on "url" fits the events of both groups.
    core.writeConfig("mixed-port: " + std::to_string(testsupport::freePort()) + R"(
proxies:
  - {name: dead, type: http, server: 127.0.0.1, port: )" +
                     dead + R"(}
proxy-groups:
  - {name: Auto, type: url-test, proxies: [dead, DIRECT], url: ")" +
                     url + R"("}
  - {name: Backup, type: fallback, proxies: [dead, DIRECT]}
)");
    ASSERT_EQ(core.call("setupConfig", setupParams(Json::object(), url)), "");
    // Before any measurement the group reports its first member, even though that one is dead; the
    // later change to DIRECT must come from the health check.
    EXPECT_EQ(core.call("getProxies")["proxies"]["Auto"]["now"], "dead");
    ASSERT_EQ(core.call("startListener")["mixed-port"]["bound"], true);

    // A negative value asks for a failed measurement (-1), any other for a success of at least 1.
    const auto delayOf = [&](const std::string &name, int value) {
        return core.waitEvent("delay", [&](const Json &d) {
            return d["name"] == name && d["url"] == url &&
                   (value < 0 ? d["value"] == -1 : d["value"].get<int>() >= 1);
        });
    };
    EXPECT_TRUE(delayOf("dead", -1));
    EXPECT_TRUE(delayOf("DIRECT", 1));
    // Waiting for all four results matters, because the report below is read once and needs both
    // groups to have been measured.
    EXPECT_TRUE(waitFor([&] { return core.eventsOf("delay").size() >= 4; })); // both groups, both members
    const Json report = core.call("getProxies");
    EXPECT_EQ(report["proxies"]["Auto"]["now"], "DIRECT");
    EXPECT_EQ(report["proxies"]["Backup"]["now"], "DIRECT");
}

TEST(DevCore, ReportsProvidersAndGeodataUpdates)
{
    CoreHarness core;
    OriginServer geodata("GEO-BYTES");
    ASSERT_TRUE(core.launch());
    core.init();
    core.writeConfig(R"(
geox-url: {geoip: ")" +
                     geodata.url(QStringLiteral("/geoip.dat")).toStdString() + R"("}
proxy-providers:
  inline: {type: inline, payload: [{name: p1, type: ss, server: h, port: 1}]}
proxy-groups: [{name: G, type: select, use: [inline]}]
)");
    ASSERT_EQ(core.call("setupConfig", setupParams()), "");
    // The event's data is the bare provider name, not an object.
    EXPECT_TRUE(core.waitEvent("loaded", [](const Json &d) { return d == "inline"; }));

    const Json providers = Json::parse(core.call("getExternalProviders").get<std::string>());
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0]["name"], "inline");
    EXPECT_EQ(providers[0]["count"], 1);
    EXPECT_EQ(providers[0]["vehicle-type"], "Inline");
    EXPECT_TRUE(providers[0]["update-at"].is_string());
    EXPECT_EQ(Json::parse(core.call("getExternalProvider", "inline").get<std::string>())["name"], "inline");
    // An unknown provider gives an empty text and not an error code.
    EXPECT_EQ(core.call("getExternalProvider", "other"), "");

    EXPECT_EQ(core.call("updateGeoData", "GEOIP"), "");
    // The file is named after the requested type, GEOIP.dat, not after the geoip.dat in the source
    // URL.
    QFile file(QDir(core.homeDir()).filePath(QStringLiteral("GEOIP.dat")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "GEO-BYTES");
    EXPECT_EQ(core.call("updateGeoData", "GEOSITE"), ""); // no source configured: skipped

    const auto updates = core.eventsOf("geoUpdate");
    // An update pushes one event when it starts and one when it ends, so two updates make four,
    // the skipped one included.
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0], Json({{"type", "GEOIP"}, {"updating", true}}));
    EXPECT_EQ(updates[1], Json({{"type", "GEOIP"}, {"updating", false}, {"skipped", false}}));
    EXPECT_EQ(updates[3], Json({{"type", "GEOSITE"}, {"updating", false}, {"skipped", true}}));
}

// Every case needs a core of its own, because each one ends the process.
TEST(DevCore, EndsCleanlyOnTerminationOrALostConnectionAndAtOnceOnCrash)
{
    struct Case
    {
        const char *name;
        std::function<void(CoreHarness &)> end;
        int exitCode;
    };
    const Case cases[] = {
        {"SIGTERM", [](CoreHarness &c) { c.terminate(); }, 0},
        {"connection closed", [](CoreHarness &c) { c.closeConnection(); }, 0},
        {"shutdown command", [](CoreHarness &c) { EXPECT_EQ(c.call("shutdown"), Json(true)); }, 0},
        {"crash command", [](CoreHarness &c) { c.send("crash"); }, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CoreHarness core;
        ASSERT_TRUE(core.launch());
        core.init();
        c.end(core);
        ASSERT_TRUE(core.waitExit());
        // Holds for all cases: a signal that killed the process would be reported as CrashExit, so
        // SIGTERM must be handled, and the crash command must leave through an exit code.
        EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(core.process().exitCode(), c.exitCode);
        // The socket's end is noticed by the event loop, possibly after the process is already
        // gone.
        EXPECT_TRUE(waitFor([&] { return core.connectionClosed(); }));
    }
}

TEST(DevCore, RefusesToStartWithoutExactlyTwoArguments)
{
    QProcess process;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvoCore"));
    // Covers none, one too few and one too many. The exit code 2 is distinct from the 1 given for
    // a socket that cannot be reached.
    for (const QStringList &arguments : {QStringList{}, QStringList{"a"}, QStringList{"a", "b", "c"}}) {
        process.start(path, arguments);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 2);
    }
}

TEST(DevCore, ExitsWhenTheSocketCannotBeReached)
{
    QProcess process;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvoCore"));
    // The argument count is right, but the directory does not exist, so the connection attempt
    // itself must fail. The core is started without the harness, which would provide a listening
    // socket.
    process.start(path, {QStringLiteral("/nonexistent/dir/core.sock"), QStringLiteral("secret")});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("IPC connection failed"));
}

} // namespace
