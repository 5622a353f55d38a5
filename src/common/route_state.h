#pragma once

// What the machine's connectivity is judged by: its default routes, the kind of interface each leaves
// by, and its own addresses. Read from the kernel's plain-text tables, so tests hand in fixture text and
// a fixture tree in place of /proc/net and /sys/class/net.

#include "enums/connectivity_result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// One default route: the interface it leaves by and its gateway as the kernel's table spells it.
struct DefaultRoute
{
    QString interface;
    QString gateway;

    bool operator==(const DefaultRoute &) const = default;
};

struct RouteState
{
    // One kind per interface that holds a default route, in the order of the routes (IPv4 first);
    // [none] when there is no default route at all.
    QList<ConnectivityResult> kinds;
    // The default routes, sorted, so that two readings compare as sets.
    QList<DefaultRoute> routes;
    // The machine's addresses other than loopback and link-local, sorted.
    QStringList addresses;

    bool operator==(const RouteState &) const = default;
};

namespace route_state {

// The usable default routes of /proc/net/route (destination and mask 0) and /proc/net/ipv6_route
// (::/0), in the table's order. Routes that are not up or that reject are left out, as are lines that
// do not parse.
QList<DefaultRoute> ipv4DefaultRoutes(QByteArrayView table);
QList<DefaultRoute> ipv6DefaultRoutes(QByteArrayView table);

// The kind of the interface `name`, from its directory under `sysClassNet` (/sys/class/net).
ConnectivityResult interfaceKind(const QString &sysClassNet, const QString &name);

// The kinds of the routes' interfaces in route order without repeats; [none] for no route.
QList<ConnectivityResult> kindsOf(const QList<DefaultRoute> &routes, const QString &sysClassNet);

// The routes and kinds from the two tables under `procNet` (/proc/net) and the interfaces under
// `sysClassNet`; no addresses.
RouteState readRoutes(const QString &procNet, const QString &sysClassNet);

// The machine's state now: its routes and its addresses.
RouteState read();

} // namespace route_state
