/*
 * Runs both ends of a proxied HTTP exchange on the loopback, driven by Qt socket signals, so they
 * progress only while the event loop runs. A client call sends an absolute-URI GET to a proxy
 * port; the forwarding proxy notes its request line, reopens it as an origin-form GET and relays
 * the bytes back. Closing the connection marks the end of a response on every hop.
 */
#include "loopback_http.h"

#include "core/test_await.h"

#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace core_test {

OriginServer::OriginServer(QByteArray body) : body_(std::move(body))
{
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // Shared by the handler's calls, since a request head may arrive in several pieces.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n"))
                    return;
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                              "\r\nConnection: close\r\n\r\n" + body_);
                // Closes only after the pending response bytes are written.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString OriginServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

UpstreamProxy::UpstreamProxy()
{
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *client = server_.nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
                if (head->endsWith("\r\n\r\n"))
                    return; // already forwarding
                *head += client->readAll();
                const auto end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray line = head->left(head->indexOf("\r\n"));
                // Recorded before the checks below, so a refused request is listed too.
                requestLines.push_back(line.toStdString());
                // Cutting right after the blank line keeps the endsWith test above true, so later
                // input cannot open a second origin connection.
                head->truncate(end + 4);
                const QList<QByteArray> parts = line.split(' ');
                const QUrl target(QString::fromLatin1(parts.value(1)));
                // "CONNECT h:443 HTTP/1.1" has three parts but is not a GET, so it gets the 400.
                if (parts.size() != 3 || parts[0] != "GET" || !target.isValid()) {
                    client->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                // The client socket owns this one, so deleting the client ends the forwarding as
                // well.
                auto *origin = new QTcpSocket(client);
                QObject::connect(origin, &QTcpSocket::connected, origin, [origin, target] {
                    const QByteArray path = target.path(QUrl::FullyEncoded).toUtf8();
                    origin->write("GET " + (path.isEmpty() ? QByteArray("/") : path) + " HTTP/1.1\r\nHost: " +
                                  target.authority().toUtf8() + "\r\nConnection: close\r\n\r\n");
                });
                QObject::connect(origin, &QTcpSocket::readyRead, client,
                                 [origin, client] { client->write(origin->readAll()); });
                QObject::connect(origin, &QTcpSocket::disconnected, client,
                                 [client] { client->disconnectFromHost(); });
                // Port 80 applies when the URL names none.
                origin->connectToHost(target.host(), quint16(target.port(80)));
            });
        }
    });
}

std::string httpGetViaProxy(quint16 proxyPort, const QString &absoluteUrl)
{
    QTcpSocket socket;
    std::string received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll().toStdString(); });
    socket.connectToHost(QHostAddress::LocalHost, proxyPort);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000))
        return {};
    const QUrl url(absoluteUrl);
    socket.write("GET " + absoluteUrl.toUtf8() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
                 "\r\nUser-Agent: curl/8\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // The result is ignored: on a time-out the caller gets whatever part has arrived.
    spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    return received;
}

} // namespace core_test
