/*
 * Reads, writes, prints and hashes the user's patch of the proxy core's configuration, including
 * its map of geodata URLs. Reading checks that the three object sections are objects, then hands
 * each to its own reader, and takes the remaining fields from their keys with the default record
 * as fallback. Writing produces the same keys, with the URL map first turned from resource keys
 * into core names. The functions share no state, and a changed map is returned as a copy. A new
 * field needs a line in the reader, the writer, the text form and the hash.
 */
#include "models/clash_config.h"

#include "enums/enum_errors.h"
#include "models/record_support.h"

using record_text::textOf;

namespace {
// File names are appended directly, so the trailing slash must stay.
constexpr QLatin1String kGeodataRelease{
    "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/"};

// A section that must be an object when it is there at all; null when missing or null.
const Json *sectionAt(const Json &json, std::string_view key)
{
    // The result points into the caller's JSON and is valid only as long as that value lives
    // unchanged.
    const Json *value = json_detail::present(json, key);
    if (value != nullptr && !value->is_object())
        throw JsonReadError(std::string(key), "expected object, got " + json_detail::kindName(*value));
    return value;
}

FindProcessMode readFindProcessMode(const Json &json)
{
    // The one lenient key: older settings and hand-edited files hold other words here.
    const auto text = readOptional<QString>(json, "find-process-mode");
    // This fallback is written out instead of being taken from the default record, so it has to be
    // kept equal to the initialiser of ClashConfig::findProcessMode.
    if (!text)
        return FindProcessMode::always;
    // Absent and unknown differ on purpose: no key gives always, while a text such as "sometimes"
    // gives off.
    return fromWireName<FindProcessMode>(*text).value_or(FindProcessMode::off);
}
} // namespace

GeoResourceUrlMap defaultGeoXUrl()
{
    // The insertion order matters, because it is the order in which the entries are later written
    // out and printed.
    return GeoResourceUrlMap{
        {GeoResource::MMDB, kGeodataRelease + QLatin1String("geoip.metadb")},
        {GeoResource::ASN, kGeodataRelease + QLatin1String("GeoLite2-ASN.mmdb")},
        {GeoResource::GEOIP, kGeodataRelease + QLatin1String("geoip.dat")},
        {GeoResource::GEOSITE, kGeodataRelease + QLatin1String("geosite.dat")},
    };
}

GeoResourceUrlMap geoXUrlFromJson(const Json &json)
{
    // Starting from the full default map is what guarantees that every resource has a URL, however
    // few entries the JSON holds.
    GeoResourceUrlMap map = defaultGeoXUrl();
    if (json.is_null())
        return map;
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    for (const auto &[key, value] : json.items()) {
        // An empty text counts as not set, so it cannot wipe out a default URL.
        if (!value.is_string() || value.get_ref<const std::string &>().empty())
            continue;
        try {
            // Inserting under a present resource replaces its URL and keeps its place. With
            // {"geoip": "u", "other": "v"} only the GEOIP URL becomes "u"; the second key makes
            // the lookup throw and is skipped. If both "geoip" and "geo-ip" are there, the one
            // visited later wins.
            map.insert(GeoResourceExt::fromJson(QString::fromStdString(key)),
                       QString::fromStdString(value.get<std::string>()));
        } catch (const InvalidArgumentError &) {
            // A key naming no resource is someone else's setting; leave it.
        }
    }
    return map;
}

namespace GeoResourceUrlMapExt {
TextMap raw(const GeoResourceUrlMap &map)
{
    TextMap core;
    // The names written here are among those geoXUrlFromJson accepts, so a written map can be read
    // back.
    for (const auto &[resource, url] : map)
        core.insert(qWireName(resource), url);
    return core;
}

std::optional<QString> getByResource(const GeoResourceUrlMap &map, GeoResource resource)
{
    return map.value(resource);
}

GeoResourceUrlMap copyWithResource(const GeoResourceUrlMap &map, GeoResource resource, const QString &url)
{
    // Works on a copy, so the record that holds the original map stays as it was.
    GeoResourceUrlMap copy = map;
    copy.insert(resource, url);
    return copy;
}
} // namespace GeoResourceUrlMapExt

template <> ClashConfig fromJson<ClashConfig>(const Json &json)
{
    const ClashConfig defaults;
    // The sections are checked before the lenient readers see them. A "tun" of 5 therefore throws
    // here, whereas an object with a bad field inside reaches Tun::safeFormJson and becomes the
    // default section.
    const Json *tun = sectionAt(json, "tun");
    const Json *dns = sectionAt(json, "dns");
    const Json *geoXUrl = sectionAt(json, "geox-url");
    // The lines follow the declaration order, as designated initialisers require. "proxy-groups",
    // "rule" and "hosts" name no fallback because their defaults are empty. The pointers returned
    // above are null for a missing or null section, so each is tested before it is followed.
    return ClashConfig{
        .mixedPort = readField<qint64>(json, "mixed-port", defaults.mixedPort),
        .socksPort = readField<qint64>(json, "socks-port", defaults.socksPort),
        .port = readField<qint64>(json, "port", defaults.port),
        .redirPort = readField<qint64>(json, "redir-port", defaults.redirPort),
        .tproxyPort = readField<qint64>(json, "tproxy-port", defaults.tproxyPort),
        .mode = readField<Mode>(json, "mode", defaults.mode),
        .allowLan = readField<bool>(json, "allow-lan", defaults.allowLan),
        .logLevel = readField<LogLevel>(json, "log-level", defaults.logLevel),
        .ipv6 = readField<bool>(json, "ipv6", defaults.ipv6),
        .findProcessMode = readFindProcessMode(json),
        .keepAliveInterval = readField<qint64>(json, "keep-alive-interval", defaults.keepAliveInterval),
        .unifiedDelay = readField<bool>(json, "unified-delay", defaults.unifiedDelay),
        .tcpConcurrent = readField<bool>(json, "tcp-concurrent", defaults.tcpConcurrent),
        .tun = tun ? Tun::safeFormJson(*tun) : defaults.tun,
        .dns = dns ? Dns::safeDnsFromJson(*dns) : defaults.dns,
        .geoXUrl = geoXUrl ? geoXUrlFromJson(*geoXUrl) : defaults.geoXUrl,
        .geodataLoader = readField<GeodataLoader>(json, "geodata-loader", defaults.geodataLoader),
        .geoAutoUpdate = readField<bool>(json, "geo-auto-update", defaults.geoAutoUpdate),
        .geoUpdateInterval = readField<qint64>(json, "geo-update-interval", defaults.geoUpdateInterval),
        .proxyGroups = readField<QList<ProxyGroup>>(json, "proxy-groups"),
        .rule = readField<QList<QString>>(json, "rule"),
        .globalUa = readOptional<QString>(json, "global-ua"),
        .externalController =
            readField<ExternalControllerStatus>(json, "external-controller", defaults.externalController),
        .hosts = readField<TextMap>(json, "hosts"),
    };
}

