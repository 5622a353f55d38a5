/*
 * Turns the frames a bridge delivers, each tagged by its first byte, into signals, callbacks and
 * messages for the coroutines that wait for the core. init() hands the bridge sinks that lead to
 * handleFrame() and then waits for the ready frame; later frames complete or replace connected_,
 * release waiters_ or reach the data handler. The sinks and the waiters' timers capture this, so
 * they check alive_ before they touch a member. close() turns frame delivery off before it stops
 * the server, and nothing here turns dataClosed_ off again.
 */
#include "core/ipc_core_transport.h"

#include "common/common_print.h"
#include "common/future_ext.h"

#include <exception>
#include <utility>

namespace {

void transportLog(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

} // namespace

IPCCoreTransport::IPCCoreTransport(QString socketPath, std::shared_ptr<IpcBridge> bridge)
    : socketPath_(std::move(socketPath)), bridge_(std::move(bridge))
{
}

IPCCoreTransport::~IPCCoreTransport()
{
    *alive_ = false;
    subscribed_ = false;
    // Waiters are not resumed from a destructor: what they would run next may already be gone.
    for (const auto &waiter : waiters_)
        waiter->limit.cancel();
}

QCoro::Task<> IPCCoreTransport::init()
{
    // The bridge may still hold the sinks after this object is destroyed. They must test the flag
    // before subscribed_, which is itself a member.
    const std::weak_ptr<bool> alive = alive_;
    try {
        // Set before the restart: the sinks drop whatever arrives while it is false, including a
        // frame delivered during the call.
        subscribed_ = true;
        bridge_->restartIpcServer(
            socketPath_,
            [this, alive](QByteArray frame) {
                if (const auto token = alive.lock(); token && *token && subscribed_)
                    handleFrame(std::move(frame));
            },
            [this, alive](const QString &error) {
                if (const auto token = alive.lock(); token && *token && subscribed_)
                    transportLog(QStringLiteral("IPC error: ") + error, LogLevel::error);
            });
    } catch (const std::exception &error) {
        subscribed_ = false;
        transportLog(QStringLiteral("Failed to start IPC server: ") + QString::fromUtf8(error.what()),
            LogLevel::error);
        throw;
    }

    // No fallback result is given here, so an expired limit surfaces as the TimeoutError caught
    // below.
    TimeoutOptions<void> options{.limit = readyTimeout};
    auto waiting = withTimeout(ready_.future(), std::move(options));
    try {
        co_await waiting;
    } catch (const TimeoutError &) {
        // The 5000 ms limit is cast to whole seconds, so the text reads "within 5 s".
        const QString reason =
            QStringLiteral("the IPC server did not report ready within %1 s")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(readyTimeout).count());
        transportLog(QStringLiteral("Failed to start IPC server: ") + reason, LogLevel::error);
        throw std::runtime_error(reason.toStdString());
    }
}

void IPCCoreTransport::setDataHandler(DataHandler handler)
{
    dataHandler_ = std::move(handler);
    // The conditions are tested again after each message because the handler may close the
    // transport. A message leaves the queue before the call, so a nested call cannot deliver it
    // twice.
    while (dataHandler_ && !unclaimed_.empty() && !dataClosed_) {
        QByteArray message = std::move(unclaimed_.front());
        unclaimed_.pop_front();
        dataHandler_(std::move(message));
    }
}

bool IPCCoreTransport::send(QByteArrayView message)
{
    if (const auto failure = bridge_->sendIpcMessage(message)) {
        transportLog(QStringLiteral("IPC error: ") + *failure, LogLevel::error);
        return false;
    }
    return true;
}

void IPCCoreTransport::disconnected()
{
    // Entries in waiters_ have completers of their own, so replacing this signal neither wakes nor
    // loses them.
    connected_ = Completer<>();
}

void IPCCoreTransport::setDisconnectCallback(DisconnectCallback callback)
{
    onDisconnect_ = std::move(callback);
}

