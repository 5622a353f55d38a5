/*
 * Drives the one attached window: it works out size and place at start, then shows, hides,
 * minimises and closes it. Showing and hiding also set the focus state in the store and switch the
 * low-power and drawing hooks, so the rest of the program follows the window. The window is
 * attached before init, which otherwise returns without effect.
 */
#include "manager/window.h"

#include "manager/shell_hooks.h"
#include "providers/desktop_window_focused.h"
#include "widgets/window_container.h"
#include "widgets/window_ops.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

Window::Window() = default;

Window::~Window() = default;

void Window::attach(WindowContainer *window, store::Store *store)
{
    m_window = window;
    m_store = store;
}

void Window::detach()
{
    m_window = nullptr;
    m_store = nullptr;
}

QList<DisplayInfo> Window::displays()
{
    QList<DisplayInfo> result;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry();
        const qreal ratio = screen->devicePixelRatio();
        // Position and visible size stay in Qt's logical pixels, while size is multiplied by the
        // ratio: a 1920 x 1080 logical screen at ratio 2 gives 3840 x 2160.
        result.append(DisplayInfo{
            .visiblePosition = QPointF(visible.topLeft()),
            .visibleSize = QSizeF(visible.size()),
            .size = QSizeF(screen->geometry().size()) * ratio,
            .scaleFactor = ratio,
        });
    }
    return result;
}

// Needs an attached window; init checks that first. A restored position is fitted into the area
// when there is one and used as it is otherwise. With neither a position nor an area the window is
// not moved.
void Window::placeWindow(const WindowProps &props, const QSize &size, const QRect &area)
{
    if (const auto position = WindowPlacement::restoredPosition(props, displays())) {
        m_window->move(area.isEmpty() ? *position : WindowPlacement::keptInside(QRect(*position, size), area));
        return;
    }
    if (!area.isEmpty())
        m_window->move(WindowPlacement::centredPosition(size, area));
}

QRect Window::openingArea(const WindowProps &props)
{
    // The screen holding the restored position, else the primary one, where an unplaced window opens.
    const QScreen *screen = nullptr;
    // screenAt gives null for a point on no screen, which leads to the primary screen below.
    if (const auto position = WindowPlacement::restoredPosition(props, displays()))
        screen = QGuiApplication::screenAt(*position);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void Window::init(const WindowProps &props)
{
    if (!m_window)
        return;
    const QRect area = openingArea(props);
    const QSize size = WindowPlacement::initialSize(props, area);
    // These states are cleared first so that the size and position below apply to a normal window.
    // The minimum is set before the resize, since Qt holds a resize to the minimum.
    m_window->setWindowState(m_window->windowState() &
                             ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    m_window->setMinimumSize(WindowPlacement::minimumSizeWithin(area));
    m_window->resize(size);
    placeWindow(props, size, area);
    m_window->setCloseIntercepted(true);
}

void Window::setFocused(bool focused)
{
    if (m_store)
        m_store->notifier(desktopWindowFocusedProvider).setFocused(focused);
}

// The focus state and the hooks are handled before the window check, so they also take effect when
// no window is attached.
void Window::show()
{
    setFocused(true);
    const ShellHooks &hooks = shellHooks();
    callHook(hooks.setLowPowerUpdateMode, false);
    callHook(hooks.renderForceResume);
    if (!m_window)
        return;
    // Only the minimised bit is removed, so a window that was maximised before comes back
    // maximised.
    if (m_window->windowState() & Qt::WindowMinimized)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// The counterpart of show: focus off, low-power updates on, drawing paused, and then the window
// goes.
void Window::hide()
{
    setFocused(false);
    const ShellHooks &hooks = shellHooks();
    callHook(hooks.setLowPowerUpdateMode, true);
    callHook(hooks.renderPause);
    // A hidden window has no taskbar entry on this desktop, so nothing else needs skipping.
    if (m_window)
        m_window->hide();
}

void Window::putAway()
{
    // Asked on each call, so a tray that has gone since the last time leads to minimising instead
    // of hiding.
    if (m_trayPresent && m_trayPresent()) {
        hide();
        return;
    }
    minimize();
}

void Window::close()
{
    if (!m_window)
        return;
    // Must come before the close, which would otherwise be intercepted and only ask.
    m_window->setCloseIntercepted(false);
    m_window->close();
}

void Window::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

bool Window::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

void Window::maximize()
{
    if (m_window)
        m_window->showMaximized();
}

void Window::unmaximize()
{
    // showNormal ends full-screen and minimised states too, not just the maximised one.
    if (m_window)
        m_window->showNormal();
}

bool Window::isAlwaysOnTop() const
{
    return isAlwaysOnTop(m_window);
}

void Window::setAlwaysOnTop(bool onTop)
{
    setAlwaysOnTop(m_window, onTop);
}

bool Window::startDrag()
{
    return startSystemDrag(m_window);
}

bool Window::isAlwaysOnTop(const QWidget *window)
{
    return WindowOps::isAlwaysOnTop(window);
}

void Window::setAlwaysOnTop(QWidget *window, bool onTop)
{
    WindowOps::setAlwaysOnTop(window, onTop);
}

bool Window::startSystemDrag(QWidget *window)
{
    return WindowOps::startSystemDrag(window);
}

Window &appWindow()
{
    static Window window;
    return window;
}
