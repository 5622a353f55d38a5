#pragma once

#include "common/clock.h"
#include "common/store/store.h"
#include "pages/auth/panel_login_success.h"
#include "pages/home/home_page.h"
#include "widgets/base_navigator.h"
#include "widgets/side_bar.h"
#include "widgets/window_container.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppStateManager;
class LocaleManager;
class CoreContainer;
class ConnectivityManager;
class NavigationBinder;
class ProxyManagerState;
class RemoteConfigStoreLink;
class QStackedWidget;
class StatusManager;
class ThemeManager;
class TrayManager;
class WindowManager;

struct ApplicationOptions
{
    // SIGTERM and SIGINT start the clean exit (off in tests that run in-process).
    bool signalHandlers = true;
    // Follow the desktop's connectivity reports and application state.
    bool platformListeners = true;
};

// The application frame: the one window with its header, the named routes, and the managers that tie
// the desktop shell, the core link and the state store together, each alive exactly as long as the
// frame. Once the event loop runs, the frame attaches the global state (the second half of start-up:
// tray, window, core, first profile) and keeps the periodic profile update going.
//
// Destroying the frame starts the clean exit.
class Application : public QObject
{
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds autoUpdateProfilesInterval{1200};
    static constexpr std::chrono::seconds silentLaunchUpdateDelay{2};

    // The steps of start-up that belong to the panel client and the remote configuration; each is
    // skipped while empty.
    struct PanelSteps
    {
        std::function<QCoro::Task<>()> restorePanelCache;
        std::function<void()> refreshPanelDataInBackground;
        std::function<void()> scheduleAutoCheckUpdateAfterUiReady;
        std::function<void()> ensureOssConfigLoaded;
    };

    using Options = ApplicationOptions;

    // The route names, in the order they are registered; "/" is where the frame starts.
    static const QStringList &routeNames();
    // "<title> (<route>)" pages until their real views exist; the home route is the home frame.
    static QString routeTitle(const QString &route);

    explicit Application(store::Store &store, Options options = {}, QObject *parent = nullptr);
    ~Application() override;

    // Wires every frame action, starts the managers and, one event-loop turn later, attaches.
    void start();

    // Opens `route` over the current one (a route already open is gone back to); false for an unknown
    // name.
    bool pushNamed(const QString &route);
    // Opens `route` as the only route (the signed-in window stays built below it).
    void resetRouteStack(const QString &route);
    // Leaves the current route for the one it was opened over, which shows again; the route left is
    // dropped (the home frame is kept). False when nothing lies below.
    bool popRoute();
    QString currentRoute() const { return m_currentRoute; }
    // The open routes, the first at the bottom; the current one is last.
    const QStringList &routeStack() const { return m_routeStack; }

    // The first attach (tray, window, core, profile) or, when done before, makes sure the core is up.
    QCoro::Task<> attach();
    // Connects and initialises the core and applies the profile unless that already succeeded once;
    // a failure is logged and leaves the core marked not ready.
    QCoro::Task<> ensureCoreInitialized();

    void setPanelSteps(PanelSteps steps) { m_panelSteps = std::move(steps); }

    // Runs `work` on the event loop once the window has painted its first frame, or once start-up has
    // left the window hidden (silent launch); queued at once when that moment has passed. Work that the
    // first frame does not show waits here so that the frame comes sooner. Dropped with the frame.
    void afterFirstFrame(std::function<void()> work);

    // Parts of the frame, for the views that are added to it and for tests.
    store::Store &store() const { return m_store; }
    WindowContainer *window() const { return m_window; }
    BaseNavigator *navigator() const { return m_navigator; }
    SideBarContainer *home() const { return m_home; }
    HomePage *homePage() const { return m_homePage; }
    NavigationBinder *navigationBinder() const;
    StatusManager &statusManager() const { return *m_status; }
    WindowManager &windowManager() const { return *m_windowManager; }
    bool isAttached() const;
    // The profile auto-update timer is armed (from the end of the first attach on).
    bool autoUpdateArmed() const { return m_autoUpdateProfilesTimer.has_value(); }

  Q_SIGNALS:
    // The first attach ended, with or without success.
    void attachFinished(bool ok);
    // The window painted for the first time.
    void firstFramePainted();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildWindow();
    void buildManagers();
    void wireHooks();
    void wireActions();
    void wirePresenter();
    void startProxyManager();
    void bindEffectiveTestUrlListener();
    void onEffectiveTestUrlChanged(const QString *previous, const QString &next);
    void onRemoteConfigChanged();
    void autoUpdateProfilesTask();
    void runAfterFirstFrame();
    void firstFrameStands();
    // Resumes once the first frame stands, as afterFirstFrame runs its work.
    QCoro::Task<> firstFrame();
    QWidget *buildRoute(const QString &route);
    // Opens `next` from the page `from` (none: from outside the routes) as `mode` says.
    void followRoute(QWidget *from, const QString &next, RoutedPage::RouteMode mode);
    void dispose();

    QCoro::Task<> initApp();
    QCoro::Task<> handleFailedPreference();
    QCoro::Task<> runAttach();

    store::Store &m_store;
    Options m_options;
    PanelSteps m_panelSteps;

    QPointer<WindowContainer> m_window;
    QPointer<BaseNavigator> m_navigator;
    QPointer<QStackedWidget> m_routes;
    QPointer<SideBarContainer> m_home;
    QPointer<HomePage> m_homePage;
    QHash<QString, QPointer<QWidget>> m_routePages;
    QString m_currentRoute;
    QStringList m_routeStack;

    std::unique_ptr<LocaleManager> m_locale;
    std::unique_ptr<StatusManager> m_status;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<ProxyManagerState> m_proxyManager;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<ConnectivityManager> m_connectivity;
    std::unique_ptr<CoreContainer> m_coreContainer;
    std::unique_ptr<RemoteConfigStoreLink> m_remoteConfigLink;
    std::vector<store::Subscription> m_subscriptions;
    std::optional<store::Subscription> m_effectiveTestUrlSubscription;

    std::optional<Timer> m_autoUpdateProfilesTimer;
    std::optional<QString> m_lastRemoteSubscribeUa;
    bool m_started = false;
    bool m_painted = false;
    bool m_firstFrameStands = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
    bool m_disposed = false;
    // Lets work that finishes after the frame is gone do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
