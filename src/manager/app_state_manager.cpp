/*
 * Turns store changes and desktop events into calls on the shared shell hooks. The constructor
 * subscribes to the settings and the suspend flag; life-cycle changes and pointer moves arrive
 * only once listenToApplication has run. Pointer moves come through an application-wide event
 * filter that observes events and leaves their delivery to the base class.
 */
#include "manager/app_state_manager.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "manager/shell_hooks.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/desktop_window_focused.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>

AppStateManager::AppStateManager(store::Store &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_config = m_store.listen(configProvider, [](const Config *previous, const Config &next) {
        if (previous && *previous == next)
            return;
        callHook(shellHooks().savePreferencesDebounce);
    });
    m_suspend = m_store.listen(suspendProvider, [](const bool *previous, const bool &next) {
        if (previous && *previous == next)
            return;
        // Whether the proxy runs counts when the change arrives, not when the command goes out.
        const ShellHooks &hooks = shellHooks();
        // An unset isStart hook counts as not running, so the change is dropped rather than kept
        // for later.
        if (!hooks.isStart || !hooks.isStart())
            return;
        // The value is inverted: suspended true sends false to the listener hook. It is captured
        // by copy because the reference may be gone when the debounced call runs.
        debouncer().call(FunctionTag::suspend, [next] { callHook(shellHooks().setCoreListener, !next); });
    });
}

AppStateManager::~AppStateManager()
{
    if (m_listening)
        qApp->removeEventFilter(this);
}

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four cases; nothing here yields detached.
    return AppLifecycleState::inactive;
}

void AppStateManager::listenToApplication()
{
    // A second call would connect the signal again and handle each state change twice.
    if (m_listening || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    m_listening = true;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { onLifecycleStateChanged(lifecycleStateOf(state)); });
    qApp->installEventFilter(this);
}

void AppStateManager::onLifecycleStateChanged(AppLifecycleState state)
{
    commonPrint().log(textForm(state));
    if (state != AppLifecycleState::resumed)
        return;
    callHook(shellHooks().renderResume);
    // Queued, so these hooks run from the event loop after this handler returns, and are dropped
    // if the manager is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [] {
            callHook(shellHooks().resumeUpdateTasks);
            callHook(shellHooks().updateTray);
        },
        Qt::QueuedConnection);
}

void AppStateManager::onPlatformBrightnessChanged()
{
    callHook(shellHooks().updateBrightness);
}

void AppStateManager::onPointerHover()
{
    const ShellHooks &hooks = shellHooks();
    if (!hooks.hasRender() || !m_store.read(desktopWindowFocusedProvider))
        return;
    const auto now = appClock().now();
    if (m_lastHoverResume && now - *m_lastHoverResume < hoverResumeInterval)
        return;
    // Stamped only when a move passes, so steady movement still resumes: after one at 1000 ms, a
    // move at 1199 is ignored and one at 1200 passes.
    m_lastHoverResume = now;
    hooks.renderResume();
}

bool AppStateManager::eventFilter(QObject *watched, QEvent *event)
{
    // The application filter also sees events sent to non-widget objects such as native windows;
    // only those sent to widgets count.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            onPointerHover();
    }
    return QObject::eventFilter(watched, event);
}
