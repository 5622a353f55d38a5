/*
 * Answers Qt's proxy queries with a replaceable function. setDirective() swaps a shared pointer
 * under the mutex; queryProxy() copies that pointer, releases the mutex, and then calls the
 * function with the URL from urlOfQuery(). createClient() ties a factory to a new manager.
 */
#include "common/directive_proxy_factory.h"

#include "common/http_overrides.h"

#include <QNetworkAccessManager>

DirectiveProxyFactory::DirectiveProxyFactory(Directive directive)
{
    setDirective(std::move(directive));
}

void DirectiveProxyFactory::setDirective(Directive directive)
{
    // An empty function is stored as a null pointer, which queryProxy() reads as no proxy.
    auto next = directive ? std::make_shared<const Directive>(std::move(directive)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_directive = std::move(next);
}

QUrl DirectiveProxyFactory::urlOfQuery(const QNetworkProxyQuery &query)
{
    if (query.url().isValid() && !query.url().isEmpty())
        return query.url();
    QUrl url;
    url.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("http") : query.protocolTag());
    url.setHost(query.peerHostName());
    // A query without a port reports -1; the URL then carries none.
    if (query.peerPort() > 0)
        url.setPort(query.peerPort());
    return url;
}

QList<QNetworkProxy> DirectiveProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    std::shared_ptr<const Directive> directive;
    {
        std::lock_guard lock(m_mutex);
        // This copy keeps the function alive through the call even if setDirective() replaces it
        // meanwhile.
        directive = m_directive;
    }
    // Called outside the lock: the directive may take its own locks.
    if (!directive)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    try {
        return {VantorHttpOverrides::proxyForDirective((*directive)(urlOfQuery(query)))};
    } catch (...) {
        // Qt's network threads must not see an exception; a failing choice means no proxy.
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
}

QNetworkAccessManager *DirectiveProxyFactory::createClient(Directive directive, QObject *parent,
                                                           DirectiveProxyFactory **factory)
{
    auto *client = new QNetworkAccessManager(parent);
    auto *own = new DirectiveProxyFactory(std::move(directive));
    // The manager owns the factory from here on.
    client->setProxyFactory(own);
    // The caller gets a borrowed pointer, which must not be deleted or used after the manager is
    // gone.
    if (factory)
        *factory = own;
    return client;
}
