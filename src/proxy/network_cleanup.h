#pragma once

#include "proxy/proxy_platform.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// Switches the desktop proxy through the platform switcher and keeps a marker file that exists exactly
// while this program has the desktop proxy set. The marker is the only state that outlives the
// process: finding it at start-up means the last run ended without switching the proxy off (a crash,
// a kill), and the desktop would otherwise keep pointing at a port nobody listens on.
class NetworkCleanup
{
  public:
    // "system_proxy_active.marker" in the application-support directory.
    static QString markerPath();

    // False when there is no switcher or the port is below 1; otherwise the switcher's result. The
    // marker is written before the switcher is asked; a start that fails (or throws) leaves it as it
    // was before.
    QCoro::Task<bool> startSystemProxy(qint64 port, QList<QString> bypass);
    // False only when the switcher reported a failure (an absent result counts as success). The marker
    // is removed whatever the result, also when the switcher throws (the error then passes on).
    QCoro::Task<bool> stopSystemProxy();

    // Marker file operations; file errors are ignored.
    QCoro::Task<> markProxyActive();
    void clearProxyMarker();
    bool hasStaleProxyMarker() const;

    // At start-up: when the marker is there, logs a warning and switches the desktop proxy off. Never
    // throws; a failure is logged.
    QCoro::Task<> recoverFromAbnormalExit();
    // Nothing to flush on this platform.
    QCoro::Task<> flushSystemDnsCache();

    // The switcher in use (the process-wide SystemProxy unless replaced); nullptr means none.
    ProxyPlatform *platform() const { return m_platform; }
    void setPlatform(ProxyPlatform *platform) { m_platform = platform; }

  private:
    ProxyPlatform *m_platform = defaultPlatform();

    static ProxyPlatform *defaultPlatform();
};

// The process-wide instance.
NetworkCleanup &networkCleanup();
