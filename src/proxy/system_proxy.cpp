/*
 * Turns the desktop's own proxy setting on or off by running its settings tool as child processes.
 * startProxy and stopProxy both begin with resolveTarget, which settles the backend, the home
 * directory and the KDE writer, then take a command list from the GNOME or KDE builder and give it
 * to runCommands. Child processes are reached through two replaceable functions, m_runner and
 * m_probe, the only state kept between calls, so the desktop is looked up afresh for each switch.
 */
#include "proxy/system_proxy.h"

#include "common/common_print.h"
#include "proxy/system_proxy_gnome.h"
#include "proxy/system_proxy_kde.h"

#include <QSet>
#include <QtGlobal>
#include <utility>

namespace {
void warnSystemProxy(const QString &text)
{
    commonPrint().log(QStringLiteral("system proxy: ") + text, LogLevel::warning);
}

// For example "gsettings set org.gnome.system.proxy mode manual" becomes "gsettings
// org.gnome.system.proxy mode", and a KDE command ending in "--key ProxyType 1" becomes
// "kwriteconfig6 ProxyType".
QString describe(const ProxyCommand &command)
{
    // The tool and the key it was writing; values (bypass entries, paths) stay out of the log.
    if (command.executable == SystemProxyConstants::gsettings && command.arguments.size() >= 3)
        return command.executable + QLatin1Char(' ') + command.arguments[1] + QLatin1Char(' ') +
               command.arguments[2];
    const qsizetype key = command.arguments.indexOf(QStringLiteral("--key"));
    // indexOf gives -1 when there is no "--key", and a "--key" in last place has no name after it;
    // both cases fall back to the bare executable.
    if (key >= 0 && key + 1 < command.arguments.size())
        return command.executable + QLatin1Char(' ') + command.arguments[key + 1];
    return command.executable;
}
} // namespace

// Installs the process-based runner and probe, so both are callable from the start; calling an
// empty std::function would throw std::bad_function_call.
SystemProxy::SystemProxy()
{
    setCommandTimeout(ProxyProcess::defaultTimeout);
}

void SystemProxy::setRunner(Runner runner)
{
    m_runner = std::move(runner);
}

void SystemProxy::setProbe(Probe probe)
{
    m_probe = std::move(probe);
}

// Overwrites both functions, so a custom runner or probe has to be set after this call, not before
// it.
void SystemProxy::setCommandTimeout(std::chrono::milliseconds timeout)
{
    // Plain lambdas handing values to coroutine functions: nothing of the lambda is used once the
    // coroutine runs, so replacing them mid-run is harmless.
    m_runner = [timeout](ProxyCommand command) { return ProxyProcess::run(std::move(command), timeout); };
    m_probe = [timeout](QString executable) {
        return ProxyProcess::isAvailable(std::move(executable), timeout);
    };
}

// Parts are compared whole, after trimming and upper-casing: "ubuntu:GNOME" gives UBUNTU and
// GNOME, hence gnome. The order of the tests decides, not the order of the parts, so "GNOME:KDE"
// is kde. An empty string leaves the set empty and gives nothing.
std::optional<LinuxProxyBackend> SystemProxy::backendForDesktop(const QString &currentDesktop)
{
    QSet<QString> names;
    for (const QString &part : currentDesktop.split(QLatin1Char(':'))) {
        const QString name = part.trimmed().toUpper();
        if (!name.isEmpty())
            names.insert(name);
    }
    if (names.contains(QStringLiteral("KDE")))
        return LinuxProxyBackend::kde;
    if (names.contains(QStringLiteral("MATE")))
        return LinuxProxyBackend::mate;
    for (const char *gnomeLike : {"GNOME", "CINNAMON", "BUDGIE", "UNITY"}) {
        if (names.contains(QLatin1String(gnomeLike)))
            return LinuxProxyBackend::gnome;
    }
    return std::nullopt;
}

// An unset XDG_CURRENT_DESKTOP reads as an empty string and leads to the probes. They run one at a
// time and stop at the first hit, so an unnamed desktop with both gsettings and kwriteconfig6
// installed counts as gnome. A ProxyProbeError from the default probe is not caught here and goes
// on to the awaiting caller.
QCoro::Task<std::optional<LinuxProxyBackend>> SystemProxy::resolveBackend()
{
    if (const auto named = backendForDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        co_return named;
    // gnome and mate share the tool, so probing can only ever find gnome of the two.
    auto gsettingsProbe = m_probe(SystemProxyConstants::gsettings);
    if (co_await gsettingsProbe)
        co_return LinuxProxyBackend::gnome;
    auto kde6Probe = m_probe(SystemProxyConstants::kwriteconfig6);
    if (co_await kde6Probe)
        co_return LinuxProxyBackend::kde;
    auto kde5Probe = m_probe(SystemProxyConstants::kwriteconfig5);
    if (co_await kde5Probe)
        co_return LinuxProxyBackend::kde;
    co_return std::nullopt;
}

// kwriteconfig5 is returned without being probed; if it is missing too, that shows up when
// runCommands fails to start it.
QCoro::Task<QString> SystemProxy::resolveKdeWriter()
{
    auto probe = m_probe(SystemProxyConstants::kwriteconfig6);
    co_return co_await probe ? SystemProxyConstants::kwriteconfig6 : SystemProxyConstants::kwriteconfig5;
}

// Each failure is logged here, so startProxy and stopProxy just turn an empty result into false.
QCoro::Task<std::optional<SystemProxy::Target>> SystemProxy::resolveTarget()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        warnSystemProxy(QStringLiteral("HOME is not set"));
        co_return std::nullopt;
    }
    auto backendTask = resolveBackend();
    const std::optional<LinuxProxyBackend> backend = co_await backendTask;
    if (!backend) {
        warnSystemProxy(
            QStringLiteral("no desktop proxy settings tool found (gsettings, kwriteconfig6, kwriteconfig5)"));
        co_return std::nullopt;
    }
    // The writer is filled in whatever the backend is, but only the KDE commands read it.
    auto writerTask = resolveKdeWriter();
    QString writer = co_await writerTask;
    co_return Target{*backend, home, std::move(writer)};
}

