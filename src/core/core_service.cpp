/*
 * Launches the core as a child process, accepts its connection on a local socket server and
 * exchanges JSON messages with it. A start waits for the server, runs the process and then waits
 * for the process to connect; a shutdown undoes this and answers whatever was still waiting. Each
 * request is filed in pending_ under a fresh id before it is sent, and the reply carrying that id,
 * a time-out or a lost core removes it and calls its callback. Incoming messages pass through one
 * queue, so they are handled in order. Coroutines keep a weak pointer to alive_ and check it after
 * waiting, because the service may be destroyed meanwhile.
 */
#include "core/core_service.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/constant.h"
#include "common/future_ext.h"
#include "common/json_parse.h"
#include "common/string_ext.h"
#include "common/task.h"
#include "common/utils.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_texts.h"
#include "core/ipc_server.h"
#include "core/ipc_wire.h"
#include "models/core.h"

#include <QDir>
#include <QProcess>
#include <exception>
#include <string>

using namespace std::chrono_literals;

namespace {

void log(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

// Whole seconds only, the rest is cut off: 1500 ms gives "1 s".
QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
           QStringLiteral(" s");
}

// Checks only the outer type of a reply; what an object holds is left to the caller.
// ReplyKind::any also lets a JSON null through.
bool matches(ReplyKind kind, const Json &value)
{
    switch (kind) {
    case ReplyKind::any:
        return true;
    case ReplyKind::boolean:
        return value.is_boolean();
    case ReplyKind::text:
        return value.is_string();
    case ReplyKind::object:
        return value.is_object();
    }
    return false;
}

// The wording completes the log line "the reply to ... is not ..." written by handleResult().
QString kindName(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::any:
        return QStringLiteral("any value");
    case ReplyKind::boolean:
        return QStringLiteral("a boolean");
    case ReplyKind::text:
        return QStringLiteral("a text");
    case ReplyKind::object:
        return QStringLiteral("an object");
    }
    return QString();
}

// Parse failures are described by where and what, never by quoting the message: replies may carry
// configuration secrets.
QString parseFailure(const std::exception &error)
{
    if (const auto *parse = dynamic_cast<const Json::parse_error *>(&error))
        return QStringLiteral("invalid JSON at byte %1").arg(parse->byte);
    if (const auto *read = dynamic_cast<const JsonReadError *>(&error))
        return QString::fromStdString(read->path() + ": " + read->problem());
    return QString::fromUtf8(error.what());
}

// The end of the string literal that opens at `at` (the offset after its closing quote); npos when it is
// cut short.
std::size_t stringEnd(std::string_view text, std::size_t at)
{
    // The first step passes the opening quote, and a backslash skips the character after it, so an
    // escaped quote does not end the literal. For "a\"b" opening at 0, the quote at 3 is skipped
    // and the one at 5 ends it, giving 6. A backslash as the last character runs past the end and
    // gives npos.
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return std::string_view::npos;
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && isJsonSpace(text[at]))
        ++at;
    return at;
}

std::optional<std::string> literalText(std::string_view literal)
{
    const Json value = jsontext::parse(literal);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// The text of the top-level "id" of a message that cannot be read as a whole: a reply cut short or broken
// after its id, or holding what the parser refuses anywhere (a number beyond a double before the id, say),
// still names the request it answers. Only the structure is followed (strings and brackets), so nothing
// the parser refuses stops the search.
std::optional<std::string> messageId(std::string_view text)
{
    std::size_t at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    // In {"id":"a#1","data":[1, the brace makes depth 1, the string "id" is followed by a colon
    // and sets idNext, and the next string is returned as a#1. The missing end of the message is
    // never reached.
    int depth = 0;
    bool idNext = false;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            const std::size_t end = stringEnd(text, at);
            if (end == std::string_view::npos)
                return std::nullopt;
            const std::string_view literal = text.substr(at, end - at);
            at = end;
            // Strings inside nested objects or arrays are passed over, so an "id" within the data
            // is not taken for the message's own.
            if (depth != 1)
                continue;
            const std::size_t next = skipSpace(text, end);
            if (next < text.size() && text[next] == ':') {
                // Every top-level key sets this anew, so only the string directly after the id key
                // is returned.
                idNext = literalText(literal) == std::string("id");
                at = next + 1;
                continue;
            }
            if (idNext)
                return literalText(literal);
            continue;
        }
        // A value that is itself an object or array leaves depth 1 here; its closing bracket comes
        // back to depth 1 and clears idNext below, so {"id":["x"]} yields no id.
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return std::nullopt;
        }
        // Any other value at the top level ends the hope that the id is next.
        if (depth == 1 && !isJsonSpace(c))
            idNext = false;
        ++at;
    }
    return std::nullopt;
}

