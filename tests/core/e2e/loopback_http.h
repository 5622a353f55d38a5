#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <string>
#include <vector>

namespace core_test {

// A web server on the loopback that answers every request with 200 and a fixed body.
class OriginServer
{
  public:
    explicit OriginServer(QByteArray body = "hello from origin");
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString &path) const;
    int requests = 0;

  private:
    QTcpServer server_;
    QByteArray body_;
};

// A plain HTTP proxy on the loopback: forwards absolute-URI GET requests and counts them.
class UpstreamProxy
{
  public:
    UpstreamProxy();
    quint16 port() const { return server_.serverPort(); }
    std::vector<std::string> requestLines;

  private:
    QTcpServer server_;
};

// GET `absoluteUrl` through the HTTP proxy at 127.0.0.1:`proxyPort`, as curl -x would; the whole response,
// or "" when nothing came back within a few seconds.
std::string httpGetViaProxy(quint16 proxyPort, const QString &absoluteUrl);

} // namespace core_test
