/*
 * Fixes the JSON form of the Clash configuration: its defaults, key order, strict and lenient
 * keys, error paths, equality, hash and text form. One default document serves both directions,
 * compared as text with what a default record writes and read back to that record. Tables of small
 * JSON inputs then test one key or section at a time, expecting either a condition on the record
 * or a JsonReadError. The resource URL map has its own tests, because it starts from defaults,
 * skips bad entries and keeps its order.
 */
#include "models/clash_config.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The expected form of a default record. A changed default, a new key or a moved key in the record
// must be repeated here, at the same position, or the comparison of dumped text fails.
const char *const kDefaultJson = R"({
  "mixed-port": 7892,
  "socks-port": 0,
  "port": 0,
  "redir-port": 0,
  "tproxy-port": 0,
  "mode": "rule",
  "allow-lan": false,
  "log-level": "error",
  "ipv6": true,
  "find-process-mode": "always",
  "keep-alive-interval": 30,
  "unified-delay": true,
  "tcp-concurrent": true,
  "tun": {
    "enable": false,
    "device": "Morvane",
    "auto-route": false,
    "stack": "mixed",
    "dns-hijack": ["any:53"],
    "route-address": []
  },
  "dns": {
    "enable": true,
    "listen": "127.0.0.1:1053",
    "prefer-h3": false,
    "use-hosts": true,
    "use-system-hosts": true,
    "respect-rules": false,
    "ipv6": true,
    "default-nameserver": ["223.5.5.5"],
    "enhanced-mode": "fake-ip",
    "fake-ip-range": "198.18.0.1/16",
    "fake-ip-filter": ["*.lan", "localhost.ptlogin2.qq.com"],
    "nameserver-policy": {
      "www.example.com": "114.114.114.114",
      "+.corp.example": "10.0.0.1",
      "geosite:cn": "https://doh.pub/dns-query"
    },
    "nameserver": ["https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"],
    "fallback": ["tls://8.8.4.4", "tls://1.1.1.1"],
    "proxy-server-nameserver": ["https://doh.pub/dns-query"],
    "direct-nameserver": [],
    "direct-nameserver-follow-policy": false,
    "fallback-filter": {
      "geoip": true,
      "geoip-code": "CN",
      "geosite": ["gfw"],
      "ipcidr": ["240.0.0.0/4"],
      "domain": ["+.google.com", "+.facebook.com", "+.youtube.com"]
    }
  },
  "geox-url": {
    "mmdb": "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb",
    "asn": "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/GeoLite2-ASN.mmdb",
    "geo-ip": "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat",
    "geo-site": "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat"
  },
  "geodata-loader": "memconservative",
  "geo-auto-update": false,
  "geo-update-interval": 24,
  "proxy-groups": [],
  "rule": [],
  "global-ua": null,
  "external-controller": "",
  "hosts": {}
})";

TEST(ClashConfig, DefaultRecordWritesEveryKeyInOrder)
{
    // Compared as dumped text so a key out of place fails as well as a wrong value.
    EXPECT_EQ(toJson(ClashConfig{}).dump(2), Json::parse(kDefaultJson).dump(2));
}

TEST(ClashConfig, EmptyObjectAndDefaultJsonBothReadAsTheDefaultRecord)
{
    // A missing key takes its default, so an empty object is already a complete configuration.
    EXPECT_EQ(fromJson<ClashConfig>(Json::object()), ClashConfig{});
    EXPECT_EQ(fromJson<ClashConfig>(Json::parse(kDefaultJson)), ClashConfig{});
}