// Completes `attached` once the transport reports a connected core, or with false after `limit`.
QCoro::Task<> watchConnection(IPCCoreTransport &transport, Completer<bool> attached,
                              std::chrono::milliseconds limit)
{
    auto waiting = transport.waitConnected(limit);
    const bool connected = co_await waiting;
    // The process may have exited, or a shutdown may have settled the launch, before the wait
    // ends; safeCompleter tolerates a completer that is already complete.
    safeCompleter(attached, connected);
}

} // namespace

// The initialisers depend on member order: socketPathFor() writes socketError_ while transport_ is
// being built, and transport_ takes bridge_, so both must be declared before transport_.
CoreService::CoreService(Options options, QObject *parent)
    : QObject(parent), corePath_(options.corePath.isEmpty() ? AppPath::corePath() : options.corePath),
      events_(options.events ? options.events : &coreEventManager()),
      bridge_(options.bridge ? std::move(options.bridge) : std::make_shared<IpcServer>()),
      ownsSocketDirectory_(options.socketPath.isEmpty()),
      transport_(socketPathFor(options.socketPath, socketError_), bridge_)
{
    // Only the process this service started may connect as the core.
    bridge_->setPeerFilter([this](qint64 pid) { return pid != 0 && pid == expectedPid_; });
    // No launch is under way yet, so the completer starts out settled as not connected.
    launch_.complete(false);
    // Runs on by itself; its outcome reaches start() and sendMessage() through serverReady_.
    auto starting = initServer();
}

