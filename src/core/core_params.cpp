/*
 * Converts the records exchanged with the core. toJson writes them under the core's key names,
 * fromJson reads replies and reports a wrong shape as JsonReadError, textForm gives a readable
 * line and qHash mixes the fields into a hash. The parameter records are only written, while
 * delays, proxy reports and providers go both ways. The two records that carry a secret include it
 * in the hash but leave it out of the text. A listener report also answers whether the core holds
 * a given mixed port.
 */
#include "core/core_params.h"

#include "models/record_support.h"

#include <functional>

using record_text::textOf;

namespace {

// Writes the entries in key order, as QMap iterates, so equal maps give equal text: b=2 inserted
// before a=1 still becomes {a: 1, b: 2}, and an empty map becomes {}.
QString mapText(const QMap<QString, QString> &map)
{
    QString text = QStringLiteral("{");
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it != map.cbegin())
            text += QStringLiteral(", ");
        text += it.key() + QStringLiteral(": ") + it.value();
    }
    return text + QStringLiteral("}");
}

// Chains the entries, each result seeding the next. QMap's key order makes equal maps hash alike
// whatever the order of insertion; an empty map returns the seed unchanged.
size_t mapHash(const QMap<QString, QString> &map, size_t seed)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

} // namespace

// ---- InitParams ----

Json toJson(const InitParams &params)
{
    // The session secret goes out here under "ipc-auth", so this JSON must not be logged.
    return Json{{"home-dir", params.homeDir}, {"version", params.version}, {"ipc-auth", params.ipcAuth}};
}

QString textForm(const InitParams &params)
{
    // ipcAuth is absent from the text, so a logged InitParams does not show the session secret.
    return QStringLiteral("InitParams(homeDir: ") + params.homeDir + QStringLiteral(", version: ") +
           textOf(params.version) + QStringLiteral(")");
}

size_t qHash(const InitParams &params, size_t seed)
{
    // Records that differ only in ipcAuth share one text form but are hashed with the secret, so
    // equal text does not mean equal records.
    return qHashMulti(seed, params.homeDir, params.version, params.ipcAuth);
}

// ---- SetupParams ----

Json toJson(const SetupParams &params)
{
    return Json{{"selected-map", params.selectedMap}, {"test-url", params.testUrl}};
}

QString textForm(const SetupParams &params)
{
    return QStringLiteral("SetupParams(selectedMap: ") + mapText(params.selectedMap) +
           QStringLiteral(", testUrl: ") + params.testUrl + QStringLiteral(")");
}

size_t qHash(const SetupParams &params, size_t seed)
{
    // The map's hash becomes the seed for the URL, which brings both fields and the caller's seed
    // into the result.
    return qHashMulti(mapHash(params.selectedMap, seed), params.testUrl);
}

// ---- UpdateParams ----

Json toJson(const UpdateParams &params)
{
    // The stored secret is sent only while the controller is open. For another status the "secret"
    // key is still present but empty, whatever the record holds.
    const bool open = params.externalController == ExternalControllerStatus::open;
    return Json{
        {"tun", params.tun},
        {"mixed-port", params.mixedPort},
        {"allow-lan", params.allowLan},
        {"find-process-mode", params.findProcessMode},
        {"mode", params.mode},
        {"log-level", params.logLevel},
        {"ipv6", params.ipv6},
        {"tcp-concurrent", params.tcpConcurrent},
        {"external-controller", params.externalController},
        {"secret", open ? params.externalControllerSecret : QString()},
        {"unified-delay", params.unifiedDelay},
        {"geo-auto-update", params.geoAutoUpdate},
        {"geo-update-interval", params.geoUpdateInterval},
    };
}

QString textForm(const UpdateParams &params)
{
    // externalControllerSecret is not part of the text; a new field that holds a secret must be
    // kept out here too.
    return QStringLiteral("UpdateParams(tun: ") + textOf(params.tun) + QStringLiteral(", mixedPort: ") +
           textOf(params.mixedPort) + QStringLiteral(", allowLan: ") + textOf(params.allowLan) +
           QStringLiteral(", findProcessMode: ") + textOf(params.findProcessMode) +
           QStringLiteral(", mode: ") + textOf(params.mode) + QStringLiteral(", logLevel: ") +
           textOf(params.logLevel) + QStringLiteral(", ipv6: ") + textOf(params.ipv6) +
           QStringLiteral(", tcpConcurrent: ") + textOf(params.tcpConcurrent) +
           QStringLiteral(", externalController: ") + textOf(params.externalController) +
           QStringLiteral(", unifiedDelay: ") + textOf(params.unifiedDelay) +
           QStringLiteral(", geoAutoUpdate: ") + textOf(params.geoAutoUpdate) +
           QStringLiteral(", geoUpdateInterval: ") + textOf(params.geoUpdateInterval) + QStringLiteral(")");
}

