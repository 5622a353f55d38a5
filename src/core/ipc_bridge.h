#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// The four operations the transport needs from an IPC server that listens on a Unix socket and carries
// the core's messages, and the frames it reports back. IpcServer is the program's own implementation;
// tests substitute a fake peer.
//
// A frame is one byte list: its first byte is the kind, the rest its payload.
//   0 ready        the server listens on the socket path
//   1 connected    the core has connected
//   2 disconnected that connection has ended; the payload says why when the server ended it
//                  (messageTooLarge: the core announced a message over the frame limit), else it is empty
//   3 data         one complete message from the core (UTF-8 JSON)
//   4 error        the server reports a failure (UTF-8 text)
namespace ipc_frame {
inline constexpr char ready = 0;
inline constexpr char connected = 1;
inline constexpr char disconnected = 2;
inline constexpr char data = 3;
inline constexpr char error = 4;

// The payload of a disconnected frame when the server closed the connection over a message too large.
inline constexpr char messageTooLarge[] = "message too large";

inline QByteArray make(char kind, QByteArrayView payload = {})
{
    QByteArray frame;
    frame.reserve(1 + payload.size());
    frame.append(kind);
    frame.append(payload);
    return frame;
}
} // namespace ipc_frame

class IpcBridge
{
  public:
    // Frames, in the order the server produces them, one at a time on the event loop; each is the sink's
    // to keep.
    using FrameSink = std::function<void(QByteArray frame)>;
    // Failures of the frame stream itself (as opposed to error frames).
    using ErrorSink = std::function<void(const QString &error)>;
    // Whether a connecting process is the core that was started (by its pid); such a process is accepted
    // whatever its user.
    using PeerFilter = std::function<bool(qint64 pid)>;

    virtual ~IpcBridge() = default;

    // Starts, or starts again, listening on `path`; a ready frame follows once it listens. Throws
    // std::runtime_error with the failure's text when it cannot listen.
    virtual void restartIpcServer(const QString &path, FrameSink frames, ErrorSink errors) = 0;
    // Hands one complete message to the connected core; the failure's text when it could not.
    virtual std::optional<QString> sendIpcMessage(QByteArrayView message) = 0;
    // Ends listening and any connection; the failure's text, if any.
    virtual QCoro::Task<std::optional<QString>> stopIpcServer() = 0;
    // Which process may connect as the core; every other one is refused.
    virtual void setPeerFilter(PeerFilter filter) = 0;
};
