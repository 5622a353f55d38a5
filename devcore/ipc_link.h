#pragma once

#include "core/ipc_wire.h"

#include <QObject>
#include <QString>
#include <string>
#include <string_view>

class QLocalSocket;

namespace devcore {

// The core's one connection to the program's socket, framed as ipc_wire describes.
class IpcLink : public QObject
{
    Q_OBJECT

  public:
    // Messages over `frameLimit` bytes are neither sent nor read.
    explicit IpcLink(std::uint32_t frameLimit = ipc_wire::kMaxMessageSize, QObject *parent = nullptr);

    void connectTo(const QString &path);

    std::uint32_t frameLimit() const { return frameLimit_; }
    // Sends one framed message; false when it is too large for the frame or the link is down.
    bool send(std::string_view message);
    // Writes bytes as they are, no frame added (used to play a broken peer).
    void sendRaw(const QByteArray &bytes);
    // Hands whatever is buffered to the kernel now, without waiting.
    void flush();
    // Ends the connection at once.
    void abort();
    // Ends the connection after the buffered messages went out (bounded wait).
    void close();
    bool isConnected() const;

  Q_SIGNALS:
    void connected();
    void messageReceived(const std::string &message);
    // The connection could not be made or has ended. orderly: the program closed it.
    void closed(const QString &reason, bool orderly);

  private:
    void onReadyRead();

    std::uint32_t frameLimit_;
    QLocalSocket *socket_;
    ipc_wire::FrameReader reader_{frameLimit_};
    bool closedReported_ = false;
};

} // namespace devcore