size_t qHash(const UpdateParams &params, size_t seed)
{
    // Hashed in two steps, the first result seeding the second. The stored secret counts even
    // while the controller is not open, so two records that produce the same JSON can still hash
    // differently.
    seed = qHashMulti(seed, params.tun, params.mixedPort, params.allowLan, params.findProcessMode,
                      params.mode, params.logLevel);
    return qHashMulti(seed, params.ipv6, params.tcpConcurrent, params.externalController,
                      params.externalControllerSecret, params.unifiedDelay, params.geoAutoUpdate,
                      params.geoUpdateInterval);
}

// ---- ChangeProxyParams ----

Json toJson(const ChangeProxyParams &params)
{
    return Json{{"group-name", params.groupName}, {"proxy-name", params.proxyName}};
}

QString textForm(const ChangeProxyParams &params)
{
    return QStringLiteral("ChangeProxyParams(groupName: ") + params.groupName +
           QStringLiteral(", proxyName: ") + params.proxyName + QStringLiteral(")");
}

size_t qHash(const ChangeProxyParams &params, size_t seed)
{
    return qHashMulti(seed, params.groupName, params.proxyName);
}

// ---- Delay ----

template <> Delay fromJson<Delay>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    // A delay needs its name and url, while value may be missing, which leaves it without a number
    // rather than failing the read.
    return Delay{
        .name = readRequired<QString>(json, "name"),
        .url = readRequired<QString>(json, "url"),
        .value = readOptional<qint64>(json, "value"),
    };
}

Json toJson(const Delay &delay)
{
    return Json{{"name", delay.name}, {"url", delay.url}, {"value", delay.value}};
}

QString textForm(const Delay &delay)
{
    return QStringLiteral("Delay(name: ") + delay.name + QStringLiteral(", url: ") + delay.url +
           QStringLiteral(", value: ") + textOf(delay.value) + QStringLiteral(")");
}

size_t qHash(const Delay &delay, size_t seed)
{
    return qHashMulti(seed, delay.name, delay.url, record_hash::hashOf(delay.value));
}

// ---- ProxiesData ----

template <> ProxiesData fromJson<ProxiesData>(const Json &json)
{
    // take() moves parts out of the document it is given, so the caller's const one is copied
    // first. A caller that owns its report can call take() directly and save copying a large tree.
    return ProxiesDataExt::take(Json(json));
}

ProxiesData ProxiesDataExt::take(Json &&json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    ProxiesData data;
    data.all = readList<QString>(json, "all");
    // A missing or null "proxies" leaves the member at its default, while another value that is
    // not an object is an error naming that key.
    if (const auto proxies = json.find("proxies"); proxies != json.end() && !proxies->is_null()) {
        if (!proxies->is_object())
            throw JsonReadError("proxies", "expected an object, got " + json_detail::kindName(*proxies));
        // Moves the whole subtree instead of copying it; the source document is left with null in
        // its place.
        data.proxies = std::move(*proxies);
    }
    return data;
}

Json toJson(const ProxiesData &data)
{
    return Json{{"proxies", data.proxies}, {"all", data.all}};
}

QString textForm(const ProxiesData &data)
{
    return QStringLiteral("ProxiesData(proxies: ") + textOf(data.proxies) + QStringLiteral(", all: ") +
           textOf(data.all) + QStringLiteral(")");
}

size_t qHash(const ProxiesData &data, size_t seed)
{
    return qHashMulti(seed, std::hash<Json>{}(data.proxies), data.all);
}

// ---- ExternalProvider ----

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &json)
{
    // null, or another value that is not an object, means no subscription information rather than
    // an error. The keys below are capitalised, unlike those of the provider around them.
    if (!json.is_object())
        return std::nullopt;
    return SubscriptionInfo{
        .upload = readField<qint64>(json, "Upload"),
        .download = readField<qint64>(json, "Download"),
        .total = readField<qint64>(json, "Total"),
        .expire = readField<qint64>(json, "Expire"),
    };
}

