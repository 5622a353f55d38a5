/*
 * Converts the tunnel and DNS sections of the core configuration, and the DNS fallback filter,
 * between JSON and records, with a text form and a hash for each. The fromJson functions are
 * strict and throw on a bad value; the two safe readers wrap them and answer a failure with a
 * default section, so that one bad section does not stop the rest of the configuration from
 * loading. The filter has no safe reader: it is read as part of the DNS section and fails with it.
 * TunExt derives an adjusted tunnel record from a given one and leaves the original alone.
 */
#include "models/clash_config_dns.h"

#include "models/record_support.h"

using record_text::textOf;

template <> FallbackFilter fromJson<FallbackFilter>(const Json &json)
{
    // A default record supplies the fallback for each key, so a partial object such as {"geoip":
    // false} changes one field and leaves the other four at their defaults.
    const FallbackFilter defaults;
    return FallbackFilter{
        .geoip = readField<bool>(json, "geoip", defaults.geoip),
        .geoipCode = readField<QString>(json, "geoip-code", defaults.geoipCode),
        .geosite = readField<QList<QString>>(json, "geosite", defaults.geosite),
        .ipcidr = readField<QList<QString>>(json, "ipcidr", defaults.ipcidr),
        .domain = readField<QList<QString>>(json, "domain", defaults.domain),
    };
}

Json toJson(const FallbackFilter &filter)
{
    // JSON keys are the core's hyphenated names, as in "geoip-code", while the text form below
    // uses the C++ field names. Only these keys have to agree with the reader.
    return Json{
        {"geoip", filter.geoip},   {"geoip-code", filter.geoipCode}, {"geosite", filter.geosite},
        {"ipcidr", filter.ipcidr}, {"domain", filter.domain},
    };
}

QString textForm(const FallbackFilter &filter)
{
    // The country code is appended as it is, without quotes, so an empty one leaves nothing
    // between the colon and the comma.
    return QStringLiteral("FallbackFilter(geoip: ") + textOf(filter.geoip) + QStringLiteral(", geoipCode: ") +
           filter.geoipCode + QStringLiteral(", geosite: ") + textOf(filter.geosite) +
           QStringLiteral(", ipcidr: ") + textOf(filter.ipcidr) + QStringLiteral(", domain: ") +
           textOf(filter.domain) + QStringLiteral(")");
}

size_t qHash(const FallbackFilter &filter, size_t seed)
{
    // The type name separates this hash from those of other records with similar fields. A field
    // hashed here must also count in the comparison, or equal filters could get different hashes.
    return qHashMulti(seed, QStringLiteral("FallbackFilter"), filter.geoip, filter.geoipCode, filter.geosite,
                      filter.ipcidr, filter.domain);
}

template <> Tun fromJson<Tun>(const Json &json)
{
    const Tun defaults;
    // A wrong kind of value in any of these fields throws out of the whole read, and no
    // half-filled record is returned. Callers that must not fail use Tun::safeFormJson.
    return Tun{
        .enable = readField<bool>(json, "enable", defaults.enable),
        .device = readField<QString>(json, "device", defaults.device),
        .autoRoute = readField<bool>(json, "auto-route", defaults.autoRoute),
        .stack = readField<TunStack>(json, "stack", defaults.stack),
        .dnsHijack = readField<QList<QString>>(json, "dns-hijack", defaults.dnsHijack),
        .routeAddress = readField<QList<QString>>(json, "route-address", defaults.routeAddress),
    };
}

Tun Tun::safeFormJson(const Json &json)
{
    // Null is answered at once, without going through the strict reader.
    if (json.is_null())
        return Tun{};
    try {
        // The fallback is all or nothing: {"enable": true, "stack": 5} does not keep enable but
        // gives the complete default record. Any exception derived from std::exception is absorbed
        // and leaves no trace for the caller, who cannot tell a bad section from a default one.
        return fromJson<Tun>(json);
    } catch (const std::exception &) {
        return Tun{};
    }
}

