#pragma once

#include "relay_session.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;

namespace devcore {

// The mixed port: one TCP listener on the loopback that serves HTTP proxy requests (absolute URI and
// CONNECT) and SOCKS5 on the same port, and keeps the list of open connections.
class MixedListener : public QObject
{
    Q_OBJECT

  public:
    MixedListener(RelaySession::Router router, TrafficMeter *meter, QObject *parent = nullptr);
    ~MixedListener() override;

    // Listens on 127.0.0.1:port (stopping an earlier listener first). False with the reason on failure;
    // `inUse` tells whether the reason is that another socket holds the address.
    bool start(quint16 port, QString *error, bool *inUse = nullptr);
    // Stops listening and ends every open connection.
    void stop();
    bool isListening() const;
    quint16 port() const;

    void closeAll();
    bool closeConnection(const QString &id);
    // The records of the open connections.
    Json connections() const;

  Q_SIGNALS:
    void connectionOpened(const devcore::Json &tracker);
    void logLine(devcore::LogLevel level, const QString &line);

  private:
    void onNewConnection();

    RelaySession::Router router_;
    TrafficMeter *meter_;
    QTcpServer *server_ = nullptr;
    QList<QPointer<RelaySession>> sessions_;
};

} // namespace devcore
