/*
 * Turns the kernel's text route tables and the interface directories into a RouteState that can be
 * compared with an earlier one. read() hands the system paths to readRoutes(), which parses the
 * IPv4 table before the IPv6 one, has kindsOf() classify the interfaces through interfaceKind(),
 * and sorts the routes last; read() then adds the addresses. Nothing is kept between calls. A file
 * that cannot be opened reads as empty text, so it gives no routes rather than an error.
 */
#include "common/route_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>

namespace route_state {
// Helpers inside the namespace: sources of this folder may compile together with their own helpers.
namespace {

// Route flags of the kernel's tables (linux/route.h).
constexpr uint routeUp = 0x0001;
constexpr uint routeReject = 0x0200;
// Interface types of /sys/class/net/<if>/type (linux/if_arp.h).
constexpr int typeEthernet = 1;
constexpr int typeNone = 65534; // tunnels without a link layer (wireguard, tun)

// The fields are views into `line`, so they are valid only while its text lives. A run of blanks
// is one separator: "a  b" gives two fields, not three.
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        // Trailing blanks leave `start` at the end of the line; without this check they would add
        // an empty field.
        if (at > start)
            fields.append(line.sliced(start, at - start));
    }
    return fields;
}

// A last line without a newline is still delivered, and a final newline adds no empty line: "a\nb"
// calls `fn` with "a" and "b", then `start` is 4, past the size of 3.
template <typename Fn> void forEachLine(QByteArrayView text, Fn fn)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        fn(text.sliced(start, end - start));
        start = end + 1;
    }
}

bool isHex(QByteArrayView text)
{
    // all_of holds for an empty range, so emptiness is tested separately.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool isZero(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

// The route's flags when they are hex and say the route is up and usable.
bool usable(QByteArrayView flags)
{
    // Eight hex digits are the most that fit the 32-bit value below.
    if (!isHex(flags) || flags.size() > 8)
        return false;
    const uint value = QByteArray(flags.data(), flags.size()).toUInt(nullptr, 16);
    // 0003 has the up bit and passes; 0201 has it too, but is refused for its reject bit.
    return (value & routeUp) && !(value & routeReject);
}

// An interface name from a table line; names are short and never a path.
bool plausibleName(QByteArrayView name)
{
    return !name.isEmpty() && name.size() <= 15 && !name.contains('/') && name != "." && name != "..";
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QList<DefaultRoute> ipv4DefaultRoutes(QByteArrayView table)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    QList<DefaultRoute> routes;
    forEachLine(table, [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fieldsOf(line);
        if (f.size() < 8 || !plausibleName(f[0]) || f[1].size() != 8 || !isZero(f[1]) || f[7].size() != 8 ||
            !isZero(f[7]) || !isHex(f[2]) || !usable(f[3]))
            return;
        routes.append({QString::fromLatin1(f[0]), QString::fromLatin1(f[2]).toUpper()});
    });
    return routes;
}

QList<DefaultRoute> ipv6DefaultRoutes(QByteArrayView table)
{
    // Destination PrefixLength Source PrefixLength NextHop Metric RefCnt Use Flags Iface
    QList<DefaultRoute> routes;
    forEachLine(table, [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fieldsOf(line);
        // The prefix length is tested too, so ::/1 is not taken for a default route.
        if (f.size() < 10 || f[0].size() != 32 || !isZero(f[0]) || !isZero(f[1]) || f[4].size() != 32 ||
            !isHex(f[4]) || !usable(f[8]) || !plausibleName(f[9]))
            return;
        routes.append({QString::fromLatin1(f[9]), QString::fromLatin1(f[4]).toLower()});
    });
    return routes;
}

ConnectivityResult interfaceKind(const QString &sysClassNet, const QString &name)
{
    const QDir dir(sysClassNet + u'/' + name);
    // An empty name would resolve to `sysClassNet` itself, which exists, so it is refused
    // explicitly.
    if (name.isEmpty() || name.contains(u'/') || !dir.exists())
        return ConnectivityResult::other;
    // Tested before the type number, because Wi-Fi interfaces commonly report the Ethernet type as
    // well.
    if (dir.exists(QStringLiteral("wireless")) || dir.exists(QStringLiteral("phy80211")))
        return ConnectivityResult::wifi;
    QByteArray devType;
    forEachLine(readFile(dir.filePath(QStringLiteral("uevent"))), [&](QByteArrayView line) {
        // Copied, because the file's bytes are gone once forEachLine returns.
        if (line.startsWith("DEVTYPE="))
            devType = line.sliced(8).trimmed().toByteArray();
    });
    if (devType == "wwan")
        return ConnectivityResult::mobile;
    if (devType == "bluetooth")
        return ConnectivityResult::bluetooth;
    bool known = false;
    const int type = readFile(dir.filePath(QStringLiteral("type"))).trimmed().toInt(&known);
    // Must precede the Ethernet test: a tap device has tun_flags but reports the Ethernet type.
    if (devType == "wireguard" || QFileInfo::exists(dir.filePath(QStringLiteral("tun_flags"))) ||
        (known && type == typeNone))
        return ConnectivityResult::vpn;
    if (known && type == typeEthernet)
        return ConnectivityResult::ethernet;
    return ConnectivityResult::other;
}

QList<ConnectivityResult> kindsOf(const QList<DefaultRoute> &routes, const QString &sysClassNet)
{
    if (routes.isEmpty())
        return {ConnectivityResult::none};
    QList<ConnectivityResult> kinds;
    QStringList seen;
    for (const DefaultRoute &route : routes) {
        if (seen.contains(route.interface))
            continue;
        seen.append(route.interface);
        const ConnectivityResult kind = interfaceKind(sysClassNet, route.interface);
        // Two Ethernet interfaces give a single entry, so the list may be shorter than `seen`.
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    return kinds;
}

RouteState readRoutes(const QString &procNet, const QString &sysClassNet)
{
    QList<DefaultRoute> routes = ipv4DefaultRoutes(readFile(procNet + QStringLiteral("/route")));
    routes.append(ipv6DefaultRoutes(readFile(procNet + QStringLiteral("/ipv6_route"))));
    // The kinds are taken before the sort below, which keeps them in table order, IPv4 first.
    RouteState state{.kinds = kindsOf(routes, sysClassNet), .routes = routes, .addresses = {}};
    std::sort(state.routes.begin(), state.routes.end(), [](const DefaultRoute &a, const DefaultRoute &b) {
        return std::tie(a.interface, a.gateway) < std::tie(b.interface, b.gateway);
    });
    return state;
}

RouteState read()
{
    RouteState state = readRoutes(QStringLiteral("/proc/net"), QStringLiteral("/sys/class/net"));
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && !address.isLinkLocal())
            state.addresses.append(address.toString());
    }
    // Sorted so that the order in which interfaces are enumerated does not make two readings
    // differ.
    state.addresses.sort();
    state.addresses.removeDuplicates();
    return state;
}

} // namespace route_state