CoreService::~CoreService()
{
    // Goes first, so that a coroutine resumed from here on finds the service gone and leaves its
    // members alone.
    alive_.reset();
    // The earlier filter captured this, and the bridge is shared and may outlive the service. The
    // new one captures nothing and refuses every process.
    bridge_->setPeerFilter([](qint64) { return false; });
    std::vector<QProcess *> running;
    if (process_)
        running.push_back(process_);
    for (const auto &entry : retired_) {
        if (entry->process)
            running.push_back(entry->process);
    }
    // Signals are cut before the wait because waitForFinished() emits finished, whose handler
    // would change retired_ in the middle of destruction. Each process still running can block the
    // caller for up to one second.
    for (QProcess *process : running) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

// Runs inside the constructor's initialiser list, so a failure is stored in `error` instead of
// thrown, and initServer() reports it later.
QString CoreService::socketPathFor(const QString &given, QString &error)
{
    if (!given.isEmpty())
        return given;
    try {
        return unixSocketPath();
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
        return QString();
    }
}

QCoro::Task<> CoreService::initServer()
{
    const std::weak_ptr<bool> alive = alive_;
    if (!socketError_.isEmpty()) {
        log(QStringLiteral("Failed to start IPC server: ") + socketError_, LogLevel::error);
        // Everyone awaiting serverReady_ gets this as an exception: start() lets it through to its
        // caller, sendMessage() turns it into false.
        serverReady_.completeError(std::make_exception_ptr(std::runtime_error(socketError_.toStdString())));
        co_return;
    }
    try {
        auto init = transport_.init();
        co_await init;
    } catch (...) {
        if (alive.lock())
            serverReady_.completeError(std::current_exception());
        co_return;
    }
    if (!alive.lock())
        co_return;
    // Both handlers are in place before serverReady_ completes. start() launches the core only
    // after that, so its first message cannot arrive unhandled.
    transport_.setDisconnectCallback([this](QByteArrayView reason) {
        onDisconnected(reason == QByteArrayView(ipc_frame::messageTooLarge));
    });
    transport_.setDataHandler([this](QByteArray message) { onData(std::move(message)); });
    serverReady_.complete();
}

void CoreService::onDisconnected(bool messageTooLarge)
{
    // The connection was closed over a reply too large to read: what waited for an answer on it fails
    // now, and says why, rather than when the core is stopped.
    if (messageTooLarge)
        clearCompleter(CoreAnswer<Json>{.tooLarge = true});
    // Only a core launched here is known to have no successor coming; one this service did not start
    // may be followed by another that connects by itself.
    lost_ = !process_.isNull();
    // A core that is gone holds no port; whoever listens there now is not ours.
    setListeners({});
    handleInvokeCrashEvent();
    // Wakes a shutdown(true) that is waiting for the connection to end.
    safeCompleter(shutdownSignal_, true);
}

bool CoreService::noCoreComing() const
{
    // Only a start brings a core after the one this service launched was lost, or failed to come.
    return lost_ || startFailed_;
}

void CoreService::noCoreAfterStart()
{
    // Set before the waits are abandoned, because awaitCore() reads it on resuming to tell a
    // failed start from a plain time-out.
    startFailed_ = true;
    // Requests made while the core was starting wait for it no longer.
    transport_.abandonWaits();
}

void CoreService::handleInvokeCrashEvent()
{
    events_->sendEvent(CoreEvent{CoreEventType::crash, "core done"});
}

qint64 CoreService::corePid() const
{
    return process_ ? process_->processId() : 0;
}

// ---- Lifecycle ----

QCoro::Task<CoreService::StartResult> CoreService::start()
{
    const std::weak_ptr<bool> alive = alive_;
    // destroy() and forceKillLocalCoreProcess() set this for good, so a service that was closed
    // cannot be started again.
    if (closed_) {
        log(QStringLiteral("Failed to start core process: the core link is closed"), LogLevel::error);
        co_return StartResult::notStarted;
    }
    // A local copy shares the completer's state and stays valid if the service is destroyed during
    // the wait. The wait throws when the server could not be started.
    Completer<> ready = serverReady_;
    co_await ready;
    if (!alive.lock())
        co_return StartResult::notStarted;
    // A second start replaces the running core. shutdown(false) does not wait for the old process
    // to exit; retire() looks after it while the new one comes up.
    if (process_) {
        auto stopping = shutdown(false);
        co_await stopping;
    }

    // Both flags must be cleared before the launch, or noCoreComing() would make requests fail at
    // once instead of waiting for the new core.
    lost_ = false;
    startFailed_ = false;
    // Each launch gets a new secret. This has to follow the shutdown above, since forgetCore()
    // clears the session secret and would wipe the new one.
    const QString secret = CoreIpcAuth::rotateSessionAuth();
    auto *process = new QProcess(this);
    process->setProgram(corePath_);
    process->setArguments({transport_.socketPath(), secret});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { forwardConsole(process, false); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { forwardConsole(process, true); });
    // Settled by whichever signal comes first. Only FailedToStart counts as failure here; a crash
    // after the start is noticed through finished instead.
    Completer<bool> started;
    connect(process, &QProcess::started, this, [started]() mutable { safeCompleter(started, true); });
    connect(process, &QProcess::errorOccurred, this, [started](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            safeCompleter(started, false);
    });
    // The local copy stays tied to this attempt even if another start() puts a new completer into
    // launch_.
    launch_ = Completer<bool>();
    Completer<bool> launch = launch_;
    process_ = process;
    // The handlers are connected beforehand because start() can report a failure before it
    // returns.
    process->start(QIODevice::ReadOnly);
    // Known as soon as the child exists, before it can possibly connect.
    expectedPid_ = process->processId();

    const bool running = co_await started;
    if (!alive.lock())
        co_return StartResult::notStarted;
    if (!running) {
        log(QStringLiteral("Failed to start core process: ") + process->errorString(), LogLevel::error);
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        // A shutdown during the wait may already have let go of this process; the state is cleared
        // only while it still belongs to it.
        if (process_ == process)
            forgetCore();
        noCoreAfterStart();
        handleInvokeCrashEvent();
        co_return StartResult::notStarted;
    }

    // An exit before the connection ends the wait at once rather than after startTimeout.
    // safeCompleter gives true only when this call settled the launch, so a core that exits after
    // connecting logs nothing here.
    connect(process, &QProcess::finished, this, [launch](int exitCode) mutable {
        if (safeCompleter(launch, false))
            log(QStringLiteral("The core exited before it connected (exit code %1)").arg(exitCode),
                LogLevel::error);
    });
    auto watching = watchConnection(transport_, launch, startTimeout);
    const bool connected = co_await launch;
    if (!alive.lock())
        co_return StartResult::notStarted;
    if (connected)
        co_return StartResult::connected;
    // When a shutdown ended the launch, process_ no longer points to this process and the clean-up
    // has been done there.
    if (process_ == process) {
        // A process that has already exited was logged by its finished handler.
        if (process->state() != QProcess::NotRunning)
            log(QStringLiteral("The core did not connect within ") + seconds(startTimeout), LogLevel::error);
        // Also resets expectedPid_, so the peer filter refuses a connection the core makes after
        // its time ran out.
        forgetCore();
        retire(process, false);
        noCoreAfterStart();
    }
    co_return StartResult::notConnected;
}

// Turns the outcome of start() into a message for the user; an empty string means the core is
// connected. An exception, such as the server failing to start, counts as not started.
QCoro::Task<QString> CoreService::preload()
{
    StartResult result = StartResult::notStarted;
    try {
        auto starting = start();
        result = co_await starting;
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to start core process: ") + QString::fromUtf8(error.what()),
            LogLevel::error);
        result = StartResult::notStarted;
    }
    switch (result) {
    case StartResult::connected:
        co_return QString();
    case StartResult::notConnected:
        co_return core_texts::coreNotConnected();
    case StartResult::notStarted:
        break;
    }
    co_return core_texts::coreNotStarted();
}

