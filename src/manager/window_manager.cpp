/*
 * Translates window events into program state. Moves and resizes go into the stored window
 * settings, focus and minimising switch between foreground and background mode, and a close
 * request runs a coroutine that puts the window away or ends the program. Many steps first ask
 * whether the program is exiting, so that a late event does not wake drawing or the tray during
 * shutdown. The constructor attaches the window to the process-wide control and the destructor
 * undoes this.
 */
#include "manager/window_manager.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "manager/shell_hooks.h"
#include "manager/window.h"
#include "providers/config.h"
#include "providers/desktop_window_focused.h"
#include "widgets/window_container.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

// Work that has to wait for the current layout pass (the tray menu after the window went away).
template <class F> void afterThisTurn(QObject *context, F work)
{
    // A queued call runs once control is back in the event loop, and is dropped if the context
    // object is destroyed before that.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// Lets a signal handler start a coroutine without waiting for it. The task and the text are taken
// by value, so they live in this coroutine's frame until the work ends; a std::exception is logged
// here because no caller awaits the result.
QCoro::Task<> runDetached(QCoro::Task<> task, QString what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        commonPrint().log(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::error);
    }
}

} // namespace

WindowManager::WindowManager(store::Store &store, WindowContainer *window, WindowExtManager &windowExt,
                             QObject *parent)
    : QObject(parent), m_store(store), m_window(window), m_windowExt(windowExt)
{
    appWindow().attach(window, &store);
    m_autoLaunch = m_store.listen(store::select(appSettingProvider, &AppSettingProps::autoLaunch),
                                  [](const bool *previous, const bool &next) {
                                      if (previous && *previous == next)
                                          return;
                                      // The value is copied into the inner callback, which may run
                                      // after this listener has returned and its reference has
                                      // ended.
                                      debouncer().call(FunctionTag::autoLaunch, [next] {
                                          callHook(shellHooks().updateAutoLaunchStatus, next);
                                      });
                                  });
    m_windowExt.addListener(this);
    if (window) {
        connect(window, &WindowContainer::moved, this, &WindowManager::onWindowMoved);
        connect(window, &WindowContainer::resized, this, &WindowManager::onWindowResized);
        connect(window, &WindowContainer::restored, this, &WindowManager::onWindowRestore);
        connect(window, &WindowContainer::minimized, this, &WindowManager::onWindowMinimize);
        connect(window, &WindowContainer::blurred, this, &WindowManager::onWindowBlur);
        connect(window, &WindowContainer::focused, this, &WindowManager::onWindowFocus);
        connect(window, &WindowContainer::closeRequested, this,
                [this] { runDetached(onWindowClose(), QStringLiteral("window close")); });
    }
}

WindowManager::~WindowManager()
{
    m_autoLaunch.reset();
    m_windowExt.removeListener(this);
    // Detaches only while the control still holds this window, so an attachment made since to
    // another window is left alone.
    if (appWindow().window() == m_window)
        appWindow().detach();
}

void WindowManager::onShouldTerminate()
{
    const auto &exit = shellHooks().handleExit;
    if (exit)
        runDetached(exit(), QStringLiteral("exit"));
    else
        QCoreApplication::quit();
}

bool WindowManager::geometryIsTheUsersOwn() const
{
    // A maximised, full-screen or minimised window reports the desktop's geometry, not the one the
    // user chose; storing it would reopen the next run at full-screen size in a normal window.
    return m_window &&
           !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// Writes the position alone: a move to (100, 50) sets left to 100 and top to 50 and keeps the
// stored width and height. Resizing does the reverse.
void WindowManager::onWindowMoved(const QPoint &position)
{
    if (!geometryIsTheUsersOwn())
        return;
    m_store.notifier(windowSettingProvider).update([&](WindowProps props) {
        props.left = position.x();
        props.top = position.y();
        return props;
    });
}

void WindowManager::onWindowResized(const QSize &size)
{
    if (!geometryIsTheUsersOwn())
        return;
    m_store.notifier(windowSettingProvider).update([&](WindowProps props) {
        props.width = size.width();
        props.height = size.height();
        return props;
    });
}

void WindowManager::onWindowRestore()
{
    commonPrint().log(QStringLiteral("restore"));
    if (!shellHooks().exiting())
        enterForegroundMode();
}

// Background mode is entered even while exiting, but the tray refresh is not run then. The check
// sits inside the queued work because an exit may begin before its turn comes.
void WindowManager::onWindowMinimize()
{
    callHook(shellHooks().savePreferencesDebounce);
    commonPrint().log(QStringLiteral("minimize"));
    enterBackgroundMode();
    afterThisTurn(this, [] {
        if (!shellHooks().exiting())
            callHook(shellHooks().updateTray);
    });
}

void WindowManager::onWindowBlur()
{
    commonPrint().log(QStringLiteral("blur"));
    if (!shellHooks().exiting())
        enterBackgroundMode();
}

void WindowManager::onWindowFocus()
{
    commonPrint().log(QStringLiteral("focus"));
    if (!shellHooks().exiting())
        enterForegroundMode();
}

// The first match decides: the close hook replaces everything below it, then the minimise setting
// puts the window away, then the exit hook runs. Without any of these the window is closed and the
// application quits.
QCoro::Task<> WindowManager::handleClose()
{
    const ShellHooks &hooks = shellHooks();
    if (hooks.handleClose) {
        co_await hooks.handleClose();
        co_return;
    }
    if (m_store.read(appSettingProvider).minimizeOnExit) {
        callHook(hooks.savePreferencesDebounce);
        appWindow().putAway();
        co_return;
    }
    if (hooks.handleExit) {
        co_await hooks.handleExit();
        co_return;
    }
    appWindow().close();
    QCoreApplication::quit();
}

QCoro::Task<> WindowManager::onWindowClose()
{
    // Read before the wait, so the decision below rests on the setting as it was when the close
    // was asked for.
    const bool minimizeOnExit = m_store.read(appSettingProvider).minimizeOnExit;
    QPointer<WindowManager> self(this);
    co_await handleClose();
    // This object may be destroyed while the close is awaited, so the guard is tested before
    // anything uses it again.
    if (!self || !minimizeOnExit || shellHooks().exiting())
        co_return;
    afterThisTurn(this, [] {
        if (!shellHooks().exiting())
            callHook(shellHooks().updateTray);
    });
}

// Sets the same focus and low-power state as showing the window does, but uses the plain resume
// hook instead of the forced one. Repeated events simply set the same state again.
void WindowManager::enterForegroundMode()
{
    m_store.notifier(desktopWindowFocusedProvider).setFocused(true);
    callHook(shellHooks().setLowPowerUpdateMode, false);
    callHook(shellHooks().renderResume);
}

void WindowManager::enterBackgroundMode()
{
    m_store.notifier(desktopWindowFocusedProvider).setFocused(false);
    callHook(shellHooks().setLowPowerUpdateMode, true);
    callHook(shellHooks().renderPause);
}