TEST(ClashConfig, EditedRecordSurvivesARoundTrip)
{
    // The edits touch nested sections, enums, lists, maps and optionals, so a value lost in either
    // direction shows up as inequality.
    ClashConfig config;
    config.mixedPort = 7890;
    config.socksPort = 7891;
    config.mode = Mode::global;
    config.allowLan = true;
    config.logLevel = LogLevel::debug;
    config.findProcessMode = FindProcessMode::off;
    config.tun.enable = true;
    config.tun.stack = TunStack::gvisor;
    config.tun.routeAddress = {"10.0.0.0/8"};
    config.dns.listen = "0.0.0.0:53";
    config.dns.nameserverPolicy = {{"geosite:private", "system"}};
    config.dns.fallbackFilter.geoipCode = "US";
    // copyWithResource returns a new map and leaves its argument alone, so the result has to be
    // assigned back.
    config.geoXUrl =
        GeoResourceUrlMapExt::copyWithResource(config.geoXUrl, GeoResource::ASN, "https://a.example/asn");
    config.geodataLoader = GeodataLoader::standard;
    config.proxyGroups = {
        ProxyGroup{.id = 5, .name = "Auto", .type = GroupType::URLTest, .proxies = QList<QString>{"a"}}};
    config.rule = {"DOMAIN,example.com,DIRECT", "MATCH,Auto"};
    config.globalUa = "agent/1.0";
    config.externalController = ExternalControllerStatus::open;
    config.hosts = {{"router.example", "192.168.1.1"}, {"nas.example", "192.168.1.2"}};

    const Json written = toJson(config);
    // The open state is written as a fixed address; in the default document the closed state is an
    // empty text.
    EXPECT_EQ(written["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(written["geox-url"]["asn"], "https://a.example/asn");
    // The names are not in alphabetical order, so this fails if the map or the writer sorts them.
    EXPECT_EQ(written["hosts"].dump(), R"({"router.example":"192.168.1.1","nas.example":"192.168.1.2"})");

    // Going through dumped text tests what a stored file would hold, not just the JSON tree in
    // memory.
    const ClashConfig read = fromJson<ClashConfig>(Json::parse(written.dump()));
    EXPECT_EQ(read, config);
    EXPECT_EQ(qHash(read), qHash(config));
    // Guards against an equality or a hash that ignores the edited fields and would let the checks
    // above pass.
    EXPECT_NE(read, ClashConfig{});
    EXPECT_NE(qHash(read), qHash(ClashConfig{}));
}

// One input with its expected outcome, where the presence of a check decides whether the read
// should succeed.
struct ReadCase
{
    const char *json;
    // Empty when the read must fail.
    std::function<bool(const ClashConfig &)> holds;
};

TEST(ClashConfig, StrictWhereItMustLenientWhereItMay)
{
    // Enum words are matched exactly, so "Rule" fails, and numbers must not be text. Fractions are
    // cut towards zero: 7890.9 gives 7890 and -15.5 gives -15. A section that is an object with a
    // bad value inside falls back to its default, but a section that is no object at all fails the
    // read. List entries are kept untrimmed. An empty global-ua stays a present, empty value
    // instead of becoming absent.
    const ReadCase cases[] = {
        {R"({"mode": null, "global-ua": null, "hosts": null})",
         [](const ClashConfig &c) { return c == ClashConfig{}; }},
        {R"({"mode": "global"})", [](const ClashConfig &c) { return c.mode == Mode::global; }},
        {R"({"mode": "Rule"})", {}},
        {R"({"log-level": "ERROR"})", {}},
        {R"({"geodata-loader": "fast"})", {}},
        {R"({"mixed-port": "7890"})", {}},
        {R"({"mixed-port": 7890.9})", [](const ClashConfig &c) { return c.mixedPort == 7890; }},
        {R"({"keep-alive-interval": -15.5})",
         [](const ClashConfig &c) { return c.keepAliveInterval == -15; }},
        {R"({"allow-lan": "true"})", {}},
        {R"({"allow-lan": 1})", {}},
        // The one lenient key: an unknown word is off, only missing or null gives always.
        {R"({"find-process-mode": "strict"})",
         [](const ClashConfig &c) { return c.findProcessMode == FindProcessMode::off; }},
        {R"({"find-process-mode": "Always"})",
         [](const ClashConfig &c) { return c.findProcessMode == FindProcessMode::off; }},
        {R"({"find-process-mode": null})",
         [](const ClashConfig &c) { return c.findProcessMode == FindProcessMode::always; }},
        {R"({"find-process-mode": 1})", {}},
        // A bad section falls back to its default as a whole, not field by field.
        {R"({"tun": {"enable": true, "stack": "lwip"}})",
         [](const ClashConfig &c) { return c.tun == Tun{}; }},
        {R"({"tun": {"enable": true}})", [](const ClashConfig &c) { return c.tun.enable; }},
        {R"({"dns": {"listen": "0.0.0.0:53", "ipv6": "no"}})",
         [](const ClashConfig &c) { return c.dns == Dns{}; }},
        {R"({"tun": "on"})", {}},
        {R"({"dns": "1.1.1.1"})", {}},
        {R"({"dns": []})", {}},
        {R"({"geox-url": "https://a.example"})", {}},
        {R"({"external-controller": "127.0.0.1:9090"})",
         [](const ClashConfig &c) { return c.externalController == ExternalControllerStatus::open; }},
        {R"({"external-controller": "0.0.0.0:9090"})", {}},
        {R"({"rule": ["MATCH,DIRECT", 1]})", {}},
        {R"({"rule": " MATCH,DIRECT "})", {}},
        {R"({"rule": [" MATCH,DIRECT "]})",
         [](const ClashConfig &c) { return c.rule == QList<QString>{" MATCH,DIRECT "}; }},
        {R"({"hosts": {"a.example": 1}})", {}},
        {R"({"hosts": []})", {}},
        {R"({"proxy-groups": [{"name": "G"}]})", {}},
        {R"({"proxy-groups": {"name": "G", "type": "select"}})", {}},
        {R"({"global-ua": 5})", {}},
        {R"({"global-ua": ""})", [](const ClashConfig &c) { return c.globalUa == QString(); }},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(c.json);
        // A std::function initialized from empty braces converts to false, which marks a row whose
        // read must throw.
        if (c.holds)
            EXPECT_TRUE(c.holds(fromJson<ClashConfig>(json)));
        else
            EXPECT_THROW(fromJson<ClashConfig>(json), JsonReadError);
    }
}

TEST(ClashConfig, ReadErrorNamesTheKey)
{
    // Returns the path carried by the error, or a marker text if the read succeeds. Both returns
    // must have the same type, as the lambda's return type is deduced.
    const auto pathOf = [](const char *text) {
        try {
            fromJson<ClashConfig>(Json::parse(text));
        } catch (const JsonReadError &error) {
            return error.path();
        }
        return std::string("no error");
    };
    EXPECT_EQ(pathOf(R"({"dns": "x"})"), "dns");
    // The first group is complete, so the error points at index 1 and names the missing key, not
    // just the list.
    EXPECT_EQ(pathOf(R"({"proxy-groups": [{"name": "G", "type": "select"}, {"name": "H"}]})"),
              "proxy-groups[1].type");
    // The host name is appended as it is, so its own dots look the same as the separators of the
    // path.
    EXPECT_EQ(pathOf(R"({"hosts": {"a.example": false}})"), "hosts.a.example");
    EXPECT_THROW(fromJson<ClashConfig>(Json::array()), JsonReadError);
}

// Describes one edit to the default URL map. Without a changed resource the input must leave the
// defaults as they are, and the url is null and must not be used.
struct GeoCase
{
    const char *json;
    std::optional<GeoResource> changed;
    const char *url;
};

TEST(GeoXUrl, ReadingStartsFromTheDefaultsAndSkipsBadEntries)
{
    // Both "geoip" and "geo-ip" name the same resource, but "GeoIP" does not, as case matters.
    // Unknown names, empty texts, numbers and null are skipped without an error.
    const GeoCase cases[] = {
        {R"({"geoip": "https://a.example/ip.dat"})", GeoResource::GEOIP, "https://a.example/ip.dat"},
        {R"({"geo-site": "https://a.example/site.dat"})", GeoResource::GEOSITE, "https://a.example/site.dat"},
        {R"({"geo-site": ""})", std::nullopt, nullptr},
        {R"({"GeoIP": "https://a.example/ip.dat"})", std::nullopt, nullptr},
        {R"({"country": "https://a.example/c.mmdb"})", std::nullopt, nullptr},
        {R"({"mmdb": 5})", std::nullopt, nullptr},
        {R"({"mmdb": null})", std::nullopt, nullptr},
        {"{}", std::nullopt, nullptr},
        // A later entry for the same resource wins.
        {R"({"geo-ip": "https://a.example/1", "geoip": "https://a.example/2"})", GeoResource::GEOIP,
         "https://a.example/2"},
    };
    for (const GeoCase &c : cases) {
        SCOPED_TRACE(c.json);
        // The expectation is built by inserting into the defaults, so it also assumes that
        // replacing a value keeps the entry's position.
        GeoResourceUrlMap expected = defaultGeoXUrl();
        if (c.changed)
            expected.insert(*c.changed, QString::fromUtf8(c.url));
        const GeoResourceUrlMap read = geoXUrlFromJson(Json::parse(c.json));
        EXPECT_EQ(read.entries(), expected.entries()); // order included
    }
    // No argument means the defaults; a value that is not an object is an error, unlike a bad
    // entry inside one.
    EXPECT_EQ(geoXUrlFromJson(), defaultGeoXUrl());
    EXPECT_THROW(geoXUrlFromJson(Json("https://a.example")), JsonReadError);

    // Through the whole configuration, overriding one URL must leave the other three resources
    // present and in place.
    const ClashConfig config =
        fromJson<ClashConfig>(Json::parse(R"({"geox-url": {"asn": "https://a.example/asn"}})"));
    EXPECT_EQ(GeoResourceUrlMapExt::getByResource(config.geoXUrl, GeoResource::ASN), "https://a.example/asn");
    EXPECT_EQ(config.geoXUrl.keys(), (QList<GeoResource>{GeoResource::MMDB, GeoResource::ASN,
                                                         GeoResource::GEOIP, GeoResource::GEOSITE}));
}

TEST(GeoXUrl, MapOperationsKeepOrder)
{
    const GeoResourceUrlMap defaults = defaultGeoXUrl();
    EXPECT_EQ(GeoResourceUrlMapExt::raw(defaults).keys(),
              (QList<QString>{"mmdb", "asn", "geo-ip", "geo-site"}));

    const GeoResourceUrlMap changed =
        GeoResourceUrlMapExt::copyWithResource(defaults, GeoResource::GEOIP, "https://a.example/ip.dat");
    // The replaced entry stays third instead of moving to the end, and the source map keeps its
    // old URL.
    EXPECT_EQ(changed.keys()[2], GeoResource::GEOIP);
    EXPECT_EQ(GeoResourceUrlMapExt::getByResource(changed, GeoResource::GEOIP), "https://a.example/ip.dat");
    EXPECT_NE(GeoResourceUrlMapExt::getByResource(defaults, GeoResource::GEOIP), "https://a.example/ip.dat");

    GeoResourceUrlMap partial{{GeoResource::GEOSITE, "s"}};
    // A resource missing from the map gives no value; the lookup does not fall back to the default
    // URL.
    EXPECT_EQ(GeoResourceUrlMapExt::getByResource(partial, GeoResource::MMDB), std::nullopt);
    partial = GeoResourceUrlMapExt::copyWithResource(partial, GeoResource::MMDB, "m");
    // A resource that was not there is appended, so MMDB follows GEOSITE here although it comes
    // first in the defaults.
    EXPECT_EQ(partial.keys(), (QList<GeoResource>{GeoResource::GEOSITE, GeoResource::MMDB}));
    EXPECT_EQ(GeoResourceUrlMapExt::raw(partial).keys(), (QList<QString>{"geo-site", "mmdb"}));
}

TEST(ClashConfig, MapsCompareByContentListsByOrder)
{
    ClashConfig a;
    a.hosts = {{"a.example", "10.0.0.1"}, {"b.example", "10.0.0.2"}};
    ClashConfig b;
    b.hosts = {{"b.example", "10.0.0.2"}, {"a.example", "10.0.0.1"}};
    // The insertion order differs but the pairs are the same, so the hash must not depend on order
    // either.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Inserting an existing key replaces its value, so both maps now hold the same keys and differ
    // in one value.
    b.hosts.insert("a.example", "10.0.0.9");
    EXPECT_NE(a, b);
    // Restores the value first, so the extra host added next is the only difference left.
    b.hosts.insert("a.example", "10.0.0.1");
    b.hosts.insert("c.example", "10.0.0.3");
    EXPECT_NE(a, b);

    ClashConfig reversedGeo;
    // The default record already holds all four resources, and inserting them again would keep
    // their old positions, so the map is emptied before it is filled in reverse.
    reversedGeo.geoXUrl = GeoResourceUrlMap{};
    for (auto it = a.geoXUrl.entries().crbegin(); it != a.geoXUrl.entries().crend(); ++it)
        reversedGeo.geoXUrl.insert(it->first, it->second);
    // The hosts are copied so that only the order of the resource URLs can tell the two records
    // apart.
    reversedGeo.hosts = a.hosts;
    EXPECT_EQ(reversedGeo, a);
    EXPECT_EQ(qHash(reversedGeo), qHash(a));

    ClashConfig rulesA;
    rulesA.rule = {"MATCH,DIRECT", "DOMAIN,a.example,REJECT"};
    ClashConfig rulesB;
    rulesB.rule = {"DOMAIN,a.example,REJECT", "MATCH,DIRECT"};
    // Rules are tried from top to bottom, so the same rules in another order make a different
    // configuration.
    EXPECT_NE(rulesA, rulesB);
}

TEST(ClashConfig, CopyEditsLeaveTheOriginal)
{
    ClashConfig original;
    original.globalUa = "agent/1.0";
    ClashConfig copy = original;
    EXPECT_EQ(copy, original);
    // Clears an optional and changes a value two levels down, so that sharing at either depth
    // would show in the original.
    copy.globalUa.reset();
    copy.dns.fallbackFilter.geoip = false;
    EXPECT_EQ(original.globalUa, "agent/1.0");
    EXPECT_TRUE(original.dns.fallbackFilter.geoip);
    EXPECT_EQ(toJson(copy)["global-ua"], nullptr);
}

TEST(ClashConfig, TextFormListsFieldsInOrder)
{
    // The start, a middle part and the end are matched separately. Enums print with their type
    // name, as in Mode.rule, an absent value prints as null, and an empty map as {}.
    const QString text = textForm(ClashConfig{});
    EXPECT_TRUE(
        text.startsWith("ClashConfig(mixedPort: 7892, socksPort: 0, port: 0, redirPort: 0, tproxyPort: 0, "
                        "mode: Mode.rule, allowLan: false, logLevel: LogLevel.error,"))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(", tun: Tun(enable: false, device: Morvane, autoRoute: false, stack: TunStack.mixed, "
                      "dnsHijack: [any:53], routeAddress: []), dns: Dns(enable: true,"));
    EXPECT_TRUE(
        text.endsWith(", rule: [], globalUa: null, externalController: ExternalControllerStatus.close, "
                      "hosts: {})"));
}

} // namespace
