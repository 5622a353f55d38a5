/*
 * Gives the core executable root's rights by running chown and chmod under sudo, and holds a few
 * smaller process-wide services. authorizeCore admits one attempt at a time and hands its result
 * or exception to the callers that joined. authorizeCoreImpl goes from the rights check through
 * the sudo lookup and the password prompt to runSudo, and stops at the first step that fails. The
 * prompts, paths and window hook are read when a call needs them, so they have to be set before
 * it.
 */
#include "common/system.h"

#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "l10n/app_localizations.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <sys/stat.h>

// The authorisation in flight; every caller that comes meanwhile waits for the same outcome.
struct PendingAuthorization
{
    Completer<AuthorizeCode> outcome;
};

namespace {

QString sudoMissingText(const QString &path)
{
    return appLocalizations().sudoNotFound(path);
}

// Overwrites the bytes before they are freed, so the password does not linger in the heap.
void wipe(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

void wipe(QString &value)
{
    value.fill(QChar(u'\0'));
    value.clear();
}

// A non-empty `error` outranks the exit fields: the caller tests it first, so a run killed at the
// time limit is reported as a timeout and not as a bad exit code.
struct SudoOutcome
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QString error;
};

// Runs sudo with the four arguments and the password on its standard input; the password is written
// once the process runs and dropped right after.
QCoro::Task<SudoOutcome> runSudo(QString sudo, QStringList arguments, QByteArray input)
{
    SudoOutcome outcome;
    Completer<> done;
    QProcess process;
    process.setProgram(sudo);
    process.setArguments(arguments);
    // Output is discarded, so the exit code is all that tells how the command went.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&process, &QProcess::started, [&] {
        outcome.started = true;
        if (process.write(input) != input.size())
            outcome.error = QStringLiteral("stdio is not connected");
        wipe(input);
        // Closing the channel gives sudo end of input, so after a rejected password it can't wait
        // for another one.
        process.closeWriteChannel();
    });
    // The waiting coroutine owns `process`: it must not resume (and destroy it) inside one of the
    // process's own signals, so the wake-up goes through the event loop.
    const auto finish = [&] {
        QMetaObject::invokeMethod(
            &process, [&] { safeCompleter(done); }, Qt::QueuedConnection);
    };
    QObject::connect(&process, &QProcess::finished, [&](int exitCode, QProcess::ExitStatus status) {
        outcome.finished = status == QProcess::NormalExit;
        outcome.exitCode = exitCode;
        finish();
    });
    // A process that fails to start never emits finished, so this handler has to wake the waiter.
    // Other errors are left alone: a crash also emits finished, which would complete `done` a
    // second time.
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        outcome.error = process.errorString();
        finish();
    });
    // Only kills the process; the finished signal that follows wakes the waiter.
    Timer limit = appClock().start(System::sudoTimeLimit, [&] {
        outcome.error = QStringLiteral("sudo did not finish in time");
        process.kill();
    });
    process.start(QIODevice::ReadWrite);
    co_await done;
    limit.cancel();
    // Covers a start that failed, where the started handler never wiped the password.
    wipe(input);
    co_return outcome;
}

} // namespace

QString System::corePath() const
{
    return m_corePath.value_or(AppPath::corePath());
}

// The text it's becomes 'it'\''s': close the quote, add an escaped one, open again.
QString System::shellSingleQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// chown comes first because changing the owner of an executable can clear its set-user-id bit.
// With && a failed chown leaves the mode untouched.
QString System::authorizeCommand(const QString &corePath)
{
    const QString quoted = shellSingleQuote(corePath);
    return QStringLiteral("chown root:root ") + quoted + QStringLiteral(" && chmod u+s ") + quoted;
}

// Mode 04755 owned by uid 0 passes; 0755 lacks the set-user-id bit and 04655 lacks the owner's
// execute bit, so both fail.
bool System::hasAdminRights(unsigned ownerUid, unsigned mode)
{
    constexpr unsigned ownerRwx = S_IRUSR | S_IWUSR | S_IXUSR;
    return ownerUid == 0 && (mode & ownerRwx) == ownerRwx && (mode & S_ISUID) != 0;
}

