/*
 * Checks how the kernel's routing tables become connectivity kinds, without reading the real
 * machine's state. A fixture builds a small tree in a temporary directory, with proc/ for the two
 * routing tables and sys/ for one directory per interface, and hands both paths to readRoutes().
 * The table cases combine a fixed set of interfaces with different tables and compare the kinds
 * and the default routes that come back. The sysfs cases leave the tables out and ask
 * interfaceKind() directly, so a wrong kind can be told apart from a wrongly read route.
 */
#include "common/route_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using K = ConnectivityResult;

// One interface under the fixture's /sys/class/net: its type, the DEVTYPE of its uevent (none when
// empty) and the names of the marker entries it has (wireless, phy80211, tun_flags).
struct Interface
{
    QString name;
    int type;
    QByteArray devType;
    QStringList markers;
};

// The defaults describe a plain wired card (type 1, no DEVTYPE, no markers), so a case spells out
// just what differs from that.
Interface iface(const char *name, int type = 1, QByteArray devType = {}, QStringList markers = {})
{
    return {QString::fromLatin1(name), type, std::move(devType), std::move(markers)};
}

// Each instance owns its directory, and QTemporaryDir deletes it with the instance, so no case
// sees the files of another.
class RouteFixture
{
  public:
    RouteFixture() { QDir(dir.path()).mkpath(QStringLiteral("proc")); }

    // Parent directories are made first because QFile does not create them. ASSERT_TRUE returns
    // from this function alone: after a failed open the calling test carries on, already marked as
    // failed.
    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // An interface wwan0 with type 519 and DEVTYPE wwan gets a type file holding 519 and a uevent
    // file with the lines INTERFACE=wwan0 and DEVTYPE=wwan. The tun_flags marker is a file with
    // text; other markers are empty directories.
    void add(const Interface &i)
    {
        const QString base = QStringLiteral("sys/") + i.name + u'/';
        write(base + QStringLiteral("type"), QByteArray::number(i.type) + '\n');
        write(base + QStringLiteral("uevent"),
              "INTERFACE=" + i.name.toLatin1() + '\n' +
                  (i.devType.isEmpty() ? "" : "DEVTYPE=" + i.devType + '\n'));
        for (const QString &marker : i.markers) {
            if (marker == QStringLiteral("tun_flags"))
                write(base + marker, "0x1002\n");
            else
                QDir().mkpath(dir.filePath(base + marker));
        }
    }

    RouteState read() const { return route_state::readRoutes(dir.filePath(QStringLiteral("proc")), sys()); }
    QString sys() const { return dir.filePath(QStringLiteral("sys")); }

    QTemporaryDir dir;
};

// Heads every IPv4 table below, so the reader has to get past a line of column names without
// taking it for a route.
const QByteArray v4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The entry every IPv6 table holds for unreachable destinations: a default route that is not up.
const QByteArray v6Unreachable =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

// eth0 and wlan0 have the same type and differ in their markers, so the type alone cannot decide
// between wired and Wi-Fi.
const QList<Interface> machine = {
    iface("eth0"),
    iface("wlan0", 1, {}, {QStringLiteral("wireless"), QStringLiteral("phy80211")}),
    iface("tun0", 65534, {}, {QStringLiteral("tun_flags")}),
    iface("wwan0", 519, "wwan"),
    iface("lo", 772),
};

struct TableCase
{
    const char *name;
    QByteArray route;     // after the header
    QByteArray ipv6Route; // after the unreachable entry
    QList<K> kinds;
    QList<DefaultRoute> routes;
};