Json toJson(const Tun &tun)
{
    // The writer emits all six fields, defaults included, so a stored section does not change its
    // meaning if a default in the struct changes later.
    return Json{
        {"enable", tun.enable}, {"device", tun.device},        {"auto-route", tun.autoRoute},
        {"stack", tun.stack},   {"dns-hijack", tun.dnsHijack}, {"route-address", tun.routeAddress},
    };
}

QString textForm(const Tun &tun)
{
    return QStringLiteral("Tun(enable: ") + textOf(tun.enable) + QStringLiteral(", device: ") + tun.device +
           QStringLiteral(", autoRoute: ") + textOf(tun.autoRoute) + QStringLiteral(", stack: ") +
           textOf(tun.stack) + QStringLiteral(", dnsHijack: ") + textOf(tun.dnsHijack) +
           QStringLiteral(", routeAddress: ") + textOf(tun.routeAddress) + QStringLiteral(")");
}

size_t qHash(const Tun &tun, size_t seed)
{
    // The address lists are hashed as lists, so the same entries in another order normally give
    // another hash.
    return qHashMulti(seed, QStringLiteral("Tun"), tun.enable, tun.device, tun.autoRoute, tun.stack,
                      tun.dnsHijack, tun.routeAddress);
}

namespace TunExt {
Tun getRealTun(const Tun &tun, RouteMode /*routeMode*/)
{
    Tun real = tun;
    real.autoRoute = true;
    real.routeAddress.clear();
    return real;
}
} // namespace TunExt

template <> Dns fromJson<Dns>(const Json &json)
{
    const Dns defaults;
    // The initialisers must stay in the declaration order of the struct. "fallback-filter" is a
    // nested object read by its own strict reader above, so a bad value inside it fails this whole
    // read as well.
    return Dns{
        .enable = readField<bool>(json, "enable", defaults.enable),
        .listen = readField<QString>(json, "listen", defaults.listen),
        .preferH3 = readField<bool>(json, "prefer-h3", defaults.preferH3),
        .useHosts = readField<bool>(json, "use-hosts", defaults.useHosts),
        .useSystemHosts = readField<bool>(json, "use-system-hosts", defaults.useSystemHosts),
        .respectRules = readField<bool>(json, "respect-rules", defaults.respectRules),
        .ipv6 = readField<bool>(json, "ipv6", defaults.ipv6),
        .defaultNameserver =
            readField<QList<QString>>(json, "default-nameserver", defaults.defaultNameserver),
        .enhancedMode = readField<DnsMode>(json, "enhanced-mode", defaults.enhancedMode),
        .fakeIpRange = readField<QString>(json, "fake-ip-range", defaults.fakeIpRange),
        .fakeIpFilter = readField<QList<QString>>(json, "fake-ip-filter", defaults.fakeIpFilter),
        .nameserverPolicy = readField<TextMap>(json, "nameserver-policy", defaults.nameserverPolicy),
        .nameserver = readField<QList<QString>>(json, "nameserver", defaults.nameserver),
        .fallback = readField<QList<QString>>(json, "fallback", defaults.fallback),
        .proxyServerNameserver =
            readField<QList<QString>>(json, "proxy-server-nameserver", defaults.proxyServerNameserver),
        .directNameserver = readField<QList<QString>>(json, "direct-nameserver", defaults.directNameserver),
        .directNameserverFollowPolicy =
            readField<bool>(json, "direct-nameserver-follow-policy", defaults.directNameserverFollowPolicy),
        .fallbackFilter = readField<FallbackFilter>(json, "fallback-filter", defaults.fallbackFilter),
    };
}

Dns Dns::safeDnsFromJson(const Json &json)
{
    // Null needs no test of its own here: whether the strict reader treats it as having no keys or
    // throws, the result is the default record. As with the tunnel, one bad field discards the
    // entire section, including the fields that were read correctly.
    try {
        return fromJson<Dns>(json);
    } catch (const std::exception &) {
        return Dns{};
    }
}