Json toJson(const ClashConfig &config)
{
    // The URL map is keyed by an enum and goes through raw to get text keys. The "tun" and "dns"
    // values are converted by the toJson functions of their own types.
    return Json{
        {"mixed-port", config.mixedPort},
        {"socks-port", config.socksPort},
        {"port", config.port},
        {"redir-port", config.redirPort},
        {"tproxy-port", config.tproxyPort},
        {"mode", config.mode},
        {"allow-lan", config.allowLan},
        {"log-level", config.logLevel},
        {"ipv6", config.ipv6},
        {"find-process-mode", config.findProcessMode},
        {"keep-alive-interval", config.keepAliveInterval},
        {"unified-delay", config.unifiedDelay},
        {"tcp-concurrent", config.tcpConcurrent},
        {"tun", config.tun},
        {"dns", config.dns},
        {"geox-url", GeoResourceUrlMapExt::raw(config.geoXUrl)},
        {"geodata-loader", config.geodataLoader},
        {"geo-auto-update", config.geoAutoUpdate},
        {"geo-update-interval", config.geoUpdateInterval},
        {"proxy-groups", config.proxyGroups},
        {"rule", config.rule},
        {"global-ua", config.globalUa},
        {"external-controller", config.externalController},
        {"hosts", config.hosts},
    };
}

QString textForm(const ClashConfig &config)
{
    QString text = QStringLiteral("ClashConfig(");
    bool first = true;
    // Captures the text and the flag by reference, so the calls below build one string in the
    // order they are made. The flag puts a separator before every field but the first:
    // "ClashConfig(mixedPort: 7892, socksPort: 0, ...".
    const auto field = [&text, &first](const char *name, const QString &value) {
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        text += QLatin1String(name) + QStringLiteral(": ") + value;
    };
    field("mixedPort", textOf(config.mixedPort));
    field("socksPort", textOf(config.socksPort));
    field("port", textOf(config.port));
    field("redirPort", textOf(config.redirPort));
    field("tproxyPort", textOf(config.tproxyPort));
    field("mode", textOf(config.mode));
    field("allowLan", textOf(config.allowLan));
    field("logLevel", textOf(config.logLevel));
    field("ipv6", textOf(config.ipv6));
    field("findProcessMode", textOf(config.findProcessMode));
    field("keepAliveInterval", textOf(config.keepAliveInterval));
    field("unifiedDelay", textOf(config.unifiedDelay));
    field("tcpConcurrent", textOf(config.tcpConcurrent));
    // Nested records and maps print through their own textForm, while plain values, lists and
    // optionals use textOf.
    field("tun", textForm(config.tun));
    field("dns", textForm(config.dns));
    field("geoXUrl", textForm(config.geoXUrl));
    field("geodataLoader", textOf(config.geodataLoader));
    field("geoAutoUpdate", textOf(config.geoAutoUpdate));
    field("geoUpdateInterval", textOf(config.geoUpdateInterval));
    field("proxyGroups", textOf(config.proxyGroups));
    field("rule", textOf(config.rule));
    field("globalUa", textOf(config.globalUa));
    field("externalController", textOf(config.externalController));
    field("hosts", textForm(config.hosts));
    return text + QStringLiteral(")");
}

size_t qHash(const ClashConfig &config, size_t seed)
{
    // The type name goes in ahead of the fields, and each partial hash seeds the next call, so
    // none of the intermediate results may be dropped.
    seed = qHashMulti(seed, QStringLiteral("ClashConfig"), config.mixedPort, config.socksPort, config.port,
                      config.redirPort, config.tproxyPort, config.mode, config.allowLan, config.logLevel);
    seed = qHashMulti(seed, config.ipv6, config.findProcessMode, config.keepAliveInterval,
                      config.unifiedDelay, config.tcpConcurrent, config.tun, config.dns, config.geoXUrl);
    seed = qHashMulti(seed, config.geodataLoader, config.geoAutoUpdate, config.geoUpdateInterval,
                      config.proxyGroups, config.rule);
    // The optional text goes through hashOf in a step of its own, between the fields declared
    // before and after it.
    seed = record_hash::hashOf(config.globalUa, seed);
    // Two records whose hosts differ only in entry order compare equal, so the map's hash must not
    // depend on that order; the same holds for geoXUrl above.
    return qHashMulti(seed, config.externalController, config.hosts);
}
