#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QList>
#include <QString>

// The network, VPN and access-control parts of the settings record. A missing or null key reads as
// the field's default; a wrong kind or an unknown enumeration name fails the read.

// The host patterns the system proxy bypasses by default: a few sites best reached directly, then
// the local and private address ranges.
const QList<QString> &defaultBypassDomain();

struct NetworkProps
{
    // While the proxy runs, point the operating system's proxy at the local port.
    bool systemProxy = true;
    // While the system proxy is set, set it again every proxyGuardDuration seconds.
    bool enableProxyGuard = false;
    qint64 proxyGuardDuration = 30;
    // A stored list, even an empty one, replaces the defaults completely.
    QList<QString> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    // Kept for the settings pages; nothing depends on it.
    bool autoSetSystemDns = true;
    // Add the system's DNS servers to the DNS section of the final configuration.
    bool appendSystemDns = false;

    bool operator==(const NetworkProps &) const = default;
};

// Null gives the default record.
template <>
NetworkProps fromJson<NetworkProps>(const Json &json);
Json toJson(const NetworkProps &props);
QString textForm(const NetworkProps &props);
size_t qHash(const NetworkProps &props, size_t seed = 0);

// Per-application access control of the VPN mode. Stored and shown only on this platform.
struct AccessControlProps
{
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    bool operator==(const AccessControlProps &) const = default;
};

template <>
AccessControlProps fromJson<AccessControlProps>(const Json &json);
Json toJson(const AccessControlProps &props);
QString textForm(const AccessControlProps &props);
size_t qHash(const AccessControlProps &props, size_t seed = 0);

// Settings of the VPN-service mode. Stored and shown only on this platform.
struct VpnProps
{
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = true;
    bool allowBypass = true;
    bool dnsHijacking = true;
    AccessControlProps accessControlProps;

    bool operator==(const VpnProps &) const = default;
};

// Null gives the default record.
template <>
VpnProps fromJson<VpnProps>(const Json &json);
Json toJson(const VpnProps &props);
QString textForm(const VpnProps &props);
size_t qHash(const VpnProps &props, size_t seed = 0);
