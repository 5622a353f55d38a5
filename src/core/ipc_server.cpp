#include "core/ipc_server.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PeerCredentials
{
    qint64 pid = 0;
    uid_t uid = 0;
};

std::optional<PeerCredentials> peerOf(QLocalSocket *socket)
{
    const auto fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

// A socket left behind by an earlier run at the same path would make listening fail, so it is removed.
// False when something else sits there: that is never removed or replaced.
bool clearSocketPath(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0)
        return true;
    if (!S_ISSOCK(info.st_mode))
        return false;
    ::unlink(native.constData());
    return true;
}

} // namespace

IpcServer::IpcServer(std::uint32_t frameLimit, QObject *parent) : QObject(parent), frameLimit_(frameLimit) {}

IpcServer::~IpcServer()
{
    frames_ = nullptr;
    errors_ = nullptr;
    ++generation_;
    closeServer();
}

void IpcServer::restartIpcServer(const QString &path, FrameSink frames, ErrorSink errors)
{
    ++generation_;
    frames_ = nullptr;
    closeServer();
    frames_ = std::move(frames);
    errors_ = std::move(errors);
    path_ = path;

    if (!clearSocketPath(path))
        throw std::runtime_error("cannot listen on the IPC socket: " + path.toStdString() +
                                 " exists and is not a socket");
    server_ = new QLocalServer(this);
    // The directory is already private to this user; the socket itself is made owner-only as well.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        const QString reason = server_->errorString();
        delete server_;
        server_ = nullptr;
        throw std::runtime_error("cannot listen on the IPC socket: " + reason.toStdString());
    }
    connect(server_, &QLocalServer::newConnection, this, &IpcServer::onNewConnection);

    // The ready frame arrives like every other frame: from the event loop, after this call returned.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_ && server_)
                emitFrame(ipc_frame::ready);
        },
        Qt::QueuedConnection);
}

std::optional<QString> IpcServer::sendIpcMessage(QByteArrayView message)
{
    if (!client_ || client_->state() != QLocalSocket::ConnectedState)
        return QStringLiteral("no core is connected");
    if (static_cast<std::uint64_t>(message.size()) > frameLimit_)
        return QStringLiteral("message of %1 bytes exceeds the frame limit").arg(message.size());
    const auto header = ipc_wire::encodeHeader(static_cast<std::uint32_t>(message.size()));
    QByteArray frame;
    frame.reserve(static_cast<qsizetype>(header.size()) + message.size());
    frame.append(header.data(), static_cast<qsizetype>(header.size()));
    frame.append(message);
    if (client_->write(frame) != frame.size())
        return QStringLiteral("write failed: ") + client_->errorString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> IpcServer::stopIpcServer()
{
    ++generation_;
    closeServer();
    co_return std::nullopt;
}

void IpcServer::setPeerFilter(PeerFilter filter)
{
    filter_ = std::move(filter);
}

bool IpcServer::isListening() const
{
    return server_ && server_->isListening();
}

bool IpcServer::hasClient() const
{
    return client_ != nullptr;
}

void IpcServer::onNewConnection()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket *socket = server_->nextPendingConnection();
        if (!socket)
            return;
        const auto peer = peerOf(socket);
        if (!peer) {
            refuse(socket, QStringLiteral("the peer's credentials cannot be read"));
            continue;
        }
        // The core this program started is accepted whatever its user: made set-user-id root for TUN, it
        // runs as another user than ours. Any other process of another user is refused.
        const bool startedCore = filter_ && filter_(peer->pid);
        if (!startedCore && peer->uid != ::geteuid()) {
            refuse(socket, QStringLiteral("a process of another user (uid %1)").arg(peer->uid));
            continue;
        }
        if (!startedCore && filter_) {
            refuse(socket, QStringLiteral("process %1 is not the started core").arg(peer->pid));
            continue;
        }
        if (client_) {
            // The connected peer is an old core on its way out: the started one takes its place.
            if (filter_ && !filter_(clientPid_)) {
                dropClient(client_);
            } else {
                refuse(socket, QStringLiteral("a second client (process %1)").arg(peer->pid));
                continue;
            }
        }
        accept(socket, peer->pid);
    }
}

void IpcServer::accept(QLocalSocket *socket, qint64 pid)
{
    client_ = socket;
    clientPid_ = pid;
    reader_ = ipc_wire::FrameReader(frameLimit_);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropClient(socket); });
    emitFrame(ipc_frame::connected);
    // Whatever arrived before the connection was taken is read now.
    if (client_ == socket && socket->bytesAvailable() > 0)
        onReadyRead(socket);
}

void IpcServer::refuse(QLocalSocket *socket, const QString &reason)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emitFrame(ipc_frame::error, QByteArray("refused a connection: ") + reason.toUtf8());
}

void IpcServer::onReadyRead(QLocalSocket *socket)
{
    if (socket != client_)
        return;
    const QByteArray bytes = socket->readAll();
    reader_.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (auto message = reader_.next()) {
        emitFrame(ipc_frame::data, QByteArrayView(message->data(), static_cast<qsizetype>(message->size())));
        // Handling a message may stop the server or end this connection.
        if (socket != client_)
            return;
    }
    if (reader_.failed()) {
        emitFrame(ipc_frame::error, QByteArray("the core announced a message larger than the frame limit; "
                                               "the connection is closed"));
        dropClient(socket, ipc_frame::messageTooLarge);
    }
}

void IpcServer::dropClient(QLocalSocket *socket, QByteArrayView reason)
{
    if (!socket || socket != client_)
        return;
    client_ = nullptr;
    clientPid_ = 0;
    reader_ = ipc_wire::FrameReader(frameLimit_);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emitFrame(ipc_frame::disconnected, reason);
}

void IpcServer::emitFrame(char kind, QByteArrayView payload)
{
    if (frames_) {
        // A copy: the sink may replace frames_ (a restart) while it runs.
        const FrameSink sink = frames_;
        sink(ipc_frame::make(kind, payload));
    }
}

void IpcServer::closeServer()
{
    dropClient(client_);
    if (server_) {
        server_->disconnect(this);
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
        clearSocketPath(path_);
    }
}
