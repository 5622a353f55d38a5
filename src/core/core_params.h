#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/clash_config_dns.h"
#include "models/profile.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The arguments and results of the core's commands. Arguments travel as the JSON text of their object
// inside the request's "data".

// Argument of initClash.
struct InitParams
{
    QString homeDir;
    qint64 version = 0;
    // The session secret.
    QString ipcAuth;

    bool operator==(const InitParams &) const = default;
};

// "home-dir", "version", "ipc-auth".
Json toJson(const InitParams &params);
// The secret is left out.
QString textForm(const InitParams &params);
size_t qHash(const InitParams &params, size_t seed = 0);

// Argument of setupConfig: the core reads its configuration itself from config.yaml; this carries only
// the selections and the test URL.
struct SetupParams
{
    // Group name -> selected proxy name.
    QMap<QString, QString> selectedMap;
    QString testUrl;

    bool operator==(const SetupParams &) const = default;
};

// "selected-map", "test-url".
Json toJson(const SetupParams &params);
QString textForm(const SetupParams &params);
size_t qHash(const SetupParams &params, size_t seed = 0);

// Argument of updateConfig: the settings the core changes without reloading its configuration.
struct UpdateParams
{
    Tun tun;
    qint64 mixedPort = 0;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::off;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = false;
    bool tcpConcurrent = false;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    // The external controller's secret; only sent while the controller is open.
    QString externalControllerSecret;
    bool unifiedDelay = false;
    bool geoAutoUpdate = false;
    qint64 geoUpdateInterval = 0;

    bool operator==(const UpdateParams &) const = default;
};

// "tun", "mixed-port", "allow-lan", "find-process-mode", "mode", "log-level", "ipv6", "tcp-concurrent",
// "external-controller" (the empty text when closed, "127.0.0.1:9090" when open), "secret" (the
// controller's secret while open, else the empty text), "unified-delay", "geo-auto-update",
// "geo-update-interval".
Json toJson(const UpdateParams &params);
// The controller's secret is left out.
QString textForm(const UpdateParams &params);
size_t qHash(const UpdateParams &params, size_t seed = 0);

// Argument of changeProxy.
struct ChangeProxyParams
{
    QString groupName;
    QString proxyName;

    bool operator==(const ChangeProxyParams &) const = default;
};

// "group-name", "proxy-name".
Json toJson(const ChangeProxyParams &params);
QString textForm(const ChangeProxyParams &params);
size_t qHash(const ChangeProxyParams &params, size_t seed = 0);

// A delay-test result, also the payload of delay events. -1 means the test failed or timed out.
struct Delay
{
    QString name;
    QString url;
    std::optional<qint64> value;

    bool operator==(const Delay &) const = default;
};

// "name" and "url" required; "value" any number, truncated; absent stays absent.
template <> Delay fromJson<Delay>(const Json &json);
Json toJson(const Delay &delay);
QString textForm(const Delay &delay);
size_t qHash(const Delay &delay, size_t seed = 0);

// The reply of getProxies.
struct ProxiesData
{
    // Name -> the core's description of that proxy or group, kept as the core sent it (an object).
    Json proxies = Json::object();
    // The names in the core's order.
    QList<QString> all;

    bool operator==(const ProxiesData &) const = default;
};

// "proxies" (an object; missing or null is empty) and "all" (texts only; missing or null is empty).
template <> ProxiesData fromJson<ProxiesData>(const Json &json);
namespace ProxiesDataExt {
// The same, the report's entries moved out of `json` rather than copied.
ProxiesData take(Json &&json);
} // namespace ProxiesDataExt
Json toJson(const ProxiesData &data);
QString textForm(const ProxiesData &data);
size_t qHash(const ProxiesData &data, size_t seed = 0);

// One provider of proxies or rules inside the core.
struct ExternalProvider
{
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    QString vehicleType;
    QDateTime updateAt;

    bool operator==(const ExternalProvider &) const = default;
};

// The core's capitalised keys "Upload", "Download", "Total", "Expire" (each 0 when absent); no object
// gives nothing.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &json);

// "name", "type", "count", "vehicle-type" and "update-at" (ISO 8601) required; "path" and
// "subscription-info" optional.
template <> ExternalProvider fromJson<ExternalProvider>(const Json &json);
// Same keys; "subscription-info" in SubscriptionInfo's own JSON.
Json toJson(const ExternalProvider &provider);
QString textForm(const ExternalProvider &provider);
size_t qHash(const ExternalProvider &provider, size_t seed = 0);

// One port the core opens, as it reports it once its listeners are started.
struct ListenerPort
{
    qint64 port = 0;
    // This core has the port bound.
    bool bound = false;
    // Not bound because another socket already holds the address.
    bool inUse = false;
    // Why it is not bound, in the core's words; only logged.
    QString error;

    bool operator==(const ListenerPort &) const = default;
};

// "port" (number) and "bound" required; "in-use" (absent: false) and "error" optional.
template <> ListenerPort fromJson<ListenerPort>(const Json &json);
Json toJson(const ListenerPort &port);

// The reply of startListener: every port the core opens, under its configuration key ("mixed-port",
// "socks-port", ...), or the plain bool of the command's contract. The desktop's proxy is pointed only at
// a mixed port the report shows bound, or at the configured one of a core that answered true.
struct ListenerReport
{
    QMap<QString, ListenerPort> ports;
    // Set when the core answered a bare bool rather than its ports: true says its listeners are up on
    // the mixed port of the configuration it was given, false that they are not.
    std::optional<bool> listening;

    // The entry of the mixed port, when the core reported one.
    std::optional<ListenerPort> mixedPort() const;
    // The core has `port` bound as its mixed port (a core that only said true: whichever port its
    // configuration names).
    bool holdsMixedPort(qint64 port) const;

    bool operator==(const ListenerReport &) const = default;
};

// An object of ListenerPort objects.
template <> ListenerReport fromJson<ListenerReport>(const Json &json);