// Used by stopProxy and by the rollback in startProxy, so both switch off in the same way: one
// command that changes the mode and leaves the addresses alone.
QList<ProxyCommand> SystemProxy::stopCommandsFor(const Target &target)
{
    if (target.backend == LinuxProxyBackend::kde)
        return SystemProxyKde::stopCommands(target.kdeWriter, SystemProxyKde::kioslavercPath(target.home));
    return SystemProxyGnome::stopCommands(SystemProxyGnome::schema(target.backend));
}

// Stopping at the first failure matters because the builders put the switching command last: if a
// host or port cannot be written, the mode is not touched. A failure of the fourth command returns
// ok = false with succeeded = 3; an empty list returns ok = true with 0. The list is taken by
// value, so it lives in the coroutine frame while the loop suspends.
QCoro::Task<SystemProxy::RunOutcome> SystemProxy::runCommands(QList<ProxyCommand> commands)
{
    RunOutcome outcome;
    for (const ProxyCommand &command : commands) {
        auto run = m_runner(command);
        const ProxyCommandResult result = co_await run;
        // Tested before the exit code is read, since there is none when the process did not start,
        // crashed or timed out.
        if (!result.exitCode) {
            warnSystemProxy(describe(command) + QStringLiteral(" failed: ") + result.problem);
            outcome.ok = false;
            co_return outcome;
        }
        if (*result.exitCode != 0) {
            QString text =
                describe(command) + QStringLiteral(" exited with code ") + QString::number(*result.exitCode);
            if (!result.problem.isEmpty())
                text += QStringLiteral(": ") + result.problem;
            warnSystemProxy(text);
            outcome.ok = false;
            co_return outcome;
        }
        ++outcome.succeeded;
    }
    co_return outcome;
}

// Answers true only when the whole command list went through; a port of 0 or below is refused
// before anything is probed or run.
QCoro::Task<std::optional<bool>> SystemProxy::startProxy(qint64 port, QList<QString> bypassDomain)
{
    if (port <= 0)
        co_return false;
    auto targetTask = resolveTarget();
    const std::optional<Target> target = co_await targetTask;
    if (!target)
        co_return false;

    const QList<QString> bypass = sanitizedBypass(bypassDomain);
    const QList<ProxyCommand> commands =
        target->backend == LinuxProxyBackend::kde
            ? SystemProxyKde::startCommands(target->kdeWriter, SystemProxyKde::kioslavercPath(target->home),
                                            port, bypass)
            : SystemProxyGnome::startCommands(SystemProxyGnome::schema(target->backend), port, bypass);
    auto runTask = runCommands(commands);
    const RunOutcome outcome = co_await runTask;
    if (outcome.ok)
        co_return true;
    // With succeeded at 0 the first command already failed, so the earlier settings are left as
    // they were and no rollback runs.
    if (outcome.succeeded > 0) {
        // Part of the settings changed; should the mode already be on (an earlier run, a guard refresh),
        // the desktop would point at a half-written proxy: switch it off rather than leave it so.
        warnSystemProxy(QStringLiteral("start failed part way, switching the desktop proxy off again"));
        // Reuses the resolved target, so the rollback reaches the same store as the failed start.
        // Its outcome is only logged; the start reports false either way.
        auto rollbackTask = runCommands(stopCommandsFor(*target));
        const RunOutcome rollback = co_await rollbackTask;
        if (!rollback.ok)
            warnSystemProxy(QStringLiteral("switching the desktop proxy off again failed"));
    }
    co_return false;
}

// Does not look at the present state: stopping twice writes the same mode again and reports true
// if the tool exits with 0.
QCoro::Task<std::optional<bool>> SystemProxy::stopProxy()
{
    auto targetTask = resolveTarget();
    const std::optional<Target> target = co_await targetTask;
    if (!target)
        co_return false;
    auto runTask = runCommands(stopCommandsFor(*target));
    const RunOutcome outcome = co_await runTask;
    co_return outcome.ok;
}

// The instance is built on the first call, and C++ guarantees that this happens once even when
// threads race for it.
SystemProxy &systemProxy()
{
    static SystemProxy instance;
    return instance;
}
