#pragma once

#include "common/store/store.h"
#include "manager/window_position.h"
#include "models/config.h"
#include "widgets/window_container.h"

#include <QObject>
#include <QPointer>
#include <functional>

// The program's hold on its one desktop window: prepares it at start, shows, hides and closes it, and
// offers the few platform window operations the header needs. The window itself is the
// WindowContainer the frame creates; it attaches here. Every operation does nothing while no window is
// attached.
class Window : public QObject
{
    Q_OBJECT

  public:
    Window();
    ~Window() override;

    // The window to drive and the store whose focus slice it keeps. The store must outlive the
    // attachment.
    void attach(WindowContainer *window, store::Store *store);
    void detach();
    WindowContainer *window() const { return m_window; }

    // Size (750 x 600 when the stored size has no area; never below 380 x 400), position (the stored
    // one when it lies on a display, else centred on the primary display), restores a maximised or
    // minimised window, and switches close interception on so the close button asks instead of
    // closing. Does not show the window.
    void init(const WindowProps &props);

    void show();
    void hide();
    // Out of the way without ending: hidden when a tray icon can bring it back, otherwise minimised to
    // the task bar, so that it never becomes unreachable.
    void putAway();
    // Whether the desktop shows the program's tray icon now; none is assumed until it is set.
    void setTrayPresent(std::function<bool()> present) { m_trayPresent = std::move(present); }
    // Switches close interception off and closes the window.
    void close();

    void minimize();
    bool isMaximized() const;
    void maximize();
    void unmaximize();
    bool isAlwaysOnTop() const;
    void setAlwaysOnTop(bool onTop);
    // Lets the window manager move the window with the pointer (from a press on the header).
    bool startDrag();

    // Every display, with its visible (work) area.
    static QList<DisplayInfo> displays();

    // The same operations on any top-level widget (WindowOps).
    static bool isAlwaysOnTop(const QWidget *window);
    static void setAlwaysOnTop(QWidget *window, bool onTop);
    static bool startSystemDrag(QWidget *window);

  private:
    // The visible area of the screen the window opens on; empty without a screen.
    static QRect openingArea(const WindowProps &props);
    void placeWindow(const WindowProps &props, const QSize &size, const QRect &area);
    void setFocused(bool focused);

    QPointer<WindowContainer> m_window;
    store::Store *m_store = nullptr;
    std::function<bool()> m_trayPresent;
};

// The process-wide window control.
Window &appWindow();
