#pragma once

#include <QCoro/QCoroTask>
#include <functional>

// The frame's actions that the window, tray, toast and state managers call. The application frame
// wires them to the action layer when it assembles the managers; a hook left empty does nothing,
// except where a manager documents its own fallback.
struct ShellHooks
{
    // The window's close request: hide to the tray or exit, by the minimise-on-exit setting.
    std::function<QCoro::Task<>()> handleClose;
    // The clean exit; ends the process.
    std::function<QCoro::Task<>()> handleExit;
    // True from the first clean-exit request on.
    std::function<bool()> isExiting;
    // Rebuilds the tray from the current tray state.
    std::function<void()> updateTray;
    // Arms the debounced save of the settings.
    std::function<void()> savePreferencesDebounce;
    // Slows the periodic tick and update tasks while the window is in the background.
    std::function<void(bool)> setLowPowerUpdateMode;
    std::function<void()> resumeUpdateTasks;
    // Makes the start-at-login entry match the wanted state.
    std::function<void(bool)> updateAutoLaunchStatus;
    // The three switches of the tray menu.
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateAutoLaunch;
    // Asks for a debounced refresh of the proxy groups.
    std::function<void()> updateGroupsDebounce;
    // True while the proxy runs.
    std::function<bool()> isStart;
    // Starts (true) or stops (false) the core's listeners.
    std::function<void(bool)> setCoreListener;
    // Reads the platform brightness into the state store.
    std::function<void()> updateBrightness;
    // The drawing controller; all empty when there is none.
    std::function<void()> renderPause;
    std::function<void()> renderResume;
    std::function<void()> renderForceResume;
    std::function<void()> renderActive;

    bool exiting() const { return isExiting && isExiting(); }
    bool hasRender() const { return bool(renderResume); }
};

// The process-wide hooks; tests replace members and restore them afterwards.
ShellHooks &shellHooks();

class Render;
// Points the four drawing hooks at `render`, which must outlive the hooks' use.
void useRender(ShellHooks &hooks, Render &render);

// Calls a hook when it is set.
template <class F, class... Args> void callHook(const F &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}
