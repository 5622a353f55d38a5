#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/clash_config_dns.h"
#include "models/clash_config_map.h"
#include "models/clash_config_rule.h"

#include <QList>
#include <QString>
#include <optional>

// The user's patch of the proxy core's configuration, laid over the selected profile's configuration.
// Its JSON uses the core's own key names, so the same names appear in the stored settings and in the
// file handed to the core. Edit by copying: `auto next = patch; next.tun.enable = true;`.

// Geodata download URL per resource, in insertion order; compared by entries whatever their order.
using GeoResourceUrlMap = OrderedMap<GeoResource, QString>;

// The latest-release files of the public geodata project, in the order MMDB, ASN, GEOIP, GEOSITE.
GeoResourceUrlMap defaultGeoXUrl();

// Reads a "geox-url" object: starts from the defaults and lets every entry whose key names a resource
// ("mmdb", "asn", "geo-ip"/"geoip", "geo-site"/"geosite") and whose value is a non-empty text replace
// that resource's URL; other entries are skipped. Null gives the defaults; any other non-object throws
// JsonReadError. The result always holds all four resources in the default order.
GeoResourceUrlMap geoXUrlFromJson(const Json &json = Json());

namespace GeoResourceUrlMapExt {
// The core's form: the same entries in the same order under the core names "mmdb", "asn", "geo-ip",
// "geo-site".
TextMap raw(const GeoResourceUrlMap &map);

std::optional<QString> getByResource(const GeoResourceUrlMap &map, GeoResource resource);

// A copy with the resource's URL set; a present resource keeps its place, a missing one goes last.
GeoResourceUrlMap copyWithResource(const GeoResourceUrlMap &map, GeoResource resource, const QString &url);
} // namespace GeoResourceUrlMapExt

struct ClashConfig
{
    qint64 mixedPort = 7892;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = true;
    FindProcessMode findProcessMode = FindProcessMode::always;
    // Seconds.
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun{};
    Dns dns{};
    GeoResourceUrlMap geoXUrl = defaultGeoXUrl();
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    bool geoAutoUpdate = false;
    qint64 geoUpdateInterval = 24;
    QList<ProxyGroup> proxyGroups{};
    // Core rule lines, kept as written.
    QList<QString> rule{};
    std::optional<QString> globalUa{};
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    // Compared by entries, whatever their order.
    TextMap hosts{};

    bool operator==(const ClashConfig &) const = default;
};

// A missing key and null give the default. Strict: a value of the wrong kind, an unknown "mode",
// "log-level", "geodata-loader" or "external-controller" text, a "tun", "dns" or "geox-url" that is not
// an object, or a failing proxy group throws JsonReadError. Lenient where the core is: an unknown
// "find-process-mode" text reads as off, and a bad "tun" or "dns" object gives that whole section's
// default. The empty object reads as the default record.
template <> ClashConfig fromJson<ClashConfig>(const Json &json);
// All 24 keys in declaration order; an absent "global-ua" as null.
Json toJson(const ClashConfig &config);
QString textForm(const ClashConfig &config);
size_t qHash(const ClashConfig &config, size_t seed = 0);
