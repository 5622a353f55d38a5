#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QObject;

// Routes every connection of one network access manager by a proxy directive ("DIRECT" or
// "PROXY host:port") that a function gives for the connection's URL. The panel client and the
// remote-configuration service route this way so that the embedded fallback route applies to them alone.
//
// Qt asks from its network threads, so the directive function must be thread-safe; it may be replaced at
// any time from the main thread. Without a function (or when it throws) every connection goes direct.
// Loopback hosts get no exception: they follow the directive like any other host.
class DirectiveProxyFactory : public QNetworkProxyFactory
{
  public:
    using Directive = std::function<QString(const QUrl &)>;

    explicit DirectiveProxyFactory(Directive directive = {});

    void setDirective(Directive directive);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

    // The URL a query stands for: its own URL, else one made of its protocol tag, host and port.
    static QUrl urlOfQuery(const QNetworkProxyQuery &query);

    // A manager that owns a new factory with `directive`; `factory` (when given) receives the factory so
    // that the caller can replace the directive later.
    static QNetworkAccessManager *createClient(Directive directive, QObject *parent = nullptr,
                                               DirectiveProxyFactory **factory = nullptr);

  private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Directive> m_directive;
};
