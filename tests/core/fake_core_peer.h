#pragma once

#include "common/completer.h"
#include "common/json_read.h"
#include "core/ipc_bridge.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core_test {

// Plays the IPC server and the core behind it inside the test: frames are handed to the transport when
// the test says so, sent requests are recorded, and an optional responder answers them.
class FakeCorePeer : public IpcBridge
{
  public:
    // The reply data for a request, or nothing to leave it unanswered.
    using Responder = std::function<std::optional<Json>(const Json &request)>;

    // Settings.
    bool autoReady = true;                   // send the ready frame from restartIpcServer
    std::optional<std::string> startFailure; // restartIpcServer throws this
    bool stopHangs = false;                  // stopIpcServer never finishes
    bool refuseSends = false;                // sendIpcMessage reports a failure
    Responder responder;                     // answers each request (on the next loop turn)
    bool answerAtOnce = false;               // answer inside sendIpcMessage instead

    void restartIpcServer(const QString &path, FrameSink frames, ErrorSink errors) override
    {
        if (startFailure)
            throw std::runtime_error(*startFailure);
        path_ = path;
        frames_ = std::move(frames);
        errors_ = std::move(errors);
        ++restarts;
        if (autoReady)
            frame(ipc_frame::ready);
    }

    std::optional<QString> sendIpcMessage(QByteArrayView message) override;

    QCoro::Task<std::optional<QString>> stopIpcServer() override
    {
        ++stops;
        if (stopHangs) {
            Completer<> never = never_;
            co_await never;
        }
        co_return std::nullopt;
    }

    void setPeerFilter(PeerFilter filter) override { filter_ = std::move(filter); }

    // Playing the server.
    void frame(char kind, QByteArrayView payload = {})
    {
        if (frames_)
            frames_(ipc_frame::make(kind, payload));
    }
    void connectCore() { frame(ipc_frame::connected); }
    void disconnectCore() { frame(ipc_frame::disconnected); }
    void deliver(const Json &message) { frame(ipc_frame::data, QByteArray::fromStdString(message.dump())); }
    void deliverRaw(const QByteArray &bytes) { frame(ipc_frame::data, bytes); }
    void streamError(const QString &text)
    {
        if (errors_)
            errors_(text);
    }

    // The reply to `request`: its method and id, the data and the code (absent when `code` is empty).
    static Json reply(const Json &request, const Json &data, std::optional<int> code = 0);
    // The most recent request of `method`, or null.
    Json lastRequest(const std::string &method) const;
    int requestCount(const std::string &method) const;

    const QString &path() const { return path_; }
    const PeerFilter &peerFilter() const { return filter_; }
    std::vector<Json> sent;
    int restarts = 0;
    int stops = 0;

  private:
    QString path_;
    FrameSink frames_;
    ErrorSink errors_;
    PeerFilter filter_;
    Completer<> never_;
    // Queued answers die with the peer.
    QObject context_;
};

} // namespace core_test
