/*
 * Loads profiles from YAML text and checks what they accept, report and decide, without opening a
 * connection. Most tests start from the same configuration but load their own Profile, so
 * selections and health results changed in one do not reach another. Names are resolved through
 * groups and dialer proxies into a Route, and a Decision adds the rule that led there. An invalid
 * configuration throws at load, whereas a route that cannot be used comes back as refused with a
 * reason.
 */
#include "profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devcore;

namespace {

// ProfileError passes through to the caller. The base directory matters only for provider files
// with relative paths, so most tests leave it empty.
Profile loadYaml(const std::string &yaml, const QString &baseDir = QString())
{
    return Profile::load(parseYaml(yaml), baseDir);
}

// Several entries are shaped for particular checks: the port of sk is quoted text, secure has a
// supported type but asks for tls, and Hidden starts with a member that cannot be dialled. Names,
// their order and the eight rules are repeated in the expectations below, so an edit here has to
// be carried over to them.
const char *kConfig = R"(
mixed-port: 7899
mode: Rule
log-level: warning
proxies:
  - {name: up, type: http, server: 127.0.0.1, port: 3128, username: u, password: p}
  - {name: sk, type: socks5, server: 127.0.0.1, port: "1080"}
  - {name: vm, type: vmess, server: example.com, port: 443, uuid: x}
  - {name: secure, type: http, server: example.com, port: 443, tls: true}
proxy-groups:
  - {name: Proxy, type: select, proxies: [Auto, up, DIRECT, vm]}
  - {name: Auto, type: url-test, proxies: [up, sk], url: "http://t.test/", tolerance: 50}
  - {name: Spread, type: load-balance, proxies: [up, sk]}
  - {name: Chain, type: relay, proxies: [up, sk]}
  - {name: Hidden, type: fallback, proxies: [vm, sk], hidden: true, icon: "i.png"}
rules:
  - DOMAIN,exact.test,up
  - DOMAIN-SUFFIX,suffix.test,sk
  - DOMAIN-KEYWORD,keyword,REJECT
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR6,2001:db8::/32,vm
  - DST-PORT,8000-8999/22,Chain
  - GEOIP,CN,DIRECT
  - MATCH,Proxy
)";

// Each text holds one mistake, and the message has to name it, since a refusal for another reason
// would hide a missing check.
TEST(Profile, RefusesConfigurationsTheCoreCannotRun)
{
    struct Case
    {
        const char *yaml;
        const char *reason;
    };
    // The mistakes run from the document itself through proxies and groups to rules. 70000 is
    // above the highest port, 65535, and port 0 is refused for a proxy. In the loop case A
    // contains B and B contains A, so neither could ever be resolved to a proxy.
    const Case cases[] = {
        {"", "empty"},
        {"- a\n- b\n", "mapping"},
        {"mixed-port: 70000\n", "mixed-port"},
        {"mode: sideways\n", "mode"},
        {"proxies: {a: 1}\n", "must be a list"},
        {"proxies: [{type: http, server: h, port: 1}]\n", "missing \"name\""},
        {"proxies: [{name: a, type: teleport}]\n", "unsupported proxy type: teleport"},
        {"proxies: [{name: a, type: http, server: h, port: 0}]\n", "port"},
        {"proxies: [{name: a, type: http, port: 80}]\n", "server"},
        {"proxies: [{name: a, type: ss}, {name: a, type: ss}]\n", "duplicate name a"},
        {"proxies: [{name: DIRECT, type: ss}]\n", "reserved"},
        {"proxy-groups: [{name: G, type: select, proxies: [nowhere]}]\n", "proxy nowhere not found"},
        {"proxy-groups: [{name: G, type: round-robin, proxies: [DIRECT]}]\n", "unsupported group type"},
        {"proxy-groups: [{name: G, type: select}]\n", "\"use\" or \"proxies\" missing"},
        {"proxy-groups: [{name: A, type: select, proxies: [B]}, {name: B, type: select, proxies: [A]}]\n",
         "loop"},
        {"proxy-groups: [{name: G, type: select, use: [nope]}]\n", "provider nope not found"},
        {"rules: [MATCH]\n", "missing target"},
        {"rules: [\"DOMAIN,a.test\"]\n", "TYPE,PAYLOAD,TARGET"},
        {"rules: [\"DOMAIN,a.test,Elsewhere\"]\n", "proxy Elsewhere not found"},
        {"rules: [42]\n", "must be a text"},
    };
    for (const auto &c : cases) {
        // The failure line is reached only when loading did not throw. An exception of another
        // type is not caught here and fails the test as well.
        try {
            loadYaml(c.yaml);
            ADD_FAILURE() << "accepted: " << c.yaml;
        } catch (const ProfileError &error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.yaml << " -> " << error.what();
        }
    }
}