Json toJson(const Dns &dns)
{
    // The nested filter is converted by its own toJson and the policy map becomes an object. Each
    // key repeats the spelling used in fromJson, since a differing one would be ignored on reading
    // and the default taken in its place.
    return Json{
        {"enable", dns.enable},
        {"listen", dns.listen},
        {"prefer-h3", dns.preferH3},
        {"use-hosts", dns.useHosts},
        {"use-system-hosts", dns.useSystemHosts},
        {"respect-rules", dns.respectRules},
        {"ipv6", dns.ipv6},
        {"default-nameserver", dns.defaultNameserver},
        {"enhanced-mode", dns.enhancedMode},
        {"fake-ip-range", dns.fakeIpRange},
        {"fake-ip-filter", dns.fakeIpFilter},
        {"nameserver-policy", dns.nameserverPolicy},
        {"nameserver", dns.nameserver},
        {"fallback", dns.fallback},
        {"proxy-server-nameserver", dns.proxyServerNameserver},
        {"direct-nameserver", dns.directNameserver},
        {"direct-nameserver-follow-policy", dns.directNameserverFollowPolicy},
        {"fallback-filter", dns.fallbackFilter},
    };
}

QString textForm(const Dns &dns)
{
    // The listen address and the fake IP range are joined in as plain text; other simple values
    // and the lists pass through textOf. The policy map and the nested filter have a textForm of
    // their own, so the filter appears as a complete "FallbackFilter(...)" inside the outer
    // brackets.
    return QStringLiteral("Dns(enable: ") + textOf(dns.enable) + QStringLiteral(", listen: ") + dns.listen +
           QStringLiteral(", preferH3: ") + textOf(dns.preferH3) + QStringLiteral(", useHosts: ") +
           textOf(dns.useHosts) + QStringLiteral(", useSystemHosts: ") + textOf(dns.useSystemHosts) +
           QStringLiteral(", respectRules: ") + textOf(dns.respectRules) + QStringLiteral(", ipv6: ") +
           textOf(dns.ipv6) + QStringLiteral(", defaultNameserver: ") + textOf(dns.defaultNameserver) +
           QStringLiteral(", enhancedMode: ") + textOf(dns.enhancedMode) + QStringLiteral(", fakeIpRange: ") +
           dns.fakeIpRange + QStringLiteral(", fakeIpFilter: ") + textOf(dns.fakeIpFilter) +
           QStringLiteral(", nameserverPolicy: ") + textForm(dns.nameserverPolicy) +
           QStringLiteral(", nameserver: ") + textOf(dns.nameserver) + QStringLiteral(", fallback: ") +
           textOf(dns.fallback) + QStringLiteral(", proxyServerNameserver: ") +
           textOf(dns.proxyServerNameserver) + QStringLiteral(", directNameserver: ") +
           textOf(dns.directNameserver) + QStringLiteral(", directNameserverFollowPolicy: ") +
           textOf(dns.directNameserverFollowPolicy) + QStringLiteral(", fallbackFilter: ") +
           textForm(dns.fallbackFilter) + QStringLiteral(")");
}

size_t qHash(const Dns &dns, size_t seed)
{
    // The fields are spread over three calls chained through seed. Leaving out the assignment of
    // one result would drop that group from the hash without any error.
    seed = qHashMulti(seed, QStringLiteral("Dns"), dns.enable, dns.listen, dns.preferH3, dns.useHosts,
                      dns.useSystemHosts, dns.respectRules, dns.ipv6, dns.defaultNameserver);
    seed = qHashMulti(seed, dns.enhancedMode, dns.fakeIpRange, dns.fakeIpFilter, dns.nameserverPolicy,
                      dns.nameserver, dns.fallback, dns.proxyServerNameserver, dns.directNameserver);
    // The filter contributes through its own qHash, so a field added there reaches this hash
    // without a change here.
    return qHashMulti(seed, dns.directNameserverFollowPolicy, dns.fallbackFilter);
}