QCoro::Task<bool> CoreService::shutdown(bool wait)
{
    const std::weak_ptr<bool> alive = alive_;
    // Renewed before the connection is closed, so a disconnect reported from within that call is
    // not missed.
    shutdownSignal_ = Completer<bool>();
    Completer<bool> ended = shutdownSignal_;
    // Read before disconnecting: it decides below whether to wait for the disconnect or for the
    // process itself.
    const bool attached = transport_.isConnected();
    transport_.disconnected();
    // A QPointer, because the retired process deletes itself once it has finished, which can
    // happen during the wait below.
    const QPointer<QProcess> process = process_.data();
    forgetCore();
    if (process)
        retire(process, false);
    // Everyone still waiting for a reply gets an answer without a value.
    clearCompleter();
    if (!wait)
        co_return true;

    if (!attached) {
        // Nothing to see disconnect: wait for the process itself, if it is still there.
        if (!process || process->state() == QProcess::NotRunning)
            co_return true;
        Completer<bool> exited;
        // retire() has cut every connection from this process to the service and added only its
        // own, so the exit needs a new one here, made after that call.
        connect(process.data(), &QProcess::finished, this,
                [exited]() mutable { safeCompleter(exited, true); });
        ended = exited;
    }
    TimeoutOptions<bool> options{.limit = stopTimeout, .onTimeout = [] { return false; }};
    auto waiting = withTimeout(ended.future(), std::move(options));
    const bool gone = co_await waiting;
    if (!alive.lock())
        co_return true;
    // The end of the connection is enough to return; it does not prove that the process has
    // exited. If neither came in time the process is killed here, as the reaper set in retire()
    // would do after the same limit.
    if (!gone && process && process->state() != QProcess::NotRunning) {
        log(QStringLiteral("The core did not stop within ") + seconds(stopTimeout) +
                QStringLiteral("; killing it"),
            LogLevel::warning);
        process->kill();
    }
    co_return true;
}

QCoro::Task<bool> CoreService::destroy()
{
    const std::weak_ptr<bool> alive = alive_;
    auto stopping = shutdown(false);
    co_await stopping;
    if (!alive.lock())
        co_return true;
    // Stops drainInbox() and makes onData() drop whatever still arrives; a message being decoded
    // in the background is discarded when it comes back.
    receiving_ = false;
    inbox_.clear();
    transport_.setDataHandler(nullptr);
    closed_ = true;
    auto closing = transport_.close(500ms);
    co_await closing;
    // The directory is removed only when the service chose the path itself; one passed in through
    // the options belongs to the caller.
    if (alive.lock() && ownsSocketDirectory_ && socketError_.isEmpty())
        QDir().rmdir(unixSocketDirectory()); // only when empty: the server removed its socket
    co_return true;
}

// The variant that does not wait: the process is killed outright and the closing of the transport
// runs on unawaited. retire() must come before forgetCore(), which clears process_.
void CoreService::forceKillLocalCoreProcess()
{
    if (process_)
        retire(process_, true);
    forgetCore();
    transport_.disconnected();
    clearCompleter();
    closed_ = true;
    auto closing = transport_.close(200ms);
}

void CoreService::forgetCore()
{
    // Cleared before launch_ is settled at the end, so a start() resumed by that sees the process
    // is no longer its own and leaves the clean-up alone.
    process_ = nullptr;
    expectedPid_ = 0;
    setListeners({});
    CoreIpcAuth::clearSessionAuth();
    safeCompleter(launch_, false);
}

// Takes charge of a process the service has let go of, until it ends. It is asked to terminate and
// killed after stopTimeout, or killed at once when `kill` is set.
void CoreService::retire(QProcess *process, bool kill)
{
    // Removes the console and launch handlers; a retired core must no longer affect the state of
    // its successor.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    auto entry = std::make_unique<RetiredProcess>();
    entry->process = process;
    if (kill) {
        process->kill();
    } else {
        process->terminate();
        // The entry lives behind a unique_ptr, so this pointer stays valid when the entry moves
        // into retired_ and when other entries are erased.
        RetiredProcess *raw = entry.get();
        entry->reaper = appClock().start(stopTimeout, [raw] {
            if (raw->process && raw->process->state() != QProcess::NotRunning)
                raw->process->kill();
        });
    }
    connect(process, &QProcess::finished, this, [this, process] {
        std::erase_if(retired_, [process](const auto &entry) { return entry->process == process; });
        // The process is the sender of the signal being handled, so it is deleted later from the
        // event loop, not here.
        process->deleteLater();
    });
    retired_.push_back(std::move(entry));
}

