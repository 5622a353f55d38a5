/*
 * Converts three settings records from and to JSON, prints them as text and hashes them. Each
 * record has the same four functions walking the same fields, so a new field has to be added to
 * all four, under one key in the reader and the writer, or it is lost when settings are saved and
 * loaded. VpnProps holds an AccessControlProps, so its functions build on the ones for that
 * record.
 */
#include "models/network_props.h"

#include "models/field_list_text.h"

#include <QHashFunctions>

// The list is built on the first call and then shared by reference, so a caller that wants to
// change it needs its own copy. The patterns cannot express a numeric range, which is why the
// private block 172.16 to 172.31 is spelled out in several entries, beside 10.*, 192.168.* and the
// loopback 127.*.
const QList<QString> &defaultBypassDomain()
{
    // "172.2*" covers 172.20 to 172.29 by prefix, as the desktop's proxy settings match it.
    static const QList<QString> domains{
        QStringLiteral("*debian.org"), QStringLiteral("*kernel.org"),
        QStringLiteral("*gnome.org"),  QStringLiteral("archive.ubuntu.com"),
        QStringLiteral("*kde.org"),    QStringLiteral("localhost"),
        QStringLiteral("*.local"),     QStringLiteral("127.*"),
        QStringLiteral("10.*"),        QStringLiteral("172.16.*"),
        QStringLiteral("172.17.*"),    QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"),    QStringLiteral("172.2*"),
        QStringLiteral("172.30.*"),    QStringLiteral("172.31.*"),
        QStringLiteral("192.168.*"),
    };
    return domains;
}

template <>
NetworkProps fromJson<NetworkProps>(const Json &json)
{
    // A null stands for settings that were never stored and gives the defaults as a whole, before
    // any field is looked up.
    if (json.is_null())
        return NetworkProps{};
    // One default-built record supplies the fallbacks, so a changed initialiser in the struct
    // takes effect here without a second edit.
    const NetworkProps defaults;
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field goes at its declared place.
    return NetworkProps{
        .systemProxy = readField<bool>(json, "systemProxy", defaults.systemProxy),
        .enableProxyGuard = readField<bool>(json, "enableProxyGuard", defaults.enableProxyGuard),
        .proxyGuardDuration = readField<qint64>(json, "proxyGuardDuration", defaults.proxyGuardDuration),
        .bypassDomain = readField<QList<QString>>(json, "bypassDomain", defaults.bypassDomain),
        .routeMode = readField<RouteMode>(json, "routeMode", defaults.routeMode),
        .autoSetSystemDns = readField<bool>(json, "autoSetSystemDns", defaults.autoSetSystemDns),
        .appendSystemDns = readField<bool>(json, "appendSystemDns", defaults.appendSystemDns),
    };
}

Json toJson(const NetworkProps &props)
{
    // These keys are the ones the reader looks up; renaming one here alone would make the stored
    // value fall back to its default on the next load.
    return Json{
        {"systemProxy", props.systemProxy},
        {"enableProxyGuard", props.enableProxyGuard},
        {"proxyGuardDuration", props.proxyGuardDuration},
        {"bypassDomain", props.bypassDomain},
        {"routeMode", props.routeMode},
        {"autoSetSystemDns", props.autoSetSystemDns},
        {"appendSystemDns", props.appendSystemDns},
    };
}

QString textForm(const NetworkProps &props)
{
    return FieldListText("NetworkProps")
        .field("systemProxy", props.systemProxy)
        .field("enableProxyGuard", props.enableProxyGuard)
        .field("proxyGuardDuration", props.proxyGuardDuration)
        .field("bypassDomain", props.bypassDomain)
        .field("routeMode", props.routeMode)
        .field("autoSetSystemDns", props.autoSetSystemDns)
        .field("appendSystemDns", props.appendSystemDns)
        .finish();
}

size_t qHash(const NetworkProps &props, size_t seed)
{
    // The type name is mixed in with the fields, so records of different types that hold the same
    // values do not hash alike merely for that. Only fields that take part in equality belong
    // here, since equal records must give equal hashes.
    return qHashMulti(seed, QStringLiteral("NetworkProps"), props.systemProxy, props.enableProxyGuard,
                      props.proxyGuardDuration, props.bypassDomain, props.routeMode, props.autoSetSystemDns,
                      props.appendSystemDns);
}

