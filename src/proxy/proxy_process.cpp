/*
 * Runs command-line tools as child processes and awaits them in coroutines. A run gives the exit
 * code with the first line of output, or no code and a reason when the program could not start,
 * hung or crashed. The availability probe goes by the exit code of which, and throws when which
 * itself cannot be started.
 */
#include "proxy/proxy_process.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace ProxyProcess {
namespace {
QString firstLine(const QByteArray &output)
{
    // Trimmed before the split, so leading blank lines do not count: "\nfailed\nusage" gives
    // "failed".
    const QString text = QString::fromUtf8(output).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).left(200);
}

std::unique_ptr<QProcess> makeProcess()
{
    // Merged channels let an error message on stderr reach the result text; the null device gives
    // a tool that reads input end of file instead of a wait.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    return process;
}

// Resolved here rather than by QProcess: a program that is not installed is then known at once,
// instead of after the start time-out.
QString locate(const QString &executable)
{
    return QStandardPaths::findExecutable(executable);
}

void stopHung(QProcess &process)
{
    process.kill();
    // SIGKILL cannot be ignored; this only reaps the child.
    process.waitForFinished(500);
}
} // namespace

QCoro::Task<ProxyCommandResult> run(ProxyCommand command, std::chrono::milliseconds timeout)
{
    const QString program = locate(command.executable);
    if (program.isEmpty())
        co_return ProxyCommandResult{std::nullopt, QStringLiteral("could not be started: not found on PATH")};
    auto process = makeProcess();
    auto coroProcess = qCoro(*process);
    auto startTask = coroProcess.start(program, command.arguments, QIODevice::ReadOnly, timeout);
    const bool started = co_await startTask;
    if (!started)
        co_return ProxyCommandResult{std::nullopt,
                                     QStringLiteral("could not be started: ") + process->errorString()};
    // Start and finish each get the full timeout, so a run may take about twice that long.
    auto finishTask = coroProcess.waitForFinished(timeout);
    const bool finished = co_await finishTask;
    if (!finished) {
        stopHung(*process);
        co_return ProxyCommandResult{std::nullopt,
                                     QStringLiteral("did not finish within %1 ms").arg(timeout.count())};
    }
    // The exit code means something only after a normal exit. A nonzero one is still returned as a
    // result, for the caller to judge.
    if (process->exitStatus() != QProcess::NormalExit)
        co_return ProxyCommandResult{std::nullopt, QStringLiteral("crashed")};
    co_return ProxyCommandResult{process->exitCode(), firstLine(process->readAll())};
}

QCoro::Task<bool> isAvailable(QString executable, std::chrono::milliseconds timeout)
{
    const QString which = locate(SystemProxyConstants::which);
    if (which.isEmpty())
        throw ProxyProbeError("cannot run which: not found on PATH");
    auto process = makeProcess();
    auto coroProcess = qCoro(*process);
    auto startTask = coroProcess.start(which, {executable}, QIODevice::ReadOnly, timeout);
    const bool started = co_await startTask;
    if (!started)
        throw ProxyProbeError("cannot run which: " + process->errorString().toStdString());
    auto finishTask = coroProcess.waitForFinished(timeout);
    const bool finished = co_await finishTask;
    // A which that hangs counts as "not available", unlike one that cannot start, which throws.
    if (!finished) {
        stopHung(*process);
        co_return false;
    }
    co_return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}
} // namespace ProxyProcess
