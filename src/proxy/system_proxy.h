#pragma once

#include "proxy/proxy_command.h"
#include "proxy/proxy_platform.h"
#include "proxy/proxy_process.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// The Linux switcher: finds the desktop's settings store (GNOME, MATE or KDE) and writes or clears the
// proxy there through the store's own tool (system_proxy_gnome, system_proxy_kde).
//
// The desktop is chosen by XDG_CURRENT_DESKTOP; a desktop it does not name is found by probing for the
// tools with `which`. The commands of one switch run one after another and the first failure ends the
// run. A start that fails after it has already changed something runs the stop command, so the desktop
// is never left half pointed at the core.
class SystemProxy final : public ProxyPlatform
{
  public:
    // Runs one command; the default starts a child process (ProxyProcess::run).
    using Runner = std::function<QCoro::Task<ProxyCommandResult>(ProxyCommand)>;
    // Whether an executable is installed; the default asks `which` (ProxyProcess::isAvailable).
    using Probe = std::function<QCoro::Task<bool>(QString)>;

    SystemProxy();

    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QList<QString> bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;

    // The desktop named by XDG_CURRENT_DESKTOP (parts separated by ":", any case): KDE, then MATE, then
    // GNOME and the desktops built on its settings (Cinnamon, Budgie, Unity). Nothing for any other.
    static std::optional<LinuxProxyBackend> backendForDesktop(const QString &currentDesktop);

    // The backend for this session: by name when the desktop is known, else the first whose tool is
    // installed (gnome, mate, kde). Nothing when no tool is installed.
    QCoro::Task<std::optional<LinuxProxyBackend>> resolveBackend();
    // kwriteconfig6 when installed, else kwriteconfig5.
    QCoro::Task<QString> resolveKdeWriter();

    void setRunner(Runner runner);
    void setProbe(Probe probe);
    // The bound on each child process (default ProxyProcess::defaultTimeout); resets runner and probe to
    // the process-based ones.
    void setCommandTimeout(std::chrono::milliseconds timeout);

  private:
    struct RunOutcome
    {
        bool ok = true;
        // Commands that exited with 0 before the run ended.
        int succeeded = 0;
    };

    struct Target
    {
        LinuxProxyBackend backend;
        QString home;
        QString kdeWriter;
    };

    QCoro::Task<std::optional<Target>> resolveTarget();
    QCoro::Task<RunOutcome> runCommands(QList<ProxyCommand> commands);
    static QList<ProxyCommand> stopCommandsFor(const Target &target);

    Runner m_runner;
    Probe m_probe;
};

// The process-wide switcher.
SystemProxy &systemProxy();
