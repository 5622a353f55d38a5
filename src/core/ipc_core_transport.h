#pragma once

#include "common/clock.h"
#include "common/completer.h"
#include "core/ipc_bridge.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The byte transport to the core on top of an IPC server (IpcBridge): starts the server, reads its status
// frames into a ready signal, a connected signal and a disconnect callback, hands data frames on as
// messages, sends messages and closes the server.
//
// The connected signal is completed by the first connected frame and replaced by a new open one on every
// disconnected frame (and by disconnected()). Replacing never completes the old signal, so code that must
// not wait forever uses waitConnected(), which follows the replacements and is bounded.
class IPCCoreTransport
{
  public:
    using DataHandler = std::function<void(QByteArray message)>;

    // How long init() waits for the server's ready frame before it gives up.
    static constexpr std::chrono::milliseconds readyTimeout{5000};

    IPCCoreTransport(QString socketPath, std::shared_ptr<IpcBridge> bridge);
    ~IPCCoreTransport();
    IPCCoreTransport(const IPCCoreTransport &) = delete;
    IPCCoreTransport &operator=(const IPCCoreTransport &) = delete;

    const QString &socketPath() const { return socketPath_; }
    IpcBridge &bridge() { return *bridge_; }

    // Starts the server and waits (at most readyTimeout) for its ready frame. Logs "Failed to start IPC
    // server: <error>" and throws when the server cannot be started or does not report ready.
    QCoro::Task<> init();

    // The one listener of the data messages, in arrival order. Messages that came before it was set are
    // handed over at once.
    void setDataHandler(DataHandler handler);
    // Hands the UTF-8 message to the server without waiting. False (with an "IPC error: " log line)
    // when the server could not take it.
    bool send(QByteArrayView message);

    // Opens a new connected signal: from now on, waiters wait for the next core.
    void disconnected();
    // Called on every disconnected frame, after the connected signal was replaced, with the frame's
    // payload: why the server ended the connection (ipc_frame::messageTooLarge), empty when the core went.
    using DisconnectCallback = std::function<void(QByteArrayView reason)>;
    void setDisconnectCallback(DisconnectCallback callback);

    // Stops the server (waiting at most `stopTimeout` for it), resets both signals and ends the data
    // messages. The transport is not used again afterwards.
    QCoro::Task<> close(std::chrono::milliseconds stopTimeout = std::chrono::milliseconds{500});

    // The current connected signal.
    Completer<> completer() const { return connected_; }
    Completer<> readySignal() const { return ready_; }
    bool isConnected() const { return connected_.isCompleted(); }
    bool isClosed() const { return dataClosed_; }

    // True as soon as a core is connected, false when `limit` passed first. Unlike awaiting completer(),
    // this keeps waiting across disconnected frames for the next connected one.
    QCoro::Task<bool> waitConnected(std::chrono::milliseconds limit);
    // Ends every waitConnected() with false at once: no core is coming.
    void abandonWaits() { releaseWaiters(false); }

    // One frame from the server, as the server delivers them (exposed for tests that play the server).
    void handleFrame(QByteArray frame);

  private:
    struct ConnectionWaiter
    {
        Completer<bool> done;
        Timer limit;
    };

    void releaseWaiters(bool connected);

    QString socketPath_;
    std::shared_ptr<IpcBridge> bridge_;
    Completer<> ready_;
    Completer<> connected_;
    DisconnectCallback onDisconnect_;
    DataHandler dataHandler_;
    std::deque<QByteArray> unclaimed_;
    std::vector<std::shared_ptr<ConnectionWaiter>> waiters_;
    bool subscribed_ = false;
    bool dataClosed_ = false;
    // Frames are dropped once this transport is gone; the server may outlive it briefly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
