#include "delay_tester.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace devcore {

DelayTester::DelayTester(QObject *parent) : QObject(parent) {}

void DelayTester::test(const Route &route, const QString &url, int timeoutMs, Done done)
{
    const QUrl target(url, QUrl::StrictMode);
    const bool webUrl =
        target.isValid() && !target.host().isEmpty() &&
        (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"));
    if (!webUrl || route.kind == Route::Kind::reject || route.kind == Route::Kind::refused) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(-1); });
        return;
    }

    // A manager per test: every measurement opens its own connection instead of reusing a warm one.
    auto *manager = new QNetworkAccessManager(this);
    if (route.kind == Route::Kind::upstream) {
        const ProxyNode &node = route.node;
        QNetworkProxy proxy(node.type == "socks5" ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                            QString::fromStdString(node.server), node.port);
        proxy.setUser(QString::fromStdString(node.username));
        proxy.setPassword(QString::fromStdString(node.password));
        manager->setProxy(proxy);
    } else {
        manager->setProxy(QNetworkProxy::NoProxy);
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Connection", "close");

    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    QNetworkReply *reply = manager->head(request);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(std::max(1, timeoutMs));

    auto measured = std::make_shared<int>(-1);
    // The head is what counts; a body (or its absence after HEAD) adds nothing to the measurement.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, timer, measured] {
        if (*measured < 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            *measured = std::max<qint64>(1, timer->elapsed());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, manager, timer, measured, done = std::move(done)] {
        int result = *measured;
        if (result < 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            result = static_cast<int>(std::max<qint64>(1, timer->elapsed()));
        reply->deleteLater();
        manager->deleteLater();
        done(result);
    });
}

} // namespace devcore