void CoreService::forwardConsole(QProcess *process, bool standardError)
{
    const QByteArray chunk =
        standardError ? process->readAllStandardError() : process->readAllStandardOutput();
    // Bytes that are not UTF-8 become replacement characters rather than dropping the whole chunk.
    QString text = QString::fromUtf8(chunk);
    // Only line breaks at the end are removed; a chunk of several lines is logged as one entry
    // with its inner breaks.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    if (!text.trimmed().isEmpty())
        log(text, LogLevel::warning);
}

// ---- Requests ----

QCoro::Task<bool> CoreService::awaitCore(ActionMethod method)
{
    const std::weak_ptr<bool> alive = alive_;
    if (transport_.isConnected())
        co_return true;
    // Without a new start() nothing will connect, so the request fails now instead of using up
    // connectTimeout.
    if (noCoreComing()) {
        log(QStringLiteral("Invoke pre ") + qName(method) +
                (lost_ ? QStringLiteral(" failed: the core was lost")
                       : QStringLiteral(" failed: the core could not be started")),
            LogLevel::error);
        co_return false;
    }
    auto waiting = transport_.waitConnected(connectTimeout);
    const bool connected = co_await waiting;
    if (!alive.lock())
        co_return false;
    // noCoreAfterStart() cuts the wait short, so false can come long before connectTimeout; the
    // flag picks the message that fits.
    if (!connected && startFailed_) {
        log(QStringLiteral("Invoke pre ") + qName(method) +
                QStringLiteral(" failed: the core could not be started"),
            LogLevel::error);
    } else if (!connected) {
        log(QStringLiteral("Invoke pre ") + qName(method) + QStringLiteral(" timeout ") +
                QStringLiteral("no core connected within ") + seconds(connectTimeout),
            LogLevel::error);
    }
    co_return connected;
}

// Waits for a core first and registers the request afterwards, so `timeout` does not include the
// time spent connecting. Without a core the answer simply has no value; nothing is thrown.
QCoro::Task<CoreAnswer<Json>> CoreService::_invoke(ActionMethod method, Json data, ReplyKind kind,
                                                   std::chrono::milliseconds timeout)
{
    const std::weak_ptr<bool> alive = alive_;
    auto attaching = awaitCore(method);
    const bool attached = co_await attaching;
    if (!attached || !alive.lock())
        co_return CoreAnswer<Json>{};
    logInvoke(method);
    auto reply = invoke(method, std::move(data), kind, timeout);
    co_return co_await reply;
}

void CoreService::logInvoke(ActionMethod method)
{
    // The traffic figures are asked for every few seconds while the proxy runs: their lines say nothing
    // a reader of the log needs, and are kept for debug printing.
    const bool poll = method == ActionMethod::getTraffic || method == ActionMethod::getTotalTraffic;
    // The argument is not logged: it may hold the session secret, paths or the user's choices.
    log(QStringLiteral("Invoke ") + qName(method) + QLatin1Char(' ') + logDateTime(),
        poll ? LogLevel::debug : LogLevel::info);
}

QString CoreService::addPending(ActionMethod method, ReplyKind kind, std::chrono::milliseconds timeout,
                                Answered answered)
{
    // The method name in front makes an id readable in a message; the part after '#' tells apart
    // calls of the same method.
    const QString id = qName(method) + QLatin1Char('#') + Utils::id();
    auto entry = pending_.emplace(id, Pending{std::move(answered), method, kind, {}, false});
    // Delay tests share a queue instead of having a deadline each: their time-out counts from the
    // latest delay answer, see delayTestsDue().
    if (method == ActionMethod::asyncTestDelay) {
        delayTests_.push_back(DelayTestWait{id, appClock().now(), timeout});
        armSweep();
    } else {
        addDeadline(id, *entry, appClock().now() + timeout);
    }
    return id;
}

std::string CoreService::requestText(ActionMethod method, Json data, const QString &id)
{
    QString auth;
    try {
        auth = CoreIpcAuth::sessionAuth();
    } catch (...) {
        // The request will not be sent, so its entry is removed without calling its callback; the
        // caller learns of the failure from the exception.
        dropPending(id);
        throw;
    }
    const Action action{method, std::move(data), id, std::move(auth)};
    // Written compactly, with invalid UTF-8 in a string replaced, where the default error handler
    // would throw.
    return toJson(action).dump(-1, ' ', false, Json::error_handler_t::replace);
}

