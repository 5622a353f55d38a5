/*
 * Fixes the behaviour of the tunnel and resolver settings: their defaults, their JSON form, and
 * the difference between strict and safe reading. The strict readers throw on a wrong value, while
 * the safe ones return the complete default record for the same input. Further tests cover the
 * adjustment made to a stored Tun before use and the rule that the policy map compares by content
 * while lists compare by order.
 */
#include "models/clash_config_dns.h"

#include <gtest/gtest.h>

namespace {

TEST(TunDns, EmptyObjectsReadAsTheDefaults)
{
    EXPECT_EQ(fromJson<Tun>(Json::object()), Tun{});
    EXPECT_EQ(fromJson<Dns>(Json::object()), Dns{});
    EXPECT_EQ(fromJson<FallbackFilter>(Json::object()), FallbackFilter{});

    const Tun tun;
    EXPECT_FALSE(tun.enable);
    EXPECT_EQ(tun.device, "Morvane");
    EXPECT_EQ(tun.stack, TunStack::mixed);
    EXPECT_EQ(tun.dnsHijack, QList<QString>{"any:53"});

    const Dns dns;
    // Loopback only, so the resolver is not open to the LAN when allow-lan is off.
    EXPECT_EQ(dns.listen, "127.0.0.1:1053");
    // The policy keeps insertion order, so its keys are compared as a list and not as a set.
    EXPECT_EQ(dns.nameserverPolicy.keys(),
              (QList<QString>{"www.example.com", "+.corp.example", "geosite:cn"}));
    EXPECT_EQ(dns.nameserverPolicy.value("+.corp.example"), "10.0.0.1");
    // Two defaults are tied to the first default nameserver; changing that server alone in one
    // place breaks these checks.
    EXPECT_EQ(dns.nameserverPolicy.value("geosite:cn"), dns.nameserver.first());
    EXPECT_EQ(dns.proxyServerNameserver, QList<QString>{dns.nameserver.first()});
}

TEST(TunDns, EmptyListsAndMapsAreKeptNotDefaulted)
{
    // An empty list is a deliberate value and stays empty. Null means not set and gives the
    // default "any:53".
    const Tun tun = fromJson<Tun>(Json::parse(R"({"dns-hijack": []})"));
    EXPECT_TRUE(tun.dnsHijack.isEmpty());
    EXPECT_EQ(fromJson<Tun>(Json::parse(R"({"dns-hijack": null})")).dnsHijack, QList<QString>{"any:53"});

    const Dns dns = fromJson<Dns>(Json::parse(R"({"nameserver-policy": {}, "fallback": []})"));
    EXPECT_TRUE(dns.nameserverPolicy.isEmpty());
    EXPECT_TRUE(dns.fallback.isEmpty());
    // A key that is absent from the JSON still gets its default while its neighbours are read as
    // empty.
    EXPECT_EQ(dns.nameserver, Dns{}.nameserver);
}

TEST(TunDns, EditedSectionsSurviveARoundTripWithKeysInOrder)
{
    Tun tun;
    tun.enable = true;
    tun.stack = TunStack::system;
    tun.routeAddress = {"0.0.0.0/1", "128.0.0.0/1"};
    const Json tunJson = toJson(tun);
    EXPECT_EQ(tunJson.dump(), R"({"enable":true,"device":"Morvane","auto-route":false,"stack":"system",)"
                              R"("dns-hijack":["any:53"],"route-address":["0.0.0.0/1","128.0.0.0/1"]})");
    EXPECT_EQ(fromJson<Tun>(tunJson), tun);

    Dns dns;
    dns.enhancedMode = DnsMode::redirHost;
    dns.nameserverPolicy = {{"geosite:private", "system"}, {"+.lan.example", "192.168.1.1"}};
    dns.directNameserver = {"system"};
    dns.directNameserverFollowPolicy = true;
    dns.fallbackFilter.domain = {};
    const Json dnsJson = toJson(dns);
    EXPECT_EQ(dnsJson["enhanced-mode"], "redir-host");
    EXPECT_EQ(dnsJson["nameserver-policy"].dump(),
              R"({"geosite:private":"system","+.lan.example":"192.168.1.1"})");
    // Goes through text, not just through the Json value, so that dumping and parsing are covered
    // too.
    const Dns read = fromJson<Dns>(Json::parse(dnsJson.dump()));
    EXPECT_EQ(read, dns);
    // Record equality ignores the order of the policy entries, so the order needs a check of its
    // own.
    EXPECT_EQ(read.nameserverPolicy.keys(), dns.nameserverPolicy.keys());
    EXPECT_EQ(qHash(read), qHash(dns));
}

TEST(TunDns, StrictReadersFailAndSafeReadersFallBackAsAWhole)
{
    // A flag set to true means that this reader must reject the input; false makes no claim about
    // it.
    struct Case
    {
        const char *json;
        bool tunFails;
        bool dnsFails;
    };
    const Case cases[] = {
        {R"({"stack": "lwip", "enable": true})", true, false},
        {R"({"stack": "Mixed"})", true, false},
        {R"({"enable": "true"})", true, true},
        {R"({"dns-hijack": "any:53"})", true, false},
        {R"({"route-address": [1]})", true, false},
        {R"({"enhanced-mode": "fakeip", "ipv6": false})", false, true},
        {R"({"enhanced-mode": "Fake-IP"})", false, true},
        {R"({"fallback-filter": {"geoip": "true"}})", false, true},
        {R"({"fallback-filter": "geoip"})", false, true},
        {R"({"nameserver-policy": {"geosite:cn": 53}})", false, true},
        {R"({"nameserver-policy": ["a"]})", false, true},
        {R"({"listen": 1053})", false, true},
        {"[]", true, true},
        {"5", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(c.json);
        if (c.tunFails) {
            EXPECT_THROW(fromJson<Tun>(json), JsonReadError);
            // One bad value discards the good ones as well: for {"stack": "lwip", "enable": true}
            // the result has enable false again, as in a default Tun.
            EXPECT_EQ(Tun::safeFormJson(json), Tun{});
        }
        if (c.dnsFails) {
            EXPECT_THROW(fromJson<Dns>(json), JsonReadError);
            EXPECT_EQ(Dns::safeDnsFromJson(json), Dns{});
        }
    }
    // Called without an argument the safe reader also gives the defaults.
    EXPECT_EQ(Tun::safeFormJson(), Tun{});
    EXPECT_TRUE(Tun::safeFormJson(Json::parse(R"({"enable": true})")).enable);
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"enhanced-mode": "fake-ip", "ipv6": false})")).ipv6,
              false);
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"enhanced-mode": "hosts"})")).enhancedMode,
              DnsMode::hosts);
}

