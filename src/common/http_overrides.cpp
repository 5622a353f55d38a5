/*
 * Chooses, for each URL request Qt is about to make, between a direct connection and the local
 * proxy port. Qt calls queryProxy, which has handleFindProxy turn the URL and the current route
 * into a text directive, and proxyForDirective turns that text into a QNetworkProxy. The setters
 * and route() share m_route under one mutex, while an atomic pointer tracks the installed
 * instance. Until a setter marks the proxy as running, a new instance sends everything direct.
 */
#include "common/http_overrides.h"

#include "common/common_print.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <atomic>

namespace {

// Does not own the instance; its destructor clears this pointer.
std::atomic<VantorHttpOverrides *> installedFactory{nullptr};

const QRegularExpression &imageResourcePath()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\.(png|jpg|jpeg|gif|webp|bmp|svg|avif)(\?|#|$))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QString proxyPrefix = QStringLiteral("PROXY ");

} // namespace

VantorHttpOverrides::~VantorHttpOverrides()
{
    // The exchange clears the pointer only if it still names this instance, so destroying one that
    // was never installed leaves the installed one reachable.
    VantorHttpOverrides *self = this;
    installedFactory.compare_exchange_strong(self, nullptr);
}

VantorHttpOverrides &VantorHttpOverrides::install()
{
    auto *factory = new VantorHttpOverrides;
    // Qt deletes the factory it replaces, and this one at exit.
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    // Stored after the call above, because deleting the replaced factory there resets the pointer
    // to null. The old route is not carried over.
    installedFactory.store(factory);
    return *factory;
}

VantorHttpOverrides *VantorHttpOverrides::current()
{
    return installedFactory.load();
}

bool VantorHttpOverrides::shouldBypassProxyForUri(const QUrl &uri)
{
    if (uri.host() == QStringLiteral("127.0.0.1"))
        return true;
    // path() leaves out the query, so "/Logo.PNG?v=2" is matched as "/Logo.PNG" and bypasses the
    // proxy, while "/logo.png.txt" does not.
    return imageResourcePath().match(uri.path()).hasMatch();
}

QString VantorHttpOverrides::handleFindProxy(const QUrl &uri) const
{
    if (shouldBypassProxyForUri(uri))
        return direct;
    // One copy serves both the log line and the decision, so a concurrent setter cannot make them
    // disagree.
    const ProxyRoute current = route();
    // Only the host is logged: a path or query may carry a subscription token.
    commonPrint().log(QStringLiteral("find ") + uri.host() + QStringLiteral(" proxy: ") +
                      (current.isStart ? QStringLiteral("true") : QStringLiteral("false")));
    if (current.isStart && !current.suspended)
        return QStringLiteral("PROXY localhost:") + QString::number(current.mixedPort);
    return direct;
}

QNetworkProxy VantorHttpOverrides::proxyForDirective(const QString &directive)
{
    if (!directive.startsWith(proxyPrefix))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString address = directive.mid(proxyPrefix.size()).trimmed();
    const qsizetype colon = address.lastIndexOf(u':');
    bool ok = false;
    // "localhost:7892" has its colon at 9 and gives port 7892. With no colon or an empty host,
    // `ok` stays false and the result is no proxy, as for port 0 or 70000.
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, address.left(colon), quint16(port));
}

QNetworkAccessManager *VantorHttpOverrides::createHttpClient(QObject *parent)
{
    // A manager without a proxy of its own asks the application factory for every request.
    return new QNetworkAccessManager(parent);
}

void VantorHttpOverrides::setRoute(const ProxyRoute &route)
{
    // The mutex is not recursive, so code holding it must not call route() or another setter.
    std::lock_guard lock(m_mutex);
    m_route = route;
}

void VantorHttpOverrides::setRunning(bool isStart)
{
    std::lock_guard lock(m_mutex);
    m_route.isStart = isStart;
}

ProxyRoute VantorHttpOverrides::route() const
{
    std::lock_guard lock(m_mutex);
    return m_route;
}

void VantorHttpOverrides::setSuspended(bool suspended)
{
    std::lock_guard lock(m_mutex);
    m_route.suspended = suspended;
}

void VantorHttpOverrides::setMixedPort(qint64 port)
{
    std::lock_guard lock(m_mutex);
    m_route.mixedPort = port;
}

QList<QNetworkProxy> VantorHttpOverrides::queryProxy(const QNetworkProxyQuery &query)
{
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxyForDirective(handleFindProxy(query.url()))};
}