template <> ExternalProvider fromJson<ExternalProvider>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    // subscriptionInfo starts empty and is filled in below, where a fault inside it can be given
    // its place in the provider.
    ExternalProvider provider{
        .name = readRequired<QString>(json, "name"),
        .type = readRequired<QString>(json, "type"),
        .path = readOptional<QString>(json, "path"),
        .count = readRequired<qint64>(json, "count"),
        .subscriptionInfo = std::nullopt,
        .vehicleType = readRequired<QString>(json, "vehicle-type"),
        .updateAt = readRequired<QDateTime>(json, "update-at"),
    };
    if (const auto it = json.find("subscription-info"); it != json.end()) {
        try {
            provider.subscriptionInfo = subscriptionInfoFormCore(*it);
        } catch (const JsonReadError &error) {
            // The inner error knows only a key such as "Upload"; under() adds the outer key, so
            // the path leads from the provider to the fault.
            throw error.under("subscription-info");
        }
    }
    return provider;
}

Json toJson(const ExternalProvider &provider)
{
    return Json{{"name", provider.name},
                {"type", provider.type},
                {"path", provider.path},
                {"count", provider.count},
                {"subscription-info", provider.subscriptionInfo},
                {"vehicle-type", provider.vehicleType},
                {"update-at", provider.updateAt}};
}

QString textForm(const ExternalProvider &provider)
{
    return QStringLiteral("ExternalProvider(name: ") + provider.name + QStringLiteral(", type: ") +
           provider.type + QStringLiteral(", path: ") + textOf(provider.path) + QStringLiteral(", count: ") +
           textOf(provider.count) + QStringLiteral(", subscriptionInfo: ") +
           textOf(provider.subscriptionInfo) + QStringLiteral(", vehicleType: ") + provider.vehicleType +
           QStringLiteral(", updateAt: ") + textOf(provider.updateAt) + QStringLiteral(")");
}

size_t qHash(const ExternalProvider &provider, size_t seed)
{
    // The two optional fields pass through hashOf, the others go straight into qHashMulti.
    return qHashMulti(seed, provider.name, provider.type, record_hash::hashOf(provider.path), provider.count,
                      record_hash::hashOf(provider.subscriptionInfo), provider.vehicleType,
                      provider.updateAt);
}

template <> ListenerPort fromJson<ListenerPort>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    // "in-use" and "error" may be left out, so {"port": 7890, "bound": true} is a complete entry
    // that counts as not in use.
    return ListenerPort{
        .port = readRequired<qint64>(json, "port"),
        .bound = readRequired<bool>(json, "bound"),
        .inUse = readField<bool>(json, "in-use", false),
        .error = readField<QString>(json, "error"),
    };
}

Json toJson(const ListenerPort &port)
{
    return Json{{"port", port.port}, {"bound", port.bound}, {"in-use", port.inUse}, {"error", port.error}};
}

std::optional<ListenerPort> ListenerReport::mixedPort() const
{
    // No entry under this name gives nothing, which differs from an entry whose bound is false:
    // that one is returned, with its error text.
    const auto it = ports.constFind(QStringLiteral("mixed-port"));
    if (it == ports.cend())
        return std::nullopt;
    return *it;
}

// A plain yes or no from the core, kept in listening, takes precedence and names no port, so the
// caller must pass the configured mixed port: with true, 7890 and 7891 both pass. Otherwise the
// reported entry must be bound to exactly this port: bound on 7890, it accepts 7890 and refuses
// 7891. Zero and negative ports are refused either way.
bool ListenerReport::holdsMixedPort(qint64 port) const
{
    if (listening)
        return port > 0 && *listening;
    const std::optional<ListenerPort> mixed = mixedPort();
    return port > 0 && mixed && mixed->bound && mixed->port == port;
}

template <> ListenerReport fromJson<ListenerReport>(const Json &json)
{
    ListenerReport report;
    // The whole reply is the map from listener name to port entry, with no key around it.
    // listening is not set here, so holdsMixedPort goes by the entries; startListener sets it for
    // a bare boolean.
    report.ports = readValue<QMap<QString, ListenerPort>>(json);
    return report;
}
