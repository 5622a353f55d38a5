/*
 * Accepts TCP connections on the loopback and hands each socket to a RelaySession, which gets the
 * shared router and meter. The listener keeps guarded pointers to its sessions to list or abort
 * them, and drops an entry when its session emits finished. start() ends the earlier listener and
 * its connections before it binds, so a failed start leaves nothing listening.
 */
#include "mixed_listener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace devcore {

MixedListener::MixedListener(RelaySession::Router router, TrafficMeter *meter, QObject *parent)
    : QObject(parent), router_(std::move(router)), meter_(meter)
{
}

MixedListener::~MixedListener()
{
    stop();
}

bool MixedListener::start(quint16 port, QString *error, bool *inUse)
{
    stop();
    auto *server = new QTcpServer(this);
    // Loopback only: the port has no authentication, so it must not be reachable from the network.
    if (!server->listen(QHostAddress::LocalHost, port)) {
        // The reasons are read out before the server that holds them is deleted.
        if (error)
            *error = server->errorString();
        if (inUse)
            *inUse = server->serverError() == QAbstractSocket::AddressInUseError;
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &MixedListener::onNewConnection);
    server_ = server;
    return true;
}

void MixedListener::stop()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    closeAll();
}

bool MixedListener::isListening() const
{
    return server_ && server_->isListening();
}

quint16 MixedListener::port() const
{
    return server_ ? server_->serverPort() : 0;
}

void MixedListener::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        auto *session = new RelaySession(socket, router_, meter_, this);
        sessions_.append(session);
        connect(session, &RelaySession::established, this, &MixedListener::connectionOpened);
        connect(session, &RelaySession::logLine, this, &MixedListener::logLine);
        connect(session, &RelaySession::finished, this, [this, session] { sessions_.removeAll(session); });
    }
}

void MixedListener::closeAll()
{
    // Iterates over a copy: a session that emits finished during abort() removes itself from
    // sessions_, which would upset a loop over the list itself.
    const auto sessions = sessions_;
    for (const auto &session : sessions)
        if (session)
            session->abort();
    sessions_.clear();
}

bool MixedListener::closeConnection(const QString &id)
{
    for (const auto &session : sessions_) {
        if (session && session->id() == id) {
            session->abort();
            return true;
        }
    }
    return false;
}

Json MixedListener::connections() const
{
    Json out = Json::array();
    for (const auto &session : sessions_)
        if (session && session->isEstablished())
            out.push_back(session->trackerJson());
    return out;
}

} // namespace devcore