TEST(Profile, ReadsSettingsAndAcceptsRulesItCannotEvaluate)
{
    const Profile p = loadYaml(kConfig);
    EXPECT_EQ(p.mixedPort, 7899);
    EXPECT_EQ(p.mode, Mode::rule);
    EXPECT_EQ(p.logLevel, LogLevel::warning);
    // The port is written as "1080" in quotes, so numeric text must be read as a number.
    EXPECT_EQ(p.findNode("sk")->port, 1080);
    // The GEOIP rule is counted too: a rule that cannot be evaluated is kept instead of making the
    // load fail.
    EXPECT_EQ(p.rules().size(), 8u);
    // An empty mapping is a valid configuration and gets the defaults, unlike the empty text,
    // which is refused.
    EXPECT_EQ(loadYaml("{}").mixedPort, Profile::kDefaultMixedPort);
}

TEST(Profile, ReportsProxiesAndGroupsAsGetProxiesAnswers)
{
    const Json report = loadYaml(kConfig).proxiesReport();
    // The order is part of the contract: built-ins, proxies as configured, GLOBAL, then groups as
    // configured.
    const Json expectedAll = {"DIRECT", "REJECT", "up",   "sk",     "vm",    "secure",
                              "GLOBAL", "Proxy",  "Auto", "Spread", "Chain", "Hidden"};
    EXPECT_EQ(report["all"], expectedAll);

    const Json &proxies = report["proxies"];
    EXPECT_EQ(proxies["DIRECT"]["type"], "Direct");
    EXPECT_EQ(proxies["sk"]["type"], "Socks5");
    EXPECT_EQ(proxies["vm"]["type"], "Vmess");
    // Only groups have a current member, so a single proxy must not carry the key.
    EXPECT_FALSE(proxies["up"].contains("now"));

    const Json &proxy = proxies["Proxy"];
    EXPECT_EQ(proxy["type"], "Selector");
    EXPECT_EQ(proxy["all"], Json({"Auto", "up", "DIRECT", "vm"}));
    // Nothing has been selected yet, so the group stands on its first member.
    EXPECT_EQ(proxy["now"], "Auto");
    EXPECT_EQ(proxy["hidden"], false);
    // hidden and icon are present with defaults when the configuration omits them, whereas testUrl
    // is left out for this group, which has no url.
    EXPECT_EQ(proxy["icon"], "");
    EXPECT_FALSE(proxy.contains("testUrl"));

    EXPECT_EQ(proxies["Auto"]["type"], "URLTest");
    EXPECT_EQ(proxies["Auto"]["testUrl"], "http://t.test/");
    EXPECT_EQ(proxies["Spread"]["type"], "LoadBalance");
    EXPECT_EQ(proxies["Chain"]["type"], "Relay");
    EXPECT_EQ(proxies["Hidden"]["type"], "Fallback");
    EXPECT_EQ(proxies["Hidden"]["hidden"], true);
    EXPECT_EQ(proxies["Hidden"]["icon"], "i.png");

    // The core's own global group lists every group, then every proxy, then the built-ins.
    const Json expectedGlobal = {"Proxy", "Auto", "Spread", "Chain",  "Hidden", "up",
                                 "sk",    "vm",   "secure", "DIRECT", "REJECT"};
    EXPECT_EQ(proxies["GLOBAL"]["all"], expectedGlobal);
    EXPECT_EQ(proxies["GLOBAL"]["type"], "Selector");

    // A configuration that defines GLOBAL itself keeps it where it stands.
    const Json own = loadYaml("proxy-groups: [{name: A, type: select, proxies: [DIRECT]},"
                              " {name: GLOBAL, type: select, proxies: [A]}]\nrules: [\"MATCH,GLOBAL\"]\n")
                         .proxiesReport();
    EXPECT_EQ(own["all"], Json({"DIRECT", "REJECT", "A", "GLOBAL"}));
}