QCoro::Task<CoreAnswer<Json>> CoreService::invoke(ActionMethod method, Json data, ReplyKind kind,
                                                  std::chrono::milliseconds timeout)
{
    const std::weak_ptr<bool> alive = alive_;
    // The answer travels boxed: a completer hands its waiter a copy of what it holds, and a reply of
    // megabytes is moved out of the box here instead, never copied on the loop.
    using Boxed = std::shared_ptr<CoreAnswer<Json>>;
    Completer<Boxed> signal;
    // Registered before anything is sent, so even an immediate reply finds its entry.
    const QString id = addPending(method, kind, timeout, [signal](CoreAnswer<Json> answer) mutable {
        safeCompleter(signal, std::make_shared<CoreAnswer<Json>>(std::move(answer)));
    });
    const std::string text = requestText(method, std::move(data), id);

    bool sent = false;
    // On a live connection the text is sent straight from this frame; only the waiting path makes
    // a QByteArray copy.
    if (transport_.isConnected()) {
        sent = transport_.send(QByteArrayView(text.data(), qsizetype(text.size())));
    } else {
        auto sending = sendMessage(QByteArray::fromStdString(text));
        sent = co_await sending;
        if (!alive.lock())
            co_return CoreAnswer<Json>{};
    }
    // A request that never left has no reply to wait for.
    if (!sent)
        release(id, CoreAnswer<Json>{});
    // Completed by the reply, by a time-out in expire(), by release(), or by clearCompleter() when
    // the core goes away.
    const Boxed answer = co_await signal;
    co_return std::move(*answer);
}

// The callback form of invoke(). It never waits for a core: when none is connected, or sending
// fails, `answered` runs before this function returns.
void CoreService::request(ActionMethod method, Json data, ReplyKind kind, std::chrono::milliseconds timeout,
                          Answered answered)
{
    if (!transport_.isConnected()) {
        answered(CoreAnswer<Json>{});
        return;
    }
    logInvoke(method);
    const QString id = addPending(method, kind, timeout, std::move(answered));
    const std::string text = requestText(method, std::move(data), id);
    if (!transport_.send(QByteArrayView(text.data(), qsizetype(text.size()))))
        release(id, CoreAnswer<Json>{});
}

QCoro::Task<bool> CoreService::sendMessage(QByteArray text)
{
    const std::weak_ptr<bool> alive = alive_;
    try {
        Completer<> ready = serverReady_;
        co_await ready;
    } catch (...) {
        co_return false;
    }
    // Checked again after the wait, as the core may have been lost meanwhile with no other on its
    // way.
    if (!alive.lock() || (!transport_.isConnected() && noCoreComing()))
        co_return false;
    if (!transport_.isConnected()) {
        auto waiting = transport_.waitConnected(connectTimeout);
        const bool connected = co_await waiting;
        if (!alive.lock() || !connected)
            co_return false;
    }
    co_return transport_.send(text);
}

// Moves the data out of `result` on success only. After an error code result.data is still filled,
// which handleResult() relies on.
CoreAnswer<Json> CoreService::parasResult(ActionResult &result)
{
    if (result.code == ResultType::error) {
        QString text = ActionResultExt::dataText(result.data);
        log(QStringLiteral("Core ") + qName(result.method) + QStringLiteral(" error: ") + text,
            LogLevel::error);
        // The core could not send its reply in one frame and said so instead.
        if (result.data.is_string() &&
            result.data.get_ref<const std::string &>() == ipc_wire::kOversizedReply)
            return CoreAnswer<Json>{.tooLarge = true};
        return CoreAnswer<Json>{std::nullopt, false, std::move(text)};
    }
    return CoreAnswer<Json>{std::move(result.data), false};
}

void CoreService::handleResult(ActionResult result)
{
    // Read first: an error code is logged whoever the message is for.
    CoreAnswer<Json> answer = parasResult(result);
    if (!result.id)
        return;
    // An empty id marks an event rather than a reply. Its data sits in the answer after success,
    // but is still in the result after an error code.
    if (result.id->isEmpty()) {
        events_->sendEvent(fromJson<CoreEvent>(answer.value ? *answer.value : result.data));
        return;
    }
    const auto it = pending_.find(*result.id);
    // The request was dropped or released earlier, or its grace period for late replies has run
    // out.
    if (it == pending_.end())
        return;
    // Everything needed is taken out and the entry erased before the callback runs, since the
    // callback may make new requests and change pending_.
    const Answered answered = std::move(it->answered);
    const ReplyKind kind = it->kind;
    if (it->method == ActionMethod::asyncTestDelay)
        lastDelayAnswer_ = appClock().now();
    deadlines_.erase(it->deadline);
    pending_.erase(it);
    // Empty once the request timed out: its caller has had its answer.
    if (!answered)
        return;
    // A value of the wrong type is reported as an unusable reply, so callers can rely on the kind
    // they asked for.
    if (answer.value && !matches(kind, *answer.value)) {
        log(QStringLiteral("Failed to parse transport data: the reply to ") + qName(result.method) +
                QStringLiteral(" is not ") + kindName(kind),
            LogLevel::error);
        answered(CoreAnswer<Json>{std::nullopt, true});
        return;
    }
    answered(std::move(answer));
}

