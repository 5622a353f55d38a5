/*
 * Carries framed messages between the core and the program over one local socket. send() puts a
 * header before the payload, and incoming bytes go from onReadyRead() through reader_ until it has
 * no complete message left. closedReported_ is set by whichever ending comes first, so closed() is
 * emitted at most once; abort() and close() set it too, so an ending asked for by the core itself
 * emits nothing.
 */
#include "ipc_link.h"

#include <QLocalSocket>

namespace devcore {

IpcLink::IpcLink(std::uint32_t frameLimit, QObject *parent)
    : QObject(parent), frameLimit_(frameLimit), socket_(new QLocalSocket(this))
{
    connect(socket_, &QLocalSocket::connected, this, &IpcLink::connected);
    connect(socket_, &QLocalSocket::readyRead, this, &IpcLink::onReadyRead);
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        if (!closedReported_) {
            closedReported_ = true;
            Q_EMIT closed(QStringLiteral("the program closed the connection"), true);
        }
    });
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (socket_->state() == QLocalSocket::ConnectedState || closedReported_)
            return; // a write error on a live socket is followed by disconnected()
        closedReported_ = true;
        Q_EMIT closed(socket_->errorString(), false);
    });
}

void IpcLink::connectTo(const QString &path)
{
    socket_->connectToServer(path);
}

bool IpcLink::send(std::string_view message)
{
    // frameLimit_ is 32 bits wide, so a size that passes this check also fits the cast below.
    if (message.size() > frameLimit_ || socket_->state() != QLocalSocket::ConnectedState)
        return false;
    const auto header = ipc_wire::encodeHeader(static_cast<std::uint32_t>(message.size()));
    socket_->write(header.data(), static_cast<qint64>(header.size()));
    socket_->write(message.data(), static_cast<qint64>(message.size()));
    return true;
}

void IpcLink::sendRaw(const QByteArray &bytes)
{
    if (socket_->state() == QLocalSocket::ConnectedState)
        socket_->write(bytes);
}

void IpcLink::flush()
{
    if (socket_->state() == QLocalSocket::ConnectedState)
        socket_->flush();
}

void IpcLink::abort()
{
    closedReported_ = true;
    socket_->abort();
}

void IpcLink::close()
{
    // Set before the socket goes down, because the disconnected() handler must find it set.
    closedReported_ = true;
    if (socket_->state() == QLocalSocket::ConnectedState) {
        socket_->flush();
        // Waits at most 1000 ms; abort() drops what is still buffered afterwards.
        if (socket_->bytesToWrite() > 0)
            socket_->waitForBytesWritten(1000);
    }
    socket_->abort();
}

bool IpcLink::isConnected() const
{
    return socket_->state() == QLocalSocket::ConnectedState;
}

void IpcLink::onReadyRead()
{
    const QByteArray bytes = socket_->readAll();
    reader_.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (auto message = reader_.next())
        Q_EMIT messageReceived(*message);
    // Messages completed ahead of the failure have already been delivered by the loop above.
    if (reader_.failed() && !closedReported_) {
        closedReported_ = true;
        socket_->abort();
        Q_EMIT closed(QStringLiteral("the program sent a message larger than the frame limit"), false);
    }
}

} // namespace devcore
