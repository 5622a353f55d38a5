#pragma once

#include "proxy/proxy_command.h"

#include <QList>
#include <QString>

// KDE keeps its proxy settings in the "Proxy Settings" group of ~/.config/kioslaverc, written through
// kwriteconfig6 (Plasma 6) or kwriteconfig5.
namespace SystemProxyKde {
// "<home>/.config/kioslaverc".
QString kioslavercPath(const QString &home);

// NoProxyFor (entries joined by ","), httpProxy, httpsProxy and socksProxy, then ProxyType 1. The
// mixed port speaks plain HTTP, so httpsProxy points at it with "http://" as httpProxy does.
QList<ProxyCommand> startCommands(const QString &writer, const QString &kioslaverc, qint64 port,
                                  const QList<QString> &bypassDomain);
// ProxyType 0; the other keys stay as they are.
QList<ProxyCommand> stopCommands(const QString &writer, const QString &kioslaverc);
} // namespace SystemProxyKde