// Removes a request without answering it; release() is the one that also answers. A delay test's
// place in the queue is left for delayTestsDue() to skip.
void CoreService::dropPending(const QString &id)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    deadlines_.erase(it->deadline);
    pending_.erase(it);
}

void CoreService::clearCompleter(const CoreAnswer<Json> &answer)
{
    // The table is emptied before any callback runs, so a request made by a callback lands in the
    // new table and is not answered by this loop.
    const auto table = std::exchange(pending_, {});
    deadlines_.clear();
    delayTests_.clear();
    for (const Pending &entry : table) {
        if (entry.answered)
            entry.answered(answer);
    }
}

// ---- Time-outs ----
// One clock timer serves every pending request: thousands in flight must not each hold timers.

void CoreService::addDeadline(const QString &id, Pending &entry, std::chrono::milliseconds due)
{
    // The sequence number keeps keys unique and in order of arrival: two requests due at 5000 ms
    // get {5000, 1} and {5000, 2}, where the time alone would make them collide.
    entry.deadline = {due, ++deadlineSequence_};
    deadlines_.emplace(entry.deadline, id);
    armSweep();
}

// Gives the due time of the oldest delay test still waiting, or nothing when there is none. Only
// the head of the queue is timed; the others follow once it is gone.
std::optional<std::chrono::milliseconds> CoreService::delayTestsDue()
{
    // Answered, released or dropped tests leave the queue when they reach its head.
    while (!delayTests_.empty()) {
        const auto it = pending_.find(delayTests_.front().id);
        if (it != pending_.end() && !it->timedOut)
            break;
        delayTests_.pop_front();
    }
    if (delayTests_.empty())
        return std::nullopt;
    const DelayTestWait &oldest = delayTests_.front();
    // A test sent at 1000 ms with a time-out of 5000 ms is due at 6000, but if another delay
    // answer came at 4000 it is due at 9000. A long batch thus does not expire while answers keep
    // coming.
    return std::max(oldest.sent, lastDelayAnswer_) + oldest.timeout;
}

void CoreService::armSweep()
{
    std::optional<std::chrono::milliseconds> due = delayTestsDue();
    if (!deadlines_.empty())
        due = std::min(due.value_or(deadlines_.begin()->first.first), deadlines_.begin()->first.first);
    if (!due)
        return;
    Clock &clock = appClock();
    // A timer that fires no later than needed is kept: an early sweep finds nothing due and arms
    // the next one. Times from another clock cannot be compared, so a changed clock always gets a
    // new timer.
    if (sweep_.isActive() && sweepClock_ == &clock && sweepAt_ <= *due)
        return;
    sweepClock_ = &clock;
    sweepAt_ = *due;
    sweep_ = clock.start(*due - clock.now(), [this] { onSweep(); });
}

// Works in two stages. The first answers the caller without a value and files the entry again for
// lateReplyGrace; the second, with the callback already gone, erases it.
void CoreService::expire(const QString &id, std::chrono::milliseconds due)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    const Answered answered = std::exchange(it->answered, nullptr);
    if (!it->timedOut) {
        // The caller gets no value now; a late reply still finds the entry for a short while.
        it->timedOut = true;
        addDeadline(id, *it, due + lateReplyGrace);
    } else {
        pending_.erase(it);
    }
    // Called after the tables are up to date, because the callback may make new requests.
    if (answered)
        answered(CoreAnswer<Json>{});
}

void CoreService::onSweep()
{
    const auto now = appClock().now();
    // Starts from the earliest deadline on each turn, since expire() and the callbacks it runs may
    // add or remove deadlines. The map is sorted, so the first one still ahead ends the loop.
    while (!deadlines_.empty()) {
        const auto first = deadlines_.begin();
        if (first->first.first > now)
            break;
        const auto key = first->first;
        const QString id = first->second;
        deadlines_.erase(first);
        const auto it = pending_.find(id);
        // The deadline is out of date when its request has gone or has since been given another
        // one.
        if (it == pending_.end() || it->deadline != key)
            continue;
        expire(id, key.first);
    }
    // The due time is worked out again after each expiry, as the next test in the queue has its
    // own send time and time-out.
    for (std::optional<std::chrono::milliseconds> due = delayTestsDue(); due && *due <= now;
         due = delayTestsDue()) {
        const QString id = delayTests_.front().id;
        delayTests_.pop_front();
        expire(id, *due);
    }
    // The timer covers one sweep only, so the next deadline needs a new one.
    armSweep();
}

