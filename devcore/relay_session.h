#pragma once

#include "profile.h"
#include "proxy_protocol.h"
#include "traffic_meter.h"
#include "tunnel_handshake.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

class QTcpSocket;

namespace devcore {

// One client connection of the mixed port: reads the HTTP or SOCKS5 request, asks the router for the way
// out, opens it (directly or through an http or socks5 upstream) and relays bytes both ways until either
// side closes. It deletes itself when done.
class RelaySession : public QObject
{
    Q_OBJECT

  public:
    using Router = std::function<Decision(const Destination &)>;

    RelaySession(QTcpSocket *client, Router router, TrafficMeter *meter, QObject *parent = nullptr);
    ~RelaySession() override;

    const QString &id() const { return id_; }
    // True once the way out is open.
    bool isEstablished() const { return established_; }

    // The connection record as the core reports it (current byte counts).
    Json trackerJson() const;

    // Ends the connection at once, both sides.
    void abort();

  Q_SIGNALS:
    // The way out is open and the relay runs; carries the connection record.
    void established(const devcore::Json &tracker);
    void logLine(devcore::LogLevel level, const QString &line);
    void finished();

  private:
    enum class Inbound { unknown, http, socks5 };
    enum class Phase { sniffing, httpHead, socksGreeting, socksRequest, connecting, relaying, closing, done };

    void onClientReadable();
    void onClientClosed();
    void processHandshake();
    void route();
    void onUpstreamConnected();
    void onUpstreamReadable();
    // The way out is open (directly, or through every hop of a chain): answers the client and relays.
    void openRelay(const std::string &leftover);
    void onUpstreamError();
    void onUpstreamClosed();
    void pump(QTcpSocket *from, QTcpSocket *to, bool upward, bool drain);
    void refuseClient(const std::string &reply);
    void failConnect(const QString &why, int socksCode, int httpStatus);
    void finishIfClosed();
    void finish();
    QString peerText() const;
    QString destinationText() const;
    QString routeText() const;

    QString id_;
    QDateTime start_;
    QPointer<QTcpSocket> client_;
    QPointer<QTcpSocket> upstream_;
    Router router_;
    TrafficMeter *meter_;
    Phase phase_ = Phase::sniffing;
    Inbound inbound_ = Inbound::unknown;
    std::string buffer_;      // client bytes not yet handled during the handshake
    HttpProxyRequest http_;   // the parsed HTTP request
    Destination destination_; // where the client wants to go
    Decision decision_;
    bool forwardViaHttpUpstream_ = false;
    bool viaProxy_ = false;
    bool established_ = false;
    quint64 upload_ = 0;
    quint64 download_ = 0;
    std::optional<TunnelHandshake> tunnel_; // set while a chain of proxies is being opened
    QTimer deadline_; // handshake, connect and closing time limits
};

} // namespace devcore