TEST(TunDns, RealTunAlwaysRoutesByItself)
{
    Tun stored;
    stored.enable = true;
    stored.device = "utun9";
    stored.stack = TunStack::gvisor;
    stored.dnsHijack = {"tcp://any:53"};
    stored.routeAddress = {"10.0.0.0/8", "172.16.0.0/12"};
    for (const RouteMode mode : enumValues<RouteMode>()) {
        SCOPED_TRACE(textForm(mode).toStdString());
        Tun expected = stored;
        expected.autoRoute = true;
        expected.routeAddress.clear();
        EXPECT_EQ(TunExt::getRealTun(stored, mode), expected);
    }
}

TEST(TunDns, PolicyComparesByContentListsByOrder)
{
    Dns a;
    a.nameserverPolicy = {{"x.example", "1.1.1.1"}, {"y.example", "8.8.8.8"}};
    Dns b;
    b.nameserverPolicy = {{"y.example", "8.8.8.8"}, {"x.example", "1.1.1.1"}};
    EXPECT_EQ(a, b);
    // Equal records must have equal hashes, so the hash may not depend on the order in which
    // policy entries were inserted.
    EXPECT_EQ(qHash(a), qHash(b));

    b.nameserverPolicy.remove("x.example");
    EXPECT_NE(a, b);

    Dns c;
    // The same two servers in swapped order make a different record.
    c.nameserver = {Dns{}.nameserver[1], Dns{}.nameserver[0]};
    EXPECT_NE(c, Dns{});
}

} // namespace
