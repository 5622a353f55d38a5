#pragma once

#include "core/ipc_bridge.h"
#include "core/ipc_wire.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The program's own IPC server: listens on a Unix socket, accepts the one core process and turns what
// happens into frames (see ipc_bridge.h). Messages on the socket are framed as ipc_wire describes.
//
// Who may connect (SO_PEERCRED): the process the peer filter accepts (the started core), whatever its
// user; without a filter, any process of this user; nobody else. While one core is connected a second
// connection is refused, unless the connected one no longer passes the filter (an old core that has not
// gone yet) and the newcomer does: the newcomer then replaces it.
//
// A message larger than `frameLimit` is neither sent nor read: sending it fails, and a core announcing one
// loses its connection (the disconnected frame then says ipc_frame::messageTooLarge).
class IpcServer : public QObject, public IpcBridge
{
    Q_OBJECT

  public:
    explicit IpcServer(QObject *parent = nullptr) : IpcServer(ipc_wire::kMaxMessageSize, parent) {}
    explicit IpcServer(std::uint32_t frameLimit, QObject *parent = nullptr);
    ~IpcServer() override;

    void restartIpcServer(const QString &path, FrameSink frames, ErrorSink errors) override;
    std::optional<QString> sendIpcMessage(QByteArrayView message) override;
    QCoro::Task<std::optional<QString>> stopIpcServer() override;
    void setPeerFilter(PeerFilter filter) override;

    bool isListening() const;
    bool hasClient() const;

  private:
    struct Client;

    void onNewConnection();
    void accept(QLocalSocket *socket, qint64 pid);
    void refuse(QLocalSocket *socket, const QString &reason);
    void onReadyRead(QLocalSocket *socket);
    // Ends the current connection and reports it, with `reason` as the disconnected frame's payload;
    // nothing when `socket` is not the current one.
    void dropClient(QLocalSocket *socket, QByteArrayView reason = {});
    void emitFrame(char kind, QByteArrayView payload = {});
    void closeServer();

    std::uint32_t frameLimit_;
    QLocalServer *server_ = nullptr;
    QPointer<QLocalSocket> client_;
    qint64 clientPid_ = 0;
    ipc_wire::FrameReader reader_{frameLimit_};
    FrameSink frames_;
    ErrorSink errors_;
    PeerFilter filter_;
    QString path_;
    // Bumped on every restart and stop, so a queued ready frame of an earlier start is not delivered.
    quint64 generation_ = 0;
};
