/*
 * Blocking socket helpers for tests that talk to a local proxy; they need no running event loop,
 * since each step waits on the socket itself.
 */
#include "support/proxy_client.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace testproxy {

std::string httpGetViaProxy(quint16 proxyPort, const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, proxyPort);
    if (!socket.waitForConnected(3000))
        return {};
    const QByteArray request = "GET " + url.toEncoded() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
                               "\r\nConnection: close\r\n\r\n";
    socket.write(request);
    if (!socket.waitForBytesWritten(3000))
        return {};
    QByteArray response;
    // The five seconds apply to each wait, not to the whole response.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        response += socket.readAll();
    // Takes what was still buffered when the connection closed and ended the loop.
    response += socket.readAll();
    return response.toStdString();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace testproxy