QCoro::Task<> IPCCoreTransport::close(std::chrono::milliseconds stopTimeout)
{
    // Cleared first, so the disconnected frame that the server emits while stopping is dropped and
    // onDisconnect_ does not run for a requested close.
    subscribed_ = false;
    try {
        TimeoutOptions<std::optional<QString>> options{.limit = stopTimeout,
                                                       .onTimeout = [] { return std::optional<QString>(); }};
        auto stopping = withTimeout(bridge_->stopIpcServer(), std::move(options));
        co_await stopping;
    } catch (...) {
        // A server that fails to stop is left behind; the transport is done with it either way.
    }
    ready_ = Completer<>();
    connected_ = Completer<>();
    // Set before the waiters are released: one that resumes and calls waitConnected() again gets
    // false at once instead of a new wait.
    dataClosed_ = true;
    unclaimed_.clear();
    releaseWaiters(false);
}

QCoro::Task<bool> IPCCoreTransport::waitConnected(std::chrono::milliseconds limit)
{
    if (connected_.isCompleted())
        co_return true;
    if (dataClosed_)
        co_return false;
    auto waiter = std::make_shared<ConnectionWaiter>();
    // Kept as a local copy because the waiter is moved into the list, and its entry is gone by the
    // time the await resumes.
    Completer<bool> done = waiter->done;
    const std::weak_ptr<ConnectionWaiter> weak = waiter;
    const std::weak_ptr<bool> alive = alive_;
    // The waiter owns this timer, so the callback holds it weakly; a shared capture would let the
    // waiter keep itself alive.
    waiter->limit = appClock().start(limit, [this, weak, alive] {
        const auto expired = weak.lock();
        if (!expired)
            return;
        if (const auto token = alive.lock(); token && *token)
            std::erase(waiters_, expired);
        safeCompleter(expired->done, false);
    });
    waiters_.push_back(std::move(waiter));
    co_return co_await done;
}

void IPCCoreTransport::releaseWaiters(bool connected)
{
    // The list is emptied before anyone is completed, since a resumed coroutine may add a new
    // waiter and would otherwise change the vector during the loop.
    const auto waiters = std::exchange(waiters_, {});
    for (const auto &waiter : waiters) {
        waiter->limit.cancel();
        safeCompleter(waiter->done, connected);
    }
}

void IPCCoreTransport::handleFrame(QByteArray frame)
{
    if (frame.isEmpty())
        return;
    // Read as unsigned so that an unknown byte 0xFF is logged as 255, not as a negative number.
    const auto kind = static_cast<unsigned char>(frame.front());
    const QByteArrayView payload = QByteArrayView(frame).sliced(1);
    switch (kind) {
    case ipc_frame::ready:
        transportLog(QStringLiteral("IPC Ready"));
        if (!ready_.isCompleted())
            ready_.complete();
        break;
    case ipc_frame::connected:
        transportLog(QStringLiteral("IPC Connected"));
        if (!connected_.isCompleted())
            connected_.complete();
        // Waiters resumed above may already have seen the core go again.
        if (connected_.isCompleted())
            releaseWaiters(true);
        break;
    case ipc_frame::disconnected:
        transportLog(QStringLiteral("IPC Disconnected"));
        connected_ = Completer<>();
        if (onDisconnect_) {
            // Run from a copy, as the callback may replace onDisconnect_ while it executes. The
            // payload it gets is a view into frame and ends with this call.
            const auto callback = onDisconnect_;
            callback(payload);
        }
        break;
    case ipc_frame::data:
        if (dataClosed_)
            break;
        // Handed on without a copy (a report may be tens of megabytes): dropping the kind byte in front
        // moves only where the array begins.
        frame.remove(0, 1);
        if (dataHandler_)
            dataHandler_(std::move(frame));
        else
            unclaimed_.push_back(std::move(frame));
        break;
    case ipc_frame::error:
        transportLog(QStringLiteral("IPC error: ") + QString::fromUtf8(payload), LogLevel::error);
        break;
    default:
        transportLog(QStringLiteral("IPC unknown frame type: ") + QString::number(kind), LogLevel::warning);
        break;
    }
}
