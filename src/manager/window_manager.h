#pragma once

#include "common/store/store.h"
#include "window_ext/window_ext_manager.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class WindowContainer;

// The window's half of the application frame: hears the window's events and the host's terminate
// request, keeps the stored window geometry current, switches the program between foreground and
// background mode, and mirrors the start-at-login setting to the desktop. It attaches the window to
// the process-wide window control (appWindow) for as long as it lives.
class WindowManager : public QObject, public WindowExtListener
{
    Q_OBJECT

  public:
    WindowManager(store::Store &store, WindowContainer *window,
                  WindowExtManager &windowExt = windowExtManager(), QObject *parent = nullptr);
    ~WindowManager() override;

    void onShouldTerminate() override;

    void onWindowMoved(const QPoint &position);
    void onWindowResized(const QSize &size);
    void onWindowRestore();
    void onWindowMinimize();
    void onWindowBlur();
    void onWindowFocus();
    // Hides to the tray or exits (the frame's close action; without one: hide when minimise-on-exit is
    // on, else quit), then rebuilds the tray after the next event-loop turn when the window went to the
    // tray.
    QCoro::Task<> onWindowClose();

  private:
    void enterForegroundMode();
    void enterBackgroundMode();
    bool geometryIsTheUsersOwn() const;
    QCoro::Task<> handleClose();

    store::Store &m_store;
    QPointer<WindowContainer> m_window;
    WindowExtManager &m_windowExt;
    store::Subscription m_autoLaunch;
};