// ---- Receiving ----

void CoreService::onData(QByteArray message)
{
    if (!receiving_)
        return;
    inbox_.push_back(std::move(message));
    // While a drain is under way, also one paused for background decoding, the message is only
    // queued; handling it here would let it overtake earlier ones.
    if (!draining_)
        drainInbox();
}

void CoreService::drainInbox()
{
    const std::weak_ptr<bool> alive = alive_;
    draining_ = true;
    while (receiving_ && !inbox_.empty()) {
        QByteArray message = std::move(inbox_.front());
        inbox_.pop_front();
        if (!message.isValidUtf8()) {
            log(QStringLiteral("Transport data stream error: a message of %1 bytes is not valid UTF-8")
                    .arg(message.size()),
                LogLevel::error);
            // No id is looked for in such a message, so the request it may have answered ends by
            // its time-out.
            continue;
        }
        // Large messages are parsed off the event loop. Returning with draining_ still true keeps
        // onData() from starting a second drain; decodeInBackground() carries on with the queue.
        if (message.size() >= StringExtension::kBackgroundJsonLength) {
            // Messages behind this one wait until it has been handled, so the order holds.
            auto decoding = decodeInBackground(std::move(message));
            return;
        }
        handleReceived(decode(message));
        // A waiter resumed by this message may have ended the service.
        if (!alive.lock())
            return;
    }
    draining_ = false;
}

QCoro::Task<> CoreService::decodeInBackground(QByteArray message)
{
    const std::weak_ptr<bool> alive = alive_;
    // The lambda owns the message and does not capture this, so decoding can finish even if the
    // service is destroyed meanwhile.
    auto decoding = runInBackground([message = std::move(message)] { return decode(message); });
    Received received = co_await std::move(decoding);
    if (!alive.lock())
        co_return;
    if (receiving_) {
        handleReceived(std::move(received));
        if (!alive.lock())
            co_return;
    }
    // Needed even when receiving has stopped, since only drainInbox() resets draining_.
    drainInbox();
}

CoreService::Received CoreService::decode(const QByteArray &message)
{
    Json json;
    try {
        json = jsontext::parseOrThrow(message);
    } catch (const Json::parse_error &error) {
        // The text did not parse, so the id is searched for in the raw bytes; with it the waiting
        // request can fail now instead of timing out.
        const std::optional<std::string> id = messageId(jsontext::view(message));
        return Received{std::nullopt, parseFailure(error),
                        id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt};
    }
    try {
        if (!json.is_object())
            throw std::runtime_error("the message is not a JSON object");
        return Received{ActionResultExt::take(std::move(json)), QString(), std::nullopt};
    } catch (const std::exception &error) {
        // The JSON is valid but is not a usable result, so the id is read from the object
        // directly, and only when it is a string.
        std::optional<QString> id;
        if (json.is_object()) {
            const auto named = json.find("id");
            if (named != json.end() && named->is_string())
                id = QString::fromStdString(named->get<std::string>());
        }
        return Received{std::nullopt, parseFailure(error), std::move(id)};
    }
}

void CoreService::handleReceived(Received received)
{
    if (received.result) {
        // Copied before the result is moved away, because the handler below needs it to fail the
        // right request.
        const std::optional<QString> id = received.result->id;
        try {
            handleResult(std::move(*received.result));
            return;
        } catch (const std::exception &error) {
            // A reply that could not be handled is treated like one that could not be read. If its
            // entry was already taken from pending_, release() finds nothing and the failure is
            // only logged.
            received.failure = parseFailure(error);
            received.id = id;
        }
    }
    log(QStringLiteral("Failed to parse transport data: ") + received.failure, LogLevel::error);
    if (received.id)
        release(*received.id, CoreAnswer<Json>{std::nullopt, true});
}

void CoreService::release(const QString &id, CoreAnswer<Json> answer)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // The callback is taken out first because dropPending() destroys the entry, and it runs last
    // so that it sees the request already gone. For a timed-out request it is empty.
    const Answered answered = std::move(it->answered);
    dropPending(id);
    if (answered)
        answered(std::move(answer));
}

void CoreService::setListeners(ListenerReport report)
{
    // Clearing an already empty report is silent, so a disconnect followed by forgetCore() signals
    // one change, not two.
    if (report == listeners_)
        return;
    // Stored before the signal, so slots that ask for the listeners see the new report.
    listeners_ = std::move(report);
    Q_EMIT coreListenerNotifier().changed();
}

CoreListenerNotifier &coreListenerNotifier()
{
    // One object for the whole program, created on first use, so others can connect to it
    // independently of any service's lifetime.
    static CoreListenerNotifier notifier;
    return notifier;
}
