#pragma once

#include "common/clock.h"
#include "common/completer.h"
#include "core/action.h"
#include "core/core_handler_interface.h"
#include "core/ipc_core_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CoreEventManager;
class QProcess;

// Announces each change of the ports a core holds (a new report, a stop, a lost or replaced core), for
// whichever service is current; the desktop's proxy follows it.
class CoreListenerNotifier : public QObject
{
    Q_OBJECT

  Q_SIGNALS:
    void changed();
};

CoreListenerNotifier &coreListenerNotifier();

// How a CoreService is built; every empty member takes the program's default.
struct CoreServiceOptions
{
    // Empty: the run's unixSocketPath().
    QString socketPath;
    // Empty: AppPath::corePath().
    QString corePath;
    // Null: the program's own IpcServer.
    std::shared_ptr<IpcBridge> bridge;
    // Null: coreEventManager().
    CoreEventManager *events = nullptr;
};

// Everything with a lifetime in the link to the core: the IPC transport, the core process `tarvoCore`,
// the session secret, the requests waiting for replies and the crash event on a lost connection.
//
// The server starts when the service is built; start() launches the core with exactly two arguments,
// the socket path and a fresh session secret, and waits for it to connect. Every request carries the
// secret; replies are matched to requests by id; events go to the event hub. Everything runs on the
// event loop of the thread that built the service.
class CoreService : public QObject, public CoreHandlerInterface
{
    Q_OBJECT

  public:
    using Options = CoreServiceOptions;

    enum class StartResult { connected, notStarted, notConnected };