// select returns an error text, and an empty one means the choice was taken.
TEST(Profile, SelectionsFollowTheGroupKind)
{
    Profile p = loadYaml(kConfig);
    struct Case
    {
        const char *group;
        const char *proxy;
        bool accepted;
    };
    // sk is a real proxy but not a member of Proxy, so it is refused, and the earlier choice of up
    // must survive that. Spread and Chain refuse even their own member up, because load balancing
    // and relaying leave nothing to choose. Auto accepts a choice as a pin, and the built-in
    // GLOBAL can be switched although it is not in the configuration.
    const Case cases[] = {
        {"Proxy", "up", true},   {"Proxy", "sk", false}, {"Nope", "up", false},  {"Auto", "sk", true},
        {"Spread", "up", false}, {"Chain", "up", false}, {"GLOBAL", "vm", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(p.select(c.group, c.proxy).empty(), c.accepted) << c.group << " <- " << c.proxy;
    EXPECT_EQ(p.currentMember(*p.findGroup("Proxy")), "up");
    EXPECT_EQ(p.currentMember(*p.findGroup("Auto")), "sk"); // a pin outranks health checks
    EXPECT_EQ(p.currentMember(*p.findGroup("GLOBAL")), "vm");
}

// Follows each group's current member until a proxy or built-in is reached; whatever cannot be
// used ends as refused, not as an exception.
TEST(Profile, ResolvesNestedGroupsDownToTheWayOut)
{
    Profile p = loadYaml(kConfig);
    const Route viaAuto = p.resolve("Proxy");
    EXPECT_EQ(viaAuto.kind, Route::Kind::upstream);
    // The chain is listed from the proxy outwards: Proxy stands on Auto, and Auto, without health
    // results yet, on its first member up.
    EXPECT_EQ(viaAuto.chain, (std::vector<std::string>{"up", "Auto", "Proxy"}));
    EXPECT_EQ(viaAuto.node.username, "u");

    struct Case
    {
        const char *name;
        Route::Kind kind;
        // An empty part is found in any string, so rows without a reason check only the kind.
        const char *reasonPart;
    };
    // vm is refused for its type, secure for tls although plain http is supported, and Chain
    // because relay groups are not carried out. An unknown name is handled the same way, so
    // callers need no separate check.
    const Case cases[] = {
        {"DIRECT", Route::Kind::direct, ""},
        {"REJECT", Route::Kind::reject, ""},
        {"sk", Route::Kind::upstream, ""},
        {"vm", Route::Kind::refused, "type vmess is not supported"},
        {"secure", Route::Kind::refused, "with tls"},
        {"Chain", Route::Kind::refused, "relay group"},
        {"missing", Route::Kind::refused, "not found"},
    };
    for (const auto &c : cases) {
        const Route r = p.resolve(c.name);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << r.reason;
    }
    // Load balancing keeps one destination on one member.
    EXPECT_EQ(p.resolve("Spread", "a.test").chain, p.resolve("Spread", "a.test").chain);
}

// hops holds what has to be dialled, in dialling order, while node remains the proxy that was
// asked for.
TEST(Profile, AChainedNodeIsDialledThroughTheWayOutOfItsDialer)
{
    // A dialer may be a proxy, a group or a built-in. The loop entry names itself and still loads,
    // unlike a loop between groups; it is found when the route is resolved.
    Profile p = loadYaml(R"(
proxies:
  - {name: first, type: http, server: 10.0.0.1, port: 3128}
  - {name: second, type: socks5, server: 10.0.0.2, port: 1080, dialer-proxy: first}
  - {name: third, type: http, server: 10.0.0.3, port: 8080, dialer-proxy: Pick}
  - {name: viaDirect, type: socks5, server: 10.0.0.4, port: 1080, dialer-proxy: DIRECT}
  - {name: viaReject, type: socks5, server: 10.0.0.5, port: 1080, dialer-proxy: REJECT}
  - {name: viaMissing, type: socks5, server: 10.0.0.6, port: 1080, dialer-proxy: nowhere}
  - {name: loop, type: socks5, server: 10.0.0.7, port: 1080, dialer-proxy: loop}
proxy-groups:
  - {name: Pick, type: select, proxies: [second, first]}
)");
    // Reduces the hops to their names so that a whole path can be compared at once.
    const auto hopNames = [](const Route &route) {
        std::vector<std::string> names;
        for (const ProxyNode &hop : route.hops)
            names.push_back(hop.name);
        return names;
    };
    struct Case
    {
        const char *name;
        Route::Kind kind;
        std::vector<std::string> hops; // outermost first
        const char *reasonPart;
    };
    // For third, the dialer Pick stands on its first member second, whose own dialer is first,
    // which gives first, second, third. DIRECT as a dialer adds no hop, so viaDirect is dialled
    // alone. REJECT as a dialer makes the proxy unusable, and the reason names both.
    const Case cases[] = {
        {"first", Route::Kind::upstream, {"first"}, ""},
        {"second", Route::Kind::upstream, {"first", "second"}, ""},
        // A dialer that is a group follows its selection, itself chained.
        {"third", Route::Kind::upstream, {"first", "second", "third"}, ""},
        {"viaDirect", Route::Kind::upstream, {"viaDirect"}, ""},
        {"viaReject", Route::Kind::refused, {}, "dialer proxy REJECT of viaReject: rejects"},
        {"viaMissing", Route::Kind::refused, {}, "not found"},
        {"loop", Route::Kind::refused, {}, "loop"},
    };
    for (const Case &c : cases) {
        const Route route = p.resolve(c.name);
        EXPECT_EQ(route.kind, c.kind) << c.name;
        // A refused route has no path to compare, so hops and node are checked for usable routes
        // only.
        if (c.kind == Route::Kind::upstream) {
            EXPECT_EQ(hopNames(route), c.hops) << c.name;
            EXPECT_EQ(route.node.name, c.name);
        }
        EXPECT_NE(route.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << route.reason;
    }
}

// Rules are tried from top to bottom and the first match wins; the decision reports that rule with
// its payload as configured.
TEST(Profile, DecidesByModeAndRules)
{
    Profile p = loadYaml(kConfig);
    struct Case
    {
        Destination destination;
        const char *firstHop; // chain front; empty for a refused route without one
        const char *rule;
        const char *payload;
    };
    // Host names match without regard to case, but suffix.test must begin at a dot or be the whole
    // name, so notsuffix.test falls through. In 8000-8999/22 the slash separates alternatives:
    // 8123 lies in the range and 22 is the single port. IP-CIDR6 is reported as IPCIDR as well.
    // MATCH leads to Proxy, then Auto, then up, which is why those rows expect up. vm and Chain
    // are refused routes but still name themselves in the chain.
    const Case cases[] = {
        {{"exact.test", 80}, "up", "Domain", "exact.test"},
        {{"sub.exact.test", 80}, "up", "Match", ""}, // DOMAIN is exact; falls through to MATCH
        {{"SUFFIX.TEST", 80}, "sk", "DomainSuffix", "suffix.test"},
        {{"a.suffix.test", 80}, "sk", "DomainSuffix", "suffix.test"},
        {{"notsuffix.test", 80}, "up", "Match", ""},
        {{"has-keyword.test", 80}, "REJECT", "DomainKeyword", "keyword"},
        {{"10.1.2.3", 80}, "DIRECT", "IPCIDR", "10.0.0.0/8"},
        {{"2001:db8::5", 443}, "vm", "IPCIDR", "2001:db8::/32"},
        {{"ports.test", 8123}, "Chain", "DstPort", "8000-8999/22"},
        {{"ports.test", 22}, "Chain", "DstPort", "8000-8999/22"},
        {{"other.test", 443}, "up", "Match", ""},
    };
    for (const auto &c : cases) {
        const Decision d = p.decide(c.destination);
        SCOPED_TRACE(c.destination.host + ":" + std::to_string(c.destination.port));
        // Must stop the test here, since front() on an empty chain is undefined.
        ASSERT_FALSE(d.route.chain.empty());
        EXPECT_EQ(d.route.chain.front(), c.firstHop);
        EXPECT_EQ(d.rule, c.rule);
        EXPECT_EQ(d.rulePayload, c.payload);
    }

    // The same destination matched a DOMAIN rule above and went to up; in direct mode the rules
    // are not consulted.
    p.mode = Mode::direct;
    EXPECT_EQ(p.decide({"exact.test", 80}).route.kind, Route::Kind::direct);
    p.mode = Mode::global;
    // Global mode sends traffic to whatever GLOBAL stands on, so a member is chosen first to make
    // the result distinct.
    ASSERT_TRUE(p.select("GLOBAL", "sk").empty());
    EXPECT_EQ(p.decide({"exact.test", 80}).route.chain, (std::vector<std::string>{"sk", "GLOBAL"}));

    // No rule at all: straight out.
    EXPECT_EQ(loadYaml("proxies: []\n").decide({"a.test", 80}).route.kind, Route::Kind::direct);
}

// The steps build on each other, because whether Auto moves depends on the member it stands on.
TEST(Profile, HealthChecksPickTheFastestMemberOrTheFirstAliveOne)
{
    Profile p = loadYaml(kConfig);
    p.applyHealthCheck("Auto", {{"up", 200}, {"sk", 90}});
    EXPECT_EQ(p.currentMember(*p.findGroup("Auto")), "sk");
    // up leads by 100 - 60 = 40, less than the tolerance, so sk is kept and small variations do
    // not make the group jump back and forth.
    p.applyHealthCheck("Auto", {{"up", 60}, {"sk", 100}}); // faster, but within the tolerance of 50
    EXPECT_EQ(p.currentMember(*p.findGroup("Auto")), "sk");
    // Now the lead is 100 - 20 = 80, more than 50, so the group moves to up.
    p.applyHealthCheck("Auto", {{"up", 20}, {"sk", 100}});
    EXPECT_EQ(p.currentMember(*p.findGroup("Auto")), "up");
    p.applyHealthCheck("Auto", {{"up", -1}, {"sk", -1}}); // nothing alive: stay
    EXPECT_EQ(p.currentMember(*p.findGroup("Auto")), "up");

    // A fallback group goes by list order: vm comes first but failed with -1, so sk is next.
    p.applyHealthCheck("Hidden", {{"vm", -1}, {"sk", 300}});
    EXPECT_EQ(p.currentMember(*p.findGroup("Hidden")), "sk");
}

TEST(Profile, TakesProxiesFromProviders)
{
    QTemporaryDir dir;
    // The configuration names providers/a.yaml relative to the base directory, so the folder has
    // to exist before the file can be opened for writing.
    QDir(dir.path()).mkpath(QStringLiteral("providers"));
    QFile file(QDir(dir.path()).filePath(QStringLiteral("providers/a.yaml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("proxies:\n  - {name: HK 1, type: ss, server: h, port: 1}\n  - {name: US 1, type: ss, server: "
               "h, port: 1}\n");
    // Closing writes out buffered data; loading before that could read an incomplete file.
    file.close();

    // Two filters work in turn: the provider's lets both HK 1 and US 1 in, then the group's ^HK
    // leaves only HK 1. The file of remote does not exist, which must give an empty provider and
    // not a failed load.
    const Profile p = loadYaml(R"(
proxy-providers:
  fromFile: {type: file, path: providers/a.yaml, filter: "HK|US"}
  inline: {type: inline, payload: [{name: JP 1, type: http, server: h, port: 8080}]}
  remote: {type: http, url: "http://p.test/list", path: providers/missing.yaml}
proxy-groups:
  - {name: HK, type: select, use: [fromFile], filter: "^HK"}
  - {name: All, type: select, include-all: true}
  - {name: Empty, type: select, use: [remote]}
)",
                               dir.path());
    EXPECT_EQ(p.findGroup("HK")->members, (std::vector<std::string>{"HK 1"}));
    // include-all gathers the proxies of the providers in the order they are configured; remote
    // has none to add.
    EXPECT_EQ(p.findGroup("All")->members, (std::vector<std::string>{"HK 1", "US 1", "JP 1"}));
    EXPECT_EQ(p.findGroup("Empty")->members, (std::vector<std::string>{"COMPATIBLE"}));
    EXPECT_EQ(p.resolve("Empty").kind, Route::Kind::reject);
    ASSERT_EQ(p.providers().size(), 3u);
    EXPECT_EQ(p.providers()[0].vehicleType, "File");
    EXPECT_EQ(p.providers()[0].proxyNames.size(), 2u);
    EXPECT_EQ(p.providers()[1].vehicleType, "Inline");
    EXPECT_EQ(p.providers()[2].proxyNames.size(), 0u);
    EXPECT_TRUE(p.proxiesReport()["proxies"].contains("COMPATIBLE"));
}

} // namespace
