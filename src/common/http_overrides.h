#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>
#include <mutex>

class QNetworkAccessManager;
class QObject;

// What decides the route of the program's own HTTP connections: whether the proxy runs, whether the
// running proxy is suspended (on an excluded Wi-Fi network) and the core's mixed port.
struct ProxyRoute
{
    bool isStart = false;
    bool suspended = false;
    qint64 mixedPort = 7892;

    bool operator==(const ProxyRoute &) const = default;
};

// The process-wide proxy choice. Installed once as the application's proxy factory, it routes every
// HTTP request of every network access manager that has no proxy of its own through the running core's
// mixed port, except requests to 127.0.0.1 and downloads of image files; while the proxy is stopped or
// suspended everything goes direct. Clients that choose their own route (the subscription download goes
// direct, the panel client follows the fallback route) set it on their manager.
//
// Qt may ask for a proxy from any thread, so the choice reads a snapshot of the route that the main
// thread keeps current (setRoute, or followHttpRoute on the state store), never the store itself. Only HTTP
// requests are routed: plain sockets and servers of the process always connect directly. Qt itself
// never sends a request for a loopback host (localhost, 127.0.0.0/8, ::1) through a proxy.
class VantorHttpOverrides : public QNetworkProxyFactory
{
  public:
    // The proxy directives of one connection.
    static inline const QString direct = QStringLiteral("DIRECT");

    VantorHttpOverrides() = default;
    ~VantorHttpOverrides() override;

    // Installs a new instance as the application's proxy factory (Qt owns it from then on) and gives it.
    static VantorHttpOverrides &install();
    // The installed instance, or null when none is installed.
    static VantorHttpOverrides *current();

    // True for the host 127.0.0.1 and for paths that end in an image extension (png, jpg, jpeg, gif,
    // webp, bmp, svg, avif; any letter case).
    static bool shouldBypassProxyForUri(const QUrl &uri);
    // "DIRECT", or "PROXY localhost:" followed by the mixed port while the proxy runs and is not
    // suspended.
    QString handleFindProxy(const QUrl &uri) const;
    // The Qt form of a directive: no proxy for "DIRECT", an HTTP proxy for "PROXY host:port".
    static QNetworkProxy proxyForDirective(const QString &directive);

    // A network access manager whose connections take their route from the installed factory.
    static QNetworkAccessManager *createHttpClient(QObject *parent = nullptr);

    void setRoute(const ProxyRoute &route);
    // Changes only the running flag (the start and stop of the proxy).
    void setRunning(bool isStart);
    // Change only the suspension, only the mixed port.
    void setSuspended(bool suspended);
    void setMixedPort(qint64 port);
    ProxyRoute route() const;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

  private:
    mutable std::mutex m_mutex;
    ProxyRoute m_route;
};
