/*
 * Times HEAD requests along a route, with a cap on how many run at once. test() answers hopeless
 * requests itself and otherwise starts or queues them; start() picks one of two measuring paths,
 * and both report through a wrapper around finish(), which frees the slot, starts the oldest
 * waiting request and then hands out the result. running_ and waiting_ change without locks, so
 * calls must come from the thread whose event loop serves this object. Direct and single-proxy
 * routes use QNetworkAccessManager, while longer chains drive a TunnelHandshake over a socket of
 * their own.
 */
#include "delay_tester.h"

#include "tunnel_handshake.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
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
    // The -1 goes out through a zero timer, so the callback does not run inside test(). No slot is
    // taken, so such requests overtake the queue.
    if (!webUrl || route.kind == Route::Kind::reject || route.kind == Route::Kind::refused) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(-1); });
        return;
    }
    Request request{route, url, timeoutMs, std::move(done)};
    // Of 300 tests handed over together, 256 start here and 44 wait.
    if (running_ >= maxRunning) {
        waiting_.push_back(std::move(request));
        return;
    }
    start(std::move(request));
}

void DelayTester::start(Request request)
{
    // Each increment is matched by the one decrement in finish(); a measuring path that reported
    // twice or not at all would upset the cap for good.
    ++running_;
    const QUrl target(request.url, QUrl::StrictMode);
    // Every way a measurement ends comes back here once, on a later turn of the loop.
    Done ended = [this, done = std::move(request.done)](int delayMs) { finish(done, delayMs); };
    // A single hop counts as an ordinary proxy, which the network manager can speak to by itself.
    if (request.route.kind == Route::Kind::upstream && request.route.hops.size() > 1)
        testChained(request.route, target, request.timeoutMs, std::move(ended));
    else
        testDirectOrProxied(request.route, target, request.timeoutMs, std::move(ended));
}

void DelayTester::finish(const Done &done, int delayMs)
{
    // The slot must be free before start() takes it again: with a full house the count goes 256,
    // 255, 256.
    --running_;
    // The next one starts before this result goes out, so a caller that hands over more from its result
    // queues behind those already waiting.
    if (!waiting_.empty()) {
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        start(std::move(next));
    }
    done(delayMs);
}

void DelayTester::testDirectOrProxied(const Route &route, const QUrl &target, int timeoutMs, Done done)
{
    // A manager per test: every measurement opens its own connection instead of reusing a warm one, through
    // its own proxy (a manager has one).
    auto *manager = new QNetworkAccessManager(this);
    if (route.kind == Route::Kind::upstream) {
        const ProxyNode &node = route.node;
        // Any node type other than "socks5" is addressed as an HTTP proxy.
        QNetworkProxy proxy(node.type == "socks5" ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                            QString::fromStdString(node.server), node.port);
        proxy.setUser(QString::fromStdString(node.username));
        proxy.setPassword(QString::fromStdString(node.password));
        manager->setProxy(proxy);
    } else {
        manager->setProxy(QNetworkProxy::NoProxy);
    }

    QNetworkRequest request(target);
    // A redirect is itself a response and ends the measurement, and the cache is bypassed so that
    // the time is that of the network.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Connection", "close");

    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    QNetworkReply *reply = manager->head(request);
    // As a child of the reply the timer goes away with it. abort() leads to finished(), so a
    // timeout leaves by the same way as a success. A limit of zero or less becomes 1 ms.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(std::max(1, timeoutMs));

    auto measured = std::make_shared<int>(-1);
    // The head is what counts; a body (or its absence after HEAD) adds nothing to the measurement.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, timer, measured] {
        // Any status counts, a 404 included, and only the first signal sets the time. A head that
        // arrives within the first millisecond reads 0 and is reported as 1.
        if (*measured < 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            *measured = std::max<qint64>(1, timer->elapsed());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, manager, timer, measured, done = std::move(done)] {
        int result = *measured;
        // Covers a status that was not seen in the earlier signal; the time is then taken at the
        // end of the request.
        if (result < 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            result = static_cast<int>(std::max<qint64>(1, timer->elapsed()));
        reply->deleteLater();
        manager->deleteLater();
        done(result);
    });
}

void DelayTester::testChained(const Route &route, const QUrl &target, int timeoutMs, Done done)
{
    const bool secure = target.scheme() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(target.port(secure ? 443 : 80));
    auto *socket = new QSslSocket(this);
    auto handshake = std::make_shared<TunnelHandshake>(
        route.hops, Destination{target.host().toStdString(), port});
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    auto finished = std::make_shared<bool>(false);
    // Timeout, socket error and response can each end the measurement, so the copies of this
    // lambda share one flag and the first wins. The flag is set before abort(), whose own signals
    // may lead back here.
    auto finish = [socket, finished, done = std::move(done)](int result) {
        if (*finished)
            return;
        *finished = true;
        socket->abort();
        socket->deleteLater();
        done(result);
    };
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [finish] { finish(-1); });
    deadline->start(std::max(1, timeoutMs));

    const QByteArray hostHeader = target.authority(QUrl::FullyEncoded).toUtf8();
    QByteArray path = target.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toUtf8();
    const QByteArray request =
        "HEAD " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n";
    auto sendRequest = [socket, request] { socket->write(request); };

    connect(socket, &QSslSocket::connected, socket, [socket, handshake] {
        const std::string first = handshake->begin();
        socket->write(first.data(), static_cast<qint64>(first.size()));
    });
    // For https the request waits for TLS over the tunnel; for plain http it is sent from the
    // readyRead handler as soon as the handshake is done.
    connect(socket, &QSslSocket::encrypted, socket, sendRequest);
    connect(socket, &QSslSocket::readyRead, socket, [socket, handshake, secure, timer, finish, sendRequest, host = target.host()] {
        const QByteArray bytes = socket->readAll();
        // Checked before feed(), so bytes that belong to the tunnel handshake are not taken for
        // the response.
        if (handshake->state() == TunnelHandshake::State::done) {
            // The response head has begun: that is what counts.
            finish(bytes.startsWith("HTTP/") ? static_cast<int>(std::max<qint64>(1, timer->elapsed())) : -1);
            return;
        }
        const std::string next =
            handshake->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (handshake->state() == TunnelHandshake::State::failed) {
            finish(-1);
        } else if (handshake->state() == TunnelHandshake::State::running) {
            if (!next.empty())
                socket->write(next.data(), static_cast<qint64>(next.size()));
        } else if (secure) {
            // The certificate is the destination's, not the first hop's the socket connected to.
            socket->setPeerVerifyName(host);
            socket->startClientEncryption();
        } else {
            sendRequest();
        }
    });
    // A certificate that fails verification ends here too, since TLS errors are not ignored
    // anywhere in this method.
    connect(socket, &QSslSocket::errorOccurred, socket, [finish] { finish(-1); });
    // Connecting comes last, once all handlers are in place. start() sends only routes with more
    // than one hop here, so front() exists.
    const ProxyNode &first = route.hops.front();
    socket->connectToHost(QString::fromStdString(first.server), first.port);
}

} // namespace devcore