template <>
AccessControlProps fromJson<AccessControlProps>(const Json &json)
{
    // Single values fall back to this default-built record, while the two lists are read by
    // readList, which is given no fallback. Unlike the other two readers, this one has no shortcut
    // for null.
    const AccessControlProps defaults;
    return AccessControlProps{
        .enable = readField<bool>(json, "enable", defaults.enable),
        .mode = readField<AccessControlMode>(json, "mode", defaults.mode),
        .acceptList = readList<QString>(json, "acceptList"),
        .rejectList = readList<QString>(json, "rejectList"),
        .sort = readField<AccessSortType>(json, "sort", defaults.sort),
        .isFilterSystemApp = readField<bool>(json, "isFilterSystemApp", defaults.isFilterSystemApp),
        .isFilterNonInternetApp =
            readField<bool>(json, "isFilterNonInternetApp", defaults.isFilterNonInternetApp),
    };
}

Json toJson(const AccessControlProps &props)
{
    return Json{
        {"enable", props.enable},
        {"mode", props.mode},
        {"acceptList", props.acceptList},
        {"rejectList", props.rejectList},
        {"sort", props.sort},
        {"isFilterSystemApp", props.isFilterSystemApp},
        {"isFilterNonInternetApp", props.isFilterNonInternetApp},
    };
}

QString textForm(const AccessControlProps &props)
{
    return FieldListText("AccessControlProps")
        .field("enable", props.enable)
        .field("mode", props.mode)
        .field("acceptList", props.acceptList)
        .field("rejectList", props.rejectList)
        .field("sort", props.sort)
        .field("isFilterSystemApp", props.isFilterSystemApp)
        .field("isFilterNonInternetApp", props.isFilterNonInternetApp)
        .finish();
}

size_t qHash(const AccessControlProps &props, size_t seed)
{
    // Both lists are hashed whatever the mode is, so switching between accepting and rejecting
    // keeps the unused list part of the record's identity.
    return qHashMulti(seed, QStringLiteral("AccessControlProps"), props.enable, props.mode, props.acceptList,
                      props.rejectList, props.sort, props.isFilterSystemApp, props.isFilterNonInternetApp);
}

template <>
VpnProps fromJson<VpnProps>(const Json &json)
{
    // Null gives the struct's own defaults, whereas a field missing from an object falls back to
    // the literals below. The two sources are separate, so a changed default has to be made in
    // both places to keep them alike.
    if (json.is_null())
        return VpnProps{};
    // The nested record is read by its own fromJson above; no fallback is passed for it, unlike
    // the switches.
    return VpnProps{
        .enable = readField<bool>(json, "enable", true),
        .systemProxy = readField<bool>(json, "systemProxy", true),
        .ipv6 = readField<bool>(json, "ipv6", true),
        .allowBypass = readField<bool>(json, "allowBypass", true),
        .dnsHijacking = readField<bool>(json, "dnsHijacking", true),
        .accessControlProps = readField<AccessControlProps>(json, "accessControlProps"),
    };
}

Json toJson(const VpnProps &props)
{
    // The nested record is written as an object under its own key, not flattened, because it has
    // an "enable" of its own that would collide with this one.
    return Json{
        {"enable", props.enable},
        {"systemProxy", props.systemProxy},
        {"ipv6", props.ipv6},
        {"allowBypass", props.allowBypass},
        {"dnsHijacking", props.dnsHijacking},
        {"accessControlProps", props.accessControlProps},
    };
}

QString textForm(const VpnProps &props)
{
    return FieldListText("VpnProps")
        .field("enable", props.enable)
        .field("systemProxy", props.systemProxy)
        .field("ipv6", props.ipv6)
        .field("allowBypass", props.allowBypass)
        .field("dnsHijacking", props.dnsHijacking)
        .field("accessControlProps", props.accessControlProps)
        .finish();
}

size_t qHash(const VpnProps &props, size_t seed)
{
    // The nested record contributes through its own qHash, so a change in one of its lists changes
    // the input to this hash too.
    return qHashMulti(seed, QStringLiteral("VpnProps"), props.enable, props.systemProxy, props.ipv6,
                      props.allowBypass, props.dnsHijacking, props.accessControlProps);
}
