#pragma once

#include "proxy/proxy_command.h"

#include <QList>
#include <QString>

// GNOME and MATE keep their proxy settings in GSettings under two schemas of the same shape, written
// through `gsettings`.
namespace SystemProxyGnome {
// "org.gnome.system.proxy" or "org.mate.system.proxy". `backend` must be gnome or mate.
QString schema(LinuxProxyBackend backend);

// The GVariant string array for "ignore-hosts": "[]" when empty, else "['a', 'b']". Inside each item
// a backslash is written "\\" and a single quote "\'", so no entry can end the string early.
QString ignoreHostsList(const QList<QString> &bypassDomain);

// The bypass list, host and port for http, https and socks, then mode "manual".
QList<ProxyCommand> startCommands(const QString &schema, qint64 port, const QList<QString> &bypassDomain);
// Mode "none"; the bypass list, hosts and ports stay as they are.
QList<ProxyCommand> stopCommands(const QString &schema);
} // namespace SystemProxyGnome
