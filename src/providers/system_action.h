#pragma once

#include "common/clock.h"
#include "common/store/store.h"
#include "models/config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The program as a desktop application: closing the window (to the tray or out of the program), the
// clean exit, the tray refresh, the three switches of the tray menu and the dashboard, and the refresh
// of the local address after a network change.
//
// The exit is single-flight and always ends the process: every desktop step has its own small time-out,
// a watchdog cuts the whole exit off after 15 seconds, and a failing step still leads to a forced kill of
// the core and a second attempt to clear the desktop's proxy before the process ends.
class SystemAction
{
  public:
    static constexpr std::chrono::milliseconds watchdogTimeout{15'000};
    static constexpr std::chrono::milliseconds systemProxyStepTimeout{800};
    static constexpr std::chrono::milliseconds trayStepTimeout{400};
    static constexpr std::chrono::milliseconds windowStepTimeout{300};
    // The pause between clearing the local address and looking it up again.
    static constexpr std::chrono::milliseconds localIpDelay{300};

    // The window and the tray belong to the views; the application frame fills this once they stand.
    // A member left empty means the thing is not there.
    struct Shell
    {
        std::function<bool()> hasWindow;
        std::function<bool()> hasTray;
        // Hides the window; not waited for.
        std::function<void()> hideWindow;
        std::function<QCoro::Task<>()> closeWindow;
        std::function<QCoro::Task<>()> destroyTray;
        // Rebuilds the tray menu and icon from the current tray state; not waited for.
        std::function<void()> updateTray;
    };

    // The program's services the exit and the close request use; the defaults are the process-wide
    // ones. Tests replace them with setServices.
    struct Services
    {
        // Stops handing the core's events to the store.
        std::function<void()> disposeCoreEvents;
        // Whether the desktop's proxy can be switched at all (always on the desktop).
        std::function<bool()> hasSystemProxyPlatform;
        // Switches the desktop's proxy off and removes its marker.
        std::function<QCoro::Task<bool>()> stopSystemProxy;
        // Shuts the core down and closes the link to it.
        std::function<QCoro::Task<>()> destroyCore;
        // Kills the core process at once.
        std::function<void()> forceKillCore;
        std::function<QCoro::Task<bool>(Config)> saveConfig;
        // Hides the window, leaving the program in the tray.
        std::function<QCoro::Task<>()> back;
        std::function<QCoro::Task<QString>()> localIpAddress;
        // Ends the process with status 0. The real one does not return.
        std::function<void()> endProcess;

        static Services defaults();
    };

    explicit SystemAction(const store::Ref &ref);
    ~SystemAction();
    SystemAction(const SystemAction &) = delete;
    SystemAction &operator=(const SystemAction &) = delete;

    void setShell(Shell shell) { m_shell = std::move(shell); }
    void setServices(Services services) { m_services = std::move(services); }

    // True from the first handleExit on; never reset.
    bool isExiting() const { return m_isExiting; }
    // How many local-address refreshes have been started.
    qint64 localIpGeneration() const { return m_localIpGeneration; }

    // The window's close request: with minimise-on-exit the settings are saved at once and the window
    // hidden (the program stays in the tray); otherwise the clean exit.
    QCoro::Task<> handleClose();
    // The clean exit. A second call returns at once. Ends the process (through Services::endProcess).
    QCoro::Task<> handleExit();
    // Waits for `step` for at most `timeout`; a failure or a hang is passed over silently (the step's work
    // may still go on in the background).
    static QCoro::Task<> exitStep(std::optional<QCoro::Task<>> step, std::chrono::milliseconds timeout);

    // Starts the tray's rebuild from the tray state when there is a tray.
    QCoro::Task<> updateTray();

    // Each inverts one setting; the slices' listeners do the rest.
    void updateAutoLaunch();
    void updateSystemProxy();
    void updateTun();

    // A burst of network changes gives one refresh, after the shared debouncer's default delay.
    void updateLocalIpDebounced();
    // Clears the local address, waits 300 ms and looks it up. A refresh overtaken by a newer one, before
    // or during its lookup, writes nothing.
    QCoro::Task<> updateLocalIp();

  private:
    QCoro::Task<> runExitSteps();
    // The forced clean-up after a failed exit step; errors are swallowed.
    QCoro::Task<> forceCleanup();
    void endProcess();
    bool hasWindow() const;
    bool hasTray() const;

    const store::Ref &m_ref;
    Shell m_shell;
    Services m_services;
    bool m_isExiting = false;
    bool m_ended = false;
    qint64 m_localIpGeneration = 0;
    Timer m_watchdog;
    // Lets a debounced refresh that fires after this action is gone do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const store::ActionProvider<SystemAction> systemActionProvider{"systemActionProvider"};