    // Waiting for a connected core before a request is sent.
    static constexpr std::chrono::milliseconds connectTimeout{10'000};
    // start(): waiting for the launched core to connect.
    static constexpr std::chrono::milliseconds startTimeout{10'000};
    // shutdown(true): waiting for the core's connection to end before it is killed.
    static constexpr std::chrono::milliseconds stopTimeout{5'000};
    // A request stays in the table this long after its time-out, so a late reply still finds it.
    static constexpr std::chrono::milliseconds lateReplyGrace{300};

    explicit CoreService(Options options = {}, QObject *parent = nullptr);
    ~CoreService() override;

    // Launches the core and waits for its connection. Throws when the IPC server could not be started.
    QCoro::Task<StartResult> start();
    // start(), as a text: "" for a connected core, else the reason to show.
    QCoro::Task<QString> preload();
    // Stops the current core (SIGTERM; SIGKILL when it has not gone 5 s later). With `wait`, yields once
    // its connection has ended (at most stopTimeout, then the core is killed); without, at once.
    QCoro::Task<bool> shutdown(bool wait);
    // The last step on the way out: shutdown without waiting, end the receiving, close the transport.
    QCoro::Task<bool> destroy();
    // Emergency stop: SIGKILL, release every waiting request, close the transport without waiting.
    void forceKillLocalCoreProcess();

    // The transport's current connected signal; completed while a core is attached.
    Completer<> completer() const { return transport_.completer(); }
    bool isCompleted() const { return transport_.isConnected(); }

    QCoro::Task<CoreAnswer<Json>> _invoke(ActionMethod method, Json data = nullptr,
                                          ReplyKind kind = ReplyKind::any,
                                          std::chrono::milliseconds timeout = defaultTimeout) override;
    void request(ActionMethod method, Json data, ReplyKind kind, std::chrono::milliseconds timeout,
                 Answered answered) override;
    // Whether a core is attached, waiting for one at most connectTimeout (not at all after the launched
    // core was lost and until the next start). A failure is logged as the wait before `method`.
    QCoro::Task<bool> awaitCore(ActionMethod method);
    // Registers, sends and awaits one request (the connection is already there).
    QCoro::Task<CoreAnswer<Json>> invoke(ActionMethod method, Json data, ReplyKind kind,
                                         std::chrono::milliseconds timeout);
    // Waits until the server is ready and a core is connected (at most connectTimeout), then sends. After
    // the launched core was lost, and until the next start, neither waits: no core is coming.
    QCoro::Task<bool> sendMessage(QByteArray text);
    // Routes one incoming message to its waiting request or to the event hub; its data moves on, uncopied.
    void handleResult(ActionResult result);
    // The answer a message carries for its caller: for an error code no value but the core's text (also
    // logged), else the data, moved out of the message.
    static CoreAnswer<Json> parasResult(ActionResult &result);

    IPCCoreTransport &transport() { return transport_; }
    const QString &corePath() const { return corePath_; }
    // The server is listening and receiving (or failed to start).
    Completer<> serverReady() const { return serverReady_; }
    // The process id of the held core, 0 when none.
    qint64 corePid() const;

    // The ports the attached core last reported it holds; empty while none is known (no report yet,
    // listeners stopped, the core stopped or lost).
    const ListenerReport &listeners() const { return listeners_; }
    void setListeners(ListenerReport report);
    int pendingCount() const { return int(pending_.size()); }

  private:
    struct Pending
    {
        // Called once; empty after that (a request that timed out stays a little longer for its reply).
        Answered answered;
        ActionMethod method = ActionMethod::message;
        ReplyKind kind = ReplyKind::any;
        std::pair<std::chrono::milliseconds, quint64> deadline;
        bool timedOut = false;
    };
    struct RetiredProcess
    {
        QPointer<QProcess> process;
        Timer reaper;
    };

    static QString socketPathFor(const QString &given, QString &error);
    QCoro::Task<> initServer();
    void onDisconnected(bool messageTooLarge);
    void handleInvokeCrashEvent();
    bool noCoreComing() const;
    void onData(QByteArray message);
    void drainInbox();
    QCoro::Task<> decodeInBackground(QByteArray message);
    // One message read: the reply or event it carries, else why it cannot be read and the id it named, if
    // any. A large message is read, and its document freed, on a worker: only the result reaches the loop.
    struct Received
    {
        std::optional<ActionResult> result;
        QString failure;
        std::optional<QString> id;
    };
    static Received decode(const QByteArray &message);
    void handleReceived(Received received);
    static void logInvoke(ActionMethod method);
    // The id of a new entry in the pending table, due after `timeout`.
    QString addPending(ActionMethod method, ReplyKind kind, std::chrono::milliseconds timeout,
                       Answered answered);
    // The request's text. Without a session secret the entry is dropped and this throws.
    std::string requestText(ActionMethod method, Json data, const QString &id);
    void dropPending(const QString &id);
    // Ends a waiting request at once with `answer` (one that was not sent, or whose reply cannot be read).
    void release(const QString &id, CoreAnswer<Json> answer);
    // Ends every waiting request with `answer` (no value unless said otherwise).
    void clearCompleter(const CoreAnswer<Json> &answer = {});
    void addDeadline(const QString &id, Pending &entry, std::chrono::milliseconds due);
    // When the oldest delay test still waiting gives up; none while none waits.
    std::optional<std::chrono::milliseconds> delayTestsDue();
    // The entry that came due gets no value now; it stays a little longer for a late reply.
    void expire(const QString &id, std::chrono::milliseconds due);
    void armSweep();
    void onSweep();
    void forwardConsole(QProcess *process, bool standardError);
    // Stops a process that is no longer the core: SIGTERM (or SIGKILL), then SIGKILL if it is still
    // there stopTimeout later; the object is deleted once it has exited.
    void retire(QProcess *process, bool kill);
    void forgetCore();

    QString corePath_;
    CoreEventManager *events_;
    std::shared_ptr<IpcBridge> bridge_;
    // Why no socket path could be made for the server, if so.
    QString socketError_;
    // The run's private socket directory is ours to remove on the way out.
    bool ownsSocketDirectory_ = false;
    IPCCoreTransport transport_;
    Completer<> serverReady_;
    Completer<bool> shutdownSignal_;

    QPointer<QProcess> process_;
    qint64 expectedPid_ = 0;
    // Completed when the launched core connects, exits or is stopped; start() waits on it.
    Completer<bool> launch_;
    std::vector<std::unique_ptr<RetiredProcess>> retired_;

    ListenerReport listeners_;

    QHash<QString, Pending> pending_;
    std::map<std::pair<std::chrono::milliseconds, quint64>, QString> deadlines_;
    quint64 deadlineSequence_ = 0;
    // Delay tests in the order they were sent. A core runs a few hundred at once and queues the rest, each
    // timed from its own start: a test's wait runs from when it was sent or from the core's latest
    // delay-test answer (after which the core starts the next waiting one), whichever is later, so that a
    // test waiting its turn in the core is not given up on while the core still works through the queue.
    struct DelayTestWait
    {
        QString id;
        std::chrono::milliseconds sent;
        std::chrono::milliseconds timeout;
    };
    std::deque<DelayTestWait> delayTests_;
    std::chrono::milliseconds lastDelayAnswer_{0};
    Timer sweep_;
    std::chrono::milliseconds sweepAt_{0};
    Clock *sweepClock_ = nullptr;

    std::deque<QByteArray> inbox_;
    bool draining_ = false;
    bool receiving_ = true;
    bool closed_ = false;
    // A core this service launched went away on its own and no start has begun since: nobody brings
    // another, so a request does not wait for one. Known when the link drops, so a shutdown that forgets
    // the lost process afterwards (as the crash handling does) does not make requests wait again.
    bool lost_ = false;
    // The last start of a core ended without a core (missing, not executable, exited or never connected)
    // and no start has begun since: likewise nobody brings one.
    bool startFailed_ = false;
    // Ends what waits for a core when none is coming.
    void noCoreAfterStart();
    // Coroutines that outlive the service check this after every wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