TEST(RouteStateTest, DefaultRoutesGiveTheKindsOfTheirInterfaces)
{
    // Gateways are expected as the table's own hex text: 0100A8C0 stays as it is and does not
    // become 192.168.0.1. With the VPN, wlan0 has a default route in both tables, so its kind is
    // listed once but its routes twice, IPv4 before IPv6. In the IPv6-only case the entry with
    // prefix length 40 (hex) must not count, while the one with length 00 does. Flags 0002 lack
    // the lowest bit, which marks a route as up; 0003 has it.
    const QList<TableCase> cases = {
        {"wired",
         "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "",
         {K::ethernet},
         {{QStringLiteral("eth0"), QStringLiteral("0100A8C0")}}},
        {"Wi-Fi",
         "wlan0\t00000000\t010AA8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "",
         {K::wifi},
         {{QStringLiteral("wlan0"), QStringLiteral("010AA8C0")}}},
        {"VPN beside Wi-Fi, Wi-Fi on both families",
         "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t010AA8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe80000000000000000000000000000a 00000258 00000001 00000000 00450003    wlan0\n",
         {K::vpn, K::wifi},
         {{QStringLiteral("tun0"), QStringLiteral("00000000")},
          {QStringLiteral("wlan0"), QStringLiteral("010AA8C0")},
          {QStringLiteral("wlan0"), QStringLiteral("fe80000000000000000000000000000a")}}},
        {"IPv6 only",
         "wwan0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000100 00000001 00000000 00000001    wwan0\n"
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000400 00000001 00000000 00000001    wwan0\n",
         {K::mobile},
         {{QStringLiteral("wwan0"), QStringLiteral("00000000000000000000000000000000")}}},
        {"no default route",
         "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "",
         {K::none},
         {}},
        {"a route that is not up",
         "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
         "",
         {K::none},
         {}},
        {"malformed lines are skipped",
         "eth0\t00000000\t0100A8C0\n"
         "eth0\t00000000\t0100A8C0\tzz\t0\t0\t100\t00000000\t0\t0\t0\n"
         "\n"
         "wlan0\t00000000\t010AA8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "00000000000000000000000000000000 00 garbage\n",
         {K::wifi},
         {{QStringLiteral("wlan0"), QStringLiteral("010AA8C0")}}},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        RouteFixture fixture;
        for (const Interface &i : machine)
            fixture.add(i);
        fixture.write(QStringLiteral("proc/route"), v4Header + c.route);
        fixture.write(QStringLiteral("proc/ipv6_route"), v6Unreachable + c.ipv6Route);
        const RouteState state = fixture.read();
        // QList compares element by element, so the order of the kinds and routes is checked too.
        EXPECT_EQ(state.kinds, c.kinds);
        EXPECT_EQ(state.routes, c.routes);
    }
}

TEST(RouteStateTest, InterfaceKindsFromSysfs)
{
    // Either Wi-Fi marker is enough by itself, and so is either sign of a VPN: tap0 has type 1
    // with tun_flags, vpn0 has type 65534 with nothing else. usb0 and bnep0 share type 1 with a
    // wired card, so their DEVTYPE must win over the type.
    const QList<std::pair<Interface, K>> cases = {
        {iface("wl0", 1, {}, {QStringLiteral("wireless")}), K::wifi},
        {iface("wl1", 1, {}, {QStringLiteral("phy80211")}), K::wifi},
        {iface("usb0", 1, "wwan"), K::mobile},
        {iface("bnep0", 1, "bluetooth"), K::bluetooth},
        {iface("tap0", 1, {}, {QStringLiteral("tun_flags")}), K::vpn},
        {iface("wg0", 65534, "wireguard"), K::vpn},
        {iface("vpn0", 65534), K::vpn},
        {iface("enp3s0"), K::ethernet},
        {iface("sit0", 776), K::other},
    };
    RouteFixture fixture;
    for (const auto &[interface, kind] : cases) {
        fixture.add(interface);
        EXPECT_EQ(route_state::interfaceKind(fixture.sys(), interface.name), kind)
            << interface.name.toStdString();
    }
    // An interface that went away between the route table and its directory.
    EXPECT_EQ(route_state::interfaceKind(fixture.sys(), QStringLiteral("gone0")), K::other);
}

TEST(RouteStateTest, MissingTablesMeanNoRoute)
{
    // Unreadable tables still give a list with the single entry none, not an empty list, so
    // callers find a kind even here.
    const RouteState state =
        route_state::readRoutes(QStringLiteral("/nonexistent/proc"), QStringLiteral("/nonexistent"));
    EXPECT_EQ(state.kinds, QList<K>{K::none});
}

} // namespace
