#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/clash_config_map.h"

#include <QList>
#include <QString>

// The TUN and DNS sections of the core patch configuration, in the core's own key names.
//
// Each reader fails on a value of the wrong kind; ClashConfig reads the sections only through the
// forgiving Tun::safeFormJson and Dns::safeDnsFromJson, which give the default section as a whole
// instead, so one broken setting cannot lose the rest of the user's settings.

// Default texts of the sections: public resolvers and sample names under the reserved "example" domain.
namespace ClashDefaults {
inline constexpr QLatin1String tunDevice{"Morvane"};
inline constexpr QLatin1String geoipCode{"CN"};
inline constexpr QLatin1String fakeIpRange{"198.18.0.1/16"};
// Bound to loopback: a resolver on every interface would answer the LAN even with allow-lan off.
inline constexpr QLatin1String dnsListen{"127.0.0.1:1053"};
inline constexpr QLatin1String defaultNameserver{"223.5.5.5"};
inline constexpr QLatin1String nameserverPrimary{"https://doh.pub/dns-query"};
inline constexpr QLatin1String nameserverSecondary{"https://dns.alidns.com/dns-query"};
inline constexpr QLatin1String fallbackPrimary{"tls://8.8.4.4"};
inline constexpr QLatin1String fallbackSecondary{"tls://1.1.1.1"};
inline constexpr QLatin1String fakeIpFilterDomain{"localhost.ptlogin2.qq.com"};
inline constexpr QLatin1String samplePolicyDomain{"www.example.com"};
inline constexpr QLatin1String samplePolicyResolver{"114.114.114.114"};
inline constexpr QLatin1String sampleInternalDomain{"+.corp.example"};
inline constexpr QLatin1String sampleInternalResolver{"10.0.0.1"};
} // namespace ClashDefaults

// The list members below keep braced initialisers on purpose. GCC 12 destroys a braced temporary of an
// aggregate with member initialisers twice when it is made inside a co_await expression
// (`co_await save(Config{})`); with a braced list among the initialisers it refuses to compile instead,
// reporting "array used as initializer" at the end of the coroutine. So that misuse stays a compile
// error: bind the record to a local (or write `Config()`) before the co_await.

// When the core asks the fallback resolvers instead of the main ones.
struct FallbackFilter
{
    bool geoip = true;
    QString geoipCode = ClashDefaults::geoipCode;
    QList<QString> geosite{QStringLiteral("gfw")};
    QList<QString> ipcidr{QStringLiteral("240.0.0.0/4")};
    QList<QString> domain{QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                          QStringLiteral("+.youtube.com")};

    bool operator==(const FallbackFilter &) const = default;
};

// Keys "geoip", "geoip-code", "geosite", "ipcidr", "domain".
template <> FallbackFilter fromJson<FallbackFilter>(const Json &json);
Json toJson(const FallbackFilter &filter);
QString textForm(const FallbackFilter &filter);
size_t qHash(const FallbackFilter &filter, size_t seed = 0);

// The virtual interface that captures all traffic.
struct Tun
{
    bool enable = false;
    QString device = ClashDefaults::tunDevice;
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress{};

    // Never fails: null, a non-object or any bad value gives the default Tun as a whole.
    static Tun safeFormJson(const Json &json = Json());

    bool operator==(const Tun &) const = default;
};

// Keys "enable", "device", "auto-route", "stack", "dns-hijack", "route-address".
template <> Tun fromJson<Tun>(const Json &json);
Json toJson(const Tun &tun);
QString textForm(const Tun &tun);
size_t qHash(const Tun &tun, size_t seed = 0);

namespace TunExt {
// The section actually sent to the core: the core always routes by itself and takes no route
// addresses from us, whatever the route mode.
Tun getRealTun(const Tun &tun, RouteMode routeMode);
} // namespace TunExt

// The core's own DNS server and resolvers.
struct Dns
{
    bool enable = true;
    QString listen = ClashDefaults::dnsListen;
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = true;
    QList<QString> defaultNameserver{ClashDefaults::defaultNameserver};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = ClashDefaults::fakeIpRange;
    QList<QString> fakeIpFilter{QStringLiteral("*.lan"), ClashDefaults::fakeIpFilterDomain};
    // Compared by entries, whatever their order.
    TextMap nameserverPolicy{
        {ClashDefaults::samplePolicyDomain, ClashDefaults::samplePolicyResolver},
        {ClashDefaults::sampleInternalDomain, ClashDefaults::sampleInternalResolver},
        {QStringLiteral("geosite:cn"), ClashDefaults::nameserverPrimary},
    };
    QList<QString> nameserver{ClashDefaults::nameserverPrimary, ClashDefaults::nameserverSecondary};
    QList<QString> fallback{ClashDefaults::fallbackPrimary, ClashDefaults::fallbackSecondary};
    QList<QString> proxyServerNameserver{ClashDefaults::nameserverPrimary};
    QList<QString> directNameserver{};
    bool directNameserverFollowPolicy = false;
    FallbackFilter fallbackFilter{};

    // Never fails: any bad value gives the default Dns as a whole.
    static Dns safeDnsFromJson(const Json &json);

    bool operator==(const Dns &) const = default;
};

// Keys as the core writes them: "enable", "listen", "prefer-h3", ..., "fallback-filter".
template <> Dns fromJson<Dns>(const Json &json);
Json toJson(const Dns &dns);
QString textForm(const Dns &dns);
size_t qHash(const Dns &dns, size_t seed = 0);