QCoro::Task<AuthorizeCode> System::authorizeCore()
{
    if (m_pending) {
        // Copied out because m_pending is reset before the outcome is completed.
        const Completer<AuthorizeCode> outcome = m_pending->outcome;
        co_return co_await outcome;
    }
    const auto pending = std::make_shared<PendingAuthorization>();
    m_pending = pending;
    AuthorizeCode code = AuthorizeCode::error;
    try {
        auto running = authorizeCoreImpl();
        code = co_await running;
    } catch (...) {
        // Cleared before completing, so a call made from then on starts a new attempt instead of
        // joining a finished one.
        if (m_pending == pending)
            m_pending.reset();
        pending->outcome.completeError(std::current_exception());
        throw;
    }
    if (m_pending == pending)
        m_pending.reset();
    pending->outcome.complete(code);
    co_return code;
}

QCoro::Task<AuthorizeCode> System::authorizeCoreImpl()
{
    const QString path = corePath();
    auto checking = checkIsAdmin();
    // The rights are already there, so nobody is asked for a password.
    if (co_await checking)
        co_return AuthorizeCode::none;

    const QString sudo = m_sudoPath;
    if (!QFileInfo(sudo).isExecutable()) {
        const QString message = sudoMissingText(sudo);
        commonPrint().log(message, LogLevel::warning);
        if (m_windowPrompts.notify)
            m_windowPrompts.notify(message);
        co_return AuthorizeCode::error;
    }

    // A prompt set through setAskPassword wins over the window's.
    AskPassword ask = m_askPassword;
    if (!ask && m_windowPrompts.askPassword)
        ask = m_windowPrompts.askPassword();
    if (!ask) {
        commonPrint().log(QStringLiteral("authorize core: no password prompt"), LogLevel::warning);
        co_return AuthorizeCode::error;
    }
    const QString title = appLocalizations().pleaseInputAdminPassword();
    auto asking = ask(title);
    std::optional<QString> answer = co_await asking;
    // A cancelled, empty or overlong answer ends the attempt without a log line. The length counts
    // UTF-16 units, not bytes.
    if (!answer || answer->isEmpty() || answer->size() > passwordMaxLength) {
        if (answer)
            wipe(*answer);
        co_return AuthorizeCode::error;
    }

    QByteArray input = answer->toUtf8();
    // With -S sudo reads the password from standard input up to a newline.
    input.append('\n');
    wipe(*answer);
    const QStringList arguments{QStringLiteral("-S"), QStringLiteral("sh"), QStringLiteral("-c"),
                                authorizeCommand(path)};
    auto running = runSudo(sudo, arguments, std::move(input));
    const SudoOutcome outcome = co_await running;
    if (!outcome.error.isEmpty()) {
        commonPrint().log(QStringLiteral("authorize core failed: ") + outcome.error, LogLevel::warning);
        co_return AuthorizeCode::error;
    }
    if (!outcome.finished || outcome.exitCode != 0) {
        commonPrint().log(QStringLiteral("authorize core failed: sudo exit code %1").arg(outcome.exitCode),
                          LogLevel::warning);
        co_return AuthorizeCode::error;
    }
    co_return AuthorizeCode::success;
}

QCoro::Task<bool> System::checkIsAdmin()
{
    struct stat info
    {
    };
    const QByteArray path = QFileInfo(corePath()).absoluteFilePath().toLocal8Bit();
    // A path that can't be examined, such as a missing file, counts as having no rights.
    if (::stat(path.constData(), &info) != 0)
        co_return false;
    co_return hasAdminRights(info.st_uid, info.st_mode);
}

QCoro::Task<> System::initPlatformKind()
{
    // Fills in false only while nothing is set, so repeated calls change nothing.
    if (!m_isTv)
        m_isTv = false;
    co_return;
}

QCoro::Task<int> System::version()
{
    co_return 0;
}

// Does nothing until a hide handler has been set.
QCoro::Task<> System::back()
{
    if (!m_hideWindow)
        co_return;
    auto hiding = m_hideWindow();
    co_await hiding;
}

void System::forceExit()
{
    exitProcess();
}

System &systemService()
{
    static System instance;
    return instance;
}

// _Exit runs no destructors, static or local, and no atexit handlers, so work left to them is
// lost. The exit status is always 0.
void exitProcess()
{
    // Log lines are written unbuffered line by line; what the C streams still hold goes out first.
    std::fflush(nullptr);
    std::_Exit(0);
}
