/*
 * Builds the window with its managers, connects actions, hooks and pages to one another, and keeps
 * the stack of named routes. The constructor only builds; start() wires hooks, actions and
 * presenter, opens the gate route and queues the attach. Work the first frame need not wait for
 * gathers in afterFirstFrame() until the window's first paint, or the end of the attach, releases
 * it. Route pages ask for navigation by signal, which ends in followRoute() or popRoute().
 * dispose() begins the exit, the destructor takes the parts down in order, and the shared m_alive
 * flag tells coroutines still under way that the object is gone.
 */
#include "application.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "application_dialogs.h"
#include "common/common_print.h"
#include "common/converter.h"
#include "common/http_overrides.h"
#include "common/launch.h"
#include "common/startup_trace.h"
#include "common/system.h"
#include "controller.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "manager/app_state_manager.h"
#include "manager/connectivity_manager.h"
#include "manager/locale_manager.h"
#include "manager/navigation.h"
#include "manager/navigation_binder.h"
#include "manager/shell_hooks.h"
#include "manager/tray.h"
#include "manager/tray_manager.h"
#include "manager/window.h"
#include "manager/window_manager.h"
#include "models/remote_config.h"
#include "pages/account/account_centre_links.h"
#include "pages/account/account_centre_wiring.h"
#include "pages/account/profile_fragment.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/gate_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/panel_login_success.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "pages/home/campus_network_tile.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/feature_tiles.h"
#include "pages/home/home_page.h"
#include "pages/home/more_page.h"
#include "pages/shop/plans_page.h"
#include "pages/support/customer_service_launcher.h"
#include "pages/tools/tools_view.h"
#include "pages/views/landing_proxy_view.h"
#include "pages/views/tool_pages.h"
#include "providers/account_state.h"
#include "providers/config.h"
#include "providers/core_container.h"
#include "providers/currency_symbol.h"
#include "providers/http_route.h"
#include "providers/logs.h"
#include "providers/notice.h"
#include "providers/panel_action.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/status_manager.h"
#include "providers/store_action.h"
#include "providers/system_action.h"
#include "providers/theme_state.h"
#include "providers/unsettled_order_hold.h"
#include "proxy/proxy_manager_state.h"
#include "remote_config/config_service.h"
#include "shutdown.h"
#include "state.h"
#include "widgets/accessible_control.h"
#include "widgets/base_navigator.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/keyboard_focus.h"
#include "widgets/pop_scope.h"
#include "widgets/render.h"
#include "widgets/rich_html_view.h"
#include "widgets/screen_placeholder.h"
#include "widgets/side_bar.h"
#include "widgets/style_tokens.h"
#include "widgets/system_appearance.h"
#include "widgets/theme_manager.h"
#include "widgets/toast_overlay.h"
#include "widgets/tray_state.h"
#include "widgets/window_container.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QMetaObject>
#include <QPromise>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

const QString gateRoute = QStringLiteral("/");
const QString homeRoute = QStringLiteral("/home");

// Both parameters are taken by value because they must live in the coroutine's own frame: the
// caller does not wait, and its strings may be gone when the failure is logged.
QCoro::Task<> logFailure(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        commonPrint().log(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    } catch (...) {
        commonPrint().log(what + QStringLiteral(" failed"), LogLevel::warning);
    }
}

// Starts `task` without waiting for it; a failure is logged, never thrown at the event loop.
void startDetached(QCoro::Task<> task, const QString &what)
{
    // The coroutine begins running at this call and keeps its frame until it ends, so dropping the
    // returned task does not stop it.
    auto running = logFailure(std::move(task), what);
    Q_UNUSED(running);
}

// The window the shell's questions are laid over. They are part of the window, so a hidden window (in
// the tray) comes up first: a question nobody can see would wait for ever.
QWidget *questionHost()
{
    WindowContainer *window = appWindow().window();
    if (window && !window->isVisible())
        appWindow().show();
    return window;
}

} // namespace

const QStringList &Application::routeNames()
{
    // pushNamed() refuses any name that is not listed here. A new page needs an entry here and a
    // branch in buildRoute(); with the entry alone it shows as a ScreenPlaceholder.
    static const QStringList names{gateRoute,
                                   homeRoute,
                                   QStringLiteral("/login"),
                                   QStringLiteral("/register"),
                                   QStringLiteral("/reset_password"),
                                   QStringLiteral("/change_password")};
    return names;
}

QString Application::routeTitle(const QString &route)
{
    const AppLocalizations &text = appLocalizations();
    if (route == QStringLiteral("/login"))
        return text.login();
    if (route == QStringLiteral("/register"))
        return text.register_();
    if (route == QStringLiteral("/reset_password"))
        return text.resetPassword();
    if (route == QStringLiteral("/change_password"))
        return text.changePassword();
    return QStringLiteral("Morvane");
}

Application::Application(store::Store &store, Options options, QObject *parent)
    : QObject(parent), m_store(store), m_options(options)
{
    // Before anything is built, so the first frame already speaks the window's language.
    m_locale = std::make_unique<LocaleManager>(m_store, globalState().startupHooks.platformLocales);
    startupTrace("frame: language");
    CommonScrollBars::installApplicationWide();
    buildWindow();
    startupTrace("frame: window built");
    buildManagers();
    startupTrace("frame: managers built");
}

// The order matters. The exit is begun while the managers still stand, and the subscriptions go
// before the theme and proxy managers, because their callbacks hold plain pointers to those two.
Application::~Application()
{
    dispose();
    *m_alive = false;
    // This callback captures `this` and is kept outside the object, so it is cleared before
    // anything it would use goes.
    accountRouteReset() = nullptr;
    m_effectiveTestUrlSubscription.reset();
    m_subscriptions.clear();
    m_remoteConfigLink.reset();
    m_connectivity.reset();
    if (m_coreContainer)
        m_coreContainer->dispose();
    m_coreContainer.reset();
    m_appStateManager.reset();
    if (m_proxyManager)
        m_proxyManager->dispose();
    m_proxyManager.reset();
    m_trayManager.reset();
    m_windowManager.reset();
    m_theme.reset();
    // Deleted after the window manager that was given it and before m_status, which the toast
    // overlay inside the window refers to. Deleting a window that is already gone is harmless, as
    // the pointer is null then.
    delete m_window.data();
    m_status.reset();
    m_locale.reset();
}

bool Application::isAttached() const
{
    return globalState().isAttached;
}

void Application::buildWindow()
{
    m_window = new WindowContainer;
    m_window->setWindowTitle(QStringLiteral("Morvane"));
    // eventFilter() learns of the window's first paint through this.
    m_window->installEventFilter(this);

    m_navigator = new BaseNavigator;
    m_routes = new QStackedWidget;
    // The route pages live in the stack at the navigator's root; pages pushed on the navigator lie
    // over all of them. That is why a reset of the routes also has to pop the navigator.
    m_navigator->setRoot(m_routes);
    store::Store *store = &m_store;
    m_navigator->setBackBlocked([store] { return store->read(backBlockProvider); });
    m_window->setPageArea(m_navigator);
}

void Application::buildManagers()
{
    // The chain, outside in: status, theme, window, tray, system proxy, application state, core,
    // connectivity; the header is part of the window itself.
    m_status = std::make_unique<StatusManager>();
    // The overlay keeps a reference to *m_status, so the status manager is made first and outlives
    // the window.
    m_window->addOverlay(new ToastOverlay(*m_status, m_window));

    startupTrace("frame: status");
    m_theme = std::make_unique<ThemeManager>();
    m_theme->bindTo(m_store);
    // The binding follows changes only; the desktop's look at start comes first.
    const SystemAppearance &appearance = SystemAppearance::instance();
    // The inputs are read, changed in two places and set back whole, so that what bindTo() has
    // already put into them is kept.
    ThemeInputs inputs = m_theme->inputs();
    inputs.systemBrightness = appearance.brightness();
    inputs.accentColor = appearance.accentColor();
    m_theme->setInputs(std::move(inputs));
    ThemeManager *theme = m_theme.get();
    // A missing configuration or an empty colour passes none on, which takes back a colour set
    // earlier. The listener fires at once because a configuration may already be in the store.
    m_subscriptions.push_back(m_store.listen(
        remoteConfigProvider,
        [theme](const std::optional<RemoteConfig> *, const std::optional<RemoteConfig> &config) {
            std::optional<QString> color;
            if (config && !config->primaryColor.isEmpty())
                color = config->primaryColor;
            theme->setRemotePrimaryColor(std::move(color));
        },
        store::ListenOptions{.fireImmediately = true}));

    startupTrace("frame: theme");
    m_windowManager = std::make_unique<WindowManager>(m_store, m_window);
    m_trayManager = std::make_unique<TrayManager>(m_store, tray());
    m_proxyManager = std::make_unique<ProxyManagerState>();
    m_appStateManager = std::make_unique<AppStateManager>(m_store);
    startupTrace("frame: window, tray, proxy, app-state managers");
    // The core's event consumer follows the set-up and the log switch, which tells the core (made with its
    // socket on first use) whether to send its log; no core is started before the first frame stands, and
    // this comes first of what waits for it.
    afterFirstFrame([this] { m_coreContainer = CoreContainer::start(m_store); });
    // Only the request has been made by now. m_coreContainer stays null until the queued work
    // runs, so the destructor tests it before disposing of it.
    startupTrace("frame: core container");
    SystemAction *system = &m_store.read(systemActionProvider);
    m_connectivity =
        std::make_unique<ConnectivityManager>(m_store, [system](const QList<ConnectivityResult> &kinds) {
            commonPrint().log(QStringLiteral("connectivityChanged ") + textForm(kinds));
            system->updateLocalIpDebounced();
        });
}

// Shows a route, building its page when none is kept, and reports false for an unknown name or
// when the page stack is gone. Opening a route that is already on the stack counts as going back
// to it and does not add it a second time.
bool Application::pushNamed(const QString &route)
{
    if (!routeNames().contains(route) || !m_routes)
        return false;
    QWidget *page = m_routePages.value(route);
    if (!page) {
        page = buildRoute(route);
        m_routePages.insert(route, page);
        m_routes->addWidget(page);
    }
    const qsizetype open = m_routeStack.indexOf(route);
    m_routes->setCurrentWidget(page);
    m_currentRoute = route;
    // Going back cuts off what lay above: with {"/", "/login", "/reset_password"}, opening
    // "/login" finds index 1 and keeps two entries. The pages cut off stay in m_routePages;
    // followRoute() decides which of them to drop.
    if (open >= 0)
        m_routeStack.resize(open + 1);
    else
        m_routeStack.append(route);
    // A route gone back to has the keyboard back where it left it; a new one starts on its first control.
    focusEnteredPage(page, open >= 0);
    return true;
}

// Goes one route down and returns false when there is nothing below, so the last route cannot be
// left this way. The page left is dropped and built afresh next time.
bool Application::popRoute()
{
    if (m_routeStack.size() < 2 || !m_routes)
        return false;
    const QString leaving = m_routeStack.takeLast();
    const QString below = m_routeStack.last();
    QWidget *page = m_routePages.value(below);
    if (!page) {
        page = buildRoute(below);
        m_routePages.insert(below, page);
        m_routes->addWidget(page);
    }
    m_routes->setCurrentWidget(page);
    m_currentRoute = below;
    focusEnteredPage(page, true);
    // The home page is kept alive, hidden, so that coming back finds it as it was instead of
    // building the whole frame again.
    if (leaving != homeRoute) {
        QPointer<QWidget> gone = m_routePages.take(leaving);
        if (gone) {
            m_routes->removeWidget(gone);
            // deleteLater, because this often runs inside the page's own leaveRequested signal;
            // deleting the sender there would pull it from under its own call.
            gone->deleteLater();
        }
    }
    return true;
}

void Application::followRoute(QWidget *from, const QString &next, RoutedPage::RouteMode mode)
{
    // A page that is replaced (or a reset of the stack) goes once the new route shows; it is built
    // afresh when its route opens again.
    const QString fromRoute = from ? m_routePages.key(from) : QString();
    // The new route is shown first, so the pages dropped further down are no longer the current
    // one. A refused name leaves stack and pages untouched.
    if (!pushNamed(next))
        return;
    if (mode == RoutedPage::RouteMode::resetStack) {
        // Nothing is left to go back to: after a reset to "/login" the stack holds one entry and
        // popRoute() refuses.
        m_routeStack = {next};
        // The pages opened over the whole window are routes too.
        if (m_navigator)
            m_navigator->popToRoot();
    } else if (mode == RoutedPage::RouteMode::replace && !fromRoute.isEmpty() && fromRoute != next)
        m_routeStack.removeAll(fromRoute);
    // Names are gathered first and taken out afterwards, since removing entries while walking
    // m_routePages would invalidate the iterator.
    QList<QString> gone;
    for (auto it = m_routePages.cbegin(); it != m_routePages.cend(); ++it) {
        // A reset drops all pages but the new one, a replace only the page that asked, and other
        // modes none. For example, "/login" replaced by "/home" turns {"/", "/login"} into {"/",
        // "/home"} and deletes the sign-in page. The home page is spared in either case by the
        // test below.
        const bool drop = mode == RoutedPage::RouteMode::resetStack
                              ? it.key() != next
                              : mode == RoutedPage::RouteMode::replace && from && it.value() == from;
        if (drop && it.key() != homeRoute && it.value())
            gone.append(it.key());
    }
    for (const QString &name : gone) {
        QPointer<QWidget> page = m_routePages.take(name);
        if (page) {
            m_routes->removeWidget(page);
            page->deleteLater();
        }
    }
}

void Application::resetRouteStack(const QString &route)
{
    followRoute(nullptr, route, RoutedPage::RouteMode::resetStack);
}

// Makes the page for a route as a child of m_routes; the caller adds it to the stack and to
// m_routePages. Routed pages get the navigation signals connected in one place, home registers its
// builders and connects its frame, and a listed name without a page gets the placeholder.
QWidget *Application::buildRoute(const QString &route)
{
    RoutedPage *routed = nullptr;
    if (route == gateRoute) {
        auto *gate = new GatePage(m_store, m_routes);
        // The splash is the first frame; the next page is built once it stands.
        gate->setNavigationHold([this](std::function<void()> navigate) { afterFirstFrame(std::move(navigate)); });
        routed = gate;
    } else if (route == QStringLiteral("/login"))
        routed = new LoginPage(m_store, m_routes);
    else if (route == QStringLiteral("/register"))
        routed = new RegisterPage(m_store, m_routes);
    else if (route == QStringLiteral("/reset_password")) {
        auto *reset = new ResetPasswordPage(m_store, m_routes);
        // The sign-in page below shows the address just reset, not the saved one of another account.
        connect(reset, &ResetPasswordPage::passwordReset, this, [this](const QString &email) {
            // Looked up when the signal arrives, not when the page is built, because the sign-in
            // page may have been dropped or rebuilt meanwhile; without one there is nothing to
            // update.
            if (auto *login = qobject_cast<LoginPage *>(m_routePages.value(QStringLiteral("/login")).data()))
                login->showResetAccount(email);
        });
        routed = reset;
    }
    else if (route == QStringLiteral("/change_password"))
        routed = new ChangePasswordPage(m_store, m_routes);
    if (routed) {
        markAccessiblePage(routed);
        // The page is held by a QPointer. Should it be gone, followRoute() gets null and a replace
        // then finds no page to remove, while the new route still opens.
        connect(routed, &RoutedPage::routeRequested, this,
                [this, from = QPointer<RoutedPage>(routed)](const QString &next, RoutedPage::RouteMode mode) {
                    followRoute(from.data(), next, mode);
                });
        connect(routed, &RoutedPage::leaveRequested, this, [this] { popRoute(); });
        return routed;
    }
    if (route != homeRoute) {
        // The title is passed as a function, so it can be asked for again and then comes in the
        // language in force.
        auto *placeholder = new ScreenPlaceholder([route] { return routeTitle(route); }, m_routes);
        placeholder->setObjectName(QStringLiteral("route_") + route);
        connect(placeholder, &ScreenPlaceholder::leaveRequested, this, [this] { popRoute(); });
        return placeholder;
    }
    store::Store *store = &m_store;
    // The page builders and tile factories are registered before the HomePage below is made, so
    // they are in place for whatever it builds in its constructor.
    Navigation::setPageBuilder(PageLabel::dashboard, [store](QWidget *parent) -> QWidget * {
        auto *dashboard = new DashboardView(*store, parent);
        dashboard->enableStartPopups();
        return dashboard;
    });
    featureTileFactories().campus = [](QWidget *parent) { return createCampusNetworkTile(parent); };
    featureTileFactories().chainProxy = [](QWidget *parent) { return createLandingProxyTile(parent); };
    registerShopPages(m_store);
    registerMorePage();
    m_homePage = new HomePage(m_store, m_routes);
    m_home = m_homePage->frame();
    ThemeAction *theme = &m_store.read(themeActionProvider);
    QPointer<SideBarContainer> home = m_home;
    connect(m_home, &SideBarContainer::viewSizeChanged, this,
            [theme](QSizeF size) { theme->updateViewSize(size); });
    connect(m_home, &SideBarContainer::sideWidthChanged, this, [theme, home](qreal sideWidth) {
        // The width left for the content: a frame 1200 wide with a side bar of 200 reports 1000.
        if (home)
            theme->updateSideWidth(double(home->width()) - sideWidth);
    });
    QPointer<BaseNavigator> navigator = m_navigator;
    connect(m_home->sideBar(), &SideBar::settingsRequested, this, [this, navigator] {
        // A page already lying over the window makes the request void, so repeated clicks do not
        // stack settings pages.
        if (!navigator || navigator->depth() > 0)
            return;
        auto opening = openToolsView(m_home->sideBar(), m_store);
        Q_UNUSED(opening);
    });
    return m_homePage;
}

NavigationBinder *Application::navigationBinder() const
{
    // Null until the home route has been built for the first time.
    return m_homePage ? m_homePage->navigationBinder() : nullptr;
}

// Takes effect once; later calls return at once. Hooks, actions and presenter are wired before the
// gate route opens, because the pages built from then on use them.
void Application::start()
{
    if (m_started)
        return;
    m_started = true;
    wireHooks();
    startupTrace("start: hooks");
    wireActions();
    startupTrace("start: actions");
    wirePresenter();
    // The tool pages (logs, resources, the sign-in toolbar's theme view), and the update check of
    // start-up once the first frame stands.
    ToolPages::install(m_store);
    // A step that was set before start() is kept; only an empty one gets its default.
    // wireActions() treats the other steps the same way.
    if (!m_panelSteps.scheduleAutoCheckUpdateAfterUiReady)
        m_panelSteps.scheduleAutoCheckUpdateAfterUiReady = [this] {
            afterFirstFrame([this] { ToolPages::scheduleAutoCheckUpdate(m_store, m_window); });
        };

    if (m_options.platformListeners) {
        m_appStateManager->listenToApplication();
        // The connectivity reports load a network back end with its own bus connection; nothing of
        // them shows in the first frame.
        afterFirstFrame([this] { m_connectivity->listenToPlatform(); });
    }
    SystemAppearance &appearance = SystemAppearance::instance();
    // The manager is the context object, so the connection ends with it.
    connect(&appearance, &SystemAppearance::brightnessChanged, m_appStateManager.get(),
            [this](Brightness) { m_appStateManager->onPlatformBrightnessChanged(); });
    // The signal reports changes only, so the brightness at start is handed over by hand.
    m_store.read(themeActionProvider).updateBrightness(appearance.brightness());

    startupTrace("start: listeners");
    // The system-proxy switcher probes the desktop's tools with child processes and may repair what
    // an abnormal exit left; the first frame shows none of it.
    afterFirstFrame([this] { startProxyManager(); });

    startupTrace("start: proxy state");
    // Made before the connect below, so that the link has refreshed the store's view when
    // onRemoteConfigChanged() runs, which counts on that.
    m_remoteConfigLink = std::make_unique<RemoteConfigStoreLink>(m_store);
    connect(&remoteConfigSource(), &RemoteConfigSource::changed, this, [this] { onRemoteConfigChanged(); });

    // Without installed overrides there is no route to follow, and this part is skipped.
    if (auto *overrides = VantorHttpOverrides::current()) {
        for (auto &subscription : followHttpRoute(*overrides, m_store))
            m_subscriptions.push_back(std::move(subscription));
        // Fired at once, so the overrides know the running state from the start and not only after
        // its first change.
        m_subscriptions.push_back(m_store.listen(
            isStartProvider,
            [overrides](const bool *, const bool &running) { overrides->setRunning(running); },
            store::ListenOptions{.fireImmediately = true}));
    }

    startupTrace("start: remote config, overrides");
    if (m_options.signalHandlers)
        registerShutdownSignalHandlers();
    startDetached(systemService().initPlatformKind(), QStringLiteral("initPlatformKind"));

    startupTrace("start: signals, platform kind");
    // Pages shown outside the routes (the password change as a side sheet) start the routes afresh here.
    accountRouteReset() = [this](const QString &route) {
        followRoute(nullptr, route, RoutedPage::RouteMode::resetStack);
    };
    // The gate decides between the sign-in and the home frame.
    pushNamed(gateRoute);
    startupTrace("start: gate page");
    // Queued, so start() returns and the event loop takes a turn before the attach begins.
    QMetaObject::invokeMethod(
        this, [this] { runAfterFirstFrame(); }, Qt::QueuedConnection);
}

// Runs as queued work once the first frame stands. The parameter source and the port check are set
// before the listeners, because these fire immediately and call into the manager while they are
// being registered.
void Application::startProxyManager()
{
    store::Store *store = &m_store;
    ProxyManagerState *proxy = m_proxyManager.get();
    proxy->initState([store] { return store->read(proxyGuardParamsProvider); });
    proxy->setPortCheck([](qint64 port) { return coreController().holdsMixedPort(port); });
    // What the port check answers can change whenever the core's listener does, so the manager
    // looks again each time.
    connect(&coreListenerNotifier(), &CoreListenerNotifier::changed, proxy, &ProxyManagerState::recheck);
    m_subscriptions.push_back(m_store.listen(
        proxyStateProvider,
        [proxy](const ProxyState *, const ProxyState &state) { proxy->onProxyState(state); },
        store::ListenOptions{.fireImmediately = true}));
    m_subscriptions.push_back(m_store.listen(
        proxyGuardParamsProvider,
        [proxy](const std::optional<ProxyGuardParams> *, const std::optional<ProxyGuardParams> &params) {
            proxy->onGuardParams(params);
        },
        store::ListenOptions{.fireImmediately = true}));
}

// Fills the process-wide shell hooks. They capture the store and not `this`, and look the actions
// up at each call. Hooks that return nothing start their coroutine detached, so the caller does
// not wait and failures are logged.
void Application::wireHooks()
{
    store::Store *store = &m_store;
    ShellHooks &hooks = shellHooks();
    // The hook is itself a coroutine, and its capture lives in the lambda and not in the
    // coroutine's frame. `store` is therefore read before the first suspension and not after it;
    // keep it so when adding steps.
    hooks.handleClose = [store]() -> QCoro::Task<> {
        auto closing = store->read(systemActionProvider).handleClose();
        co_await std::move(closing);
    };
    hooks.handleExit = [store]() -> QCoro::Task<> {
        auto exiting = store->read(systemActionProvider).handleExit();
        co_await std::move(exiting);
    };
    hooks.isExiting = [store] { return store->read(systemActionProvider).isExiting(); };
    hooks.updateTray = [store] {
        startDetached(store->read(systemActionProvider).updateTray(), QStringLiteral("updateTray"));
    };
    hooks.savePreferencesDebounce = [store] { store->read(storeActionProvider).savePreferencesDebounce(); };
    hooks.setLowPowerUpdateMode = [](bool on) { globalState().setLowPowerUpdateMode(on); };
    hooks.resumeUpdateTasks = [] {
        startDetached(globalState().resumeUpdateTasks(), QStringLiteral("resumeUpdateTasks"));
    };
    hooks.updateAutoLaunchStatus = [](bool wanted) {
        startDetached(autoLaunch().updateStatus(wanted), QStringLiteral("updateAutoLaunchStatus"));
    };
    hooks.updateTun = [store] { store->read(systemActionProvider).updateTun(); };
    hooks.updateSystemProxy = [store] { store->read(systemActionProvider).updateSystemProxy(); };
    hooks.updateAutoLaunch = [store] { store->read(systemActionProvider).updateAutoLaunch(); };
    hooks.updateGroupsDebounce = [store] { store->read(proxiesActionProvider).updateGroupsDebounce(); };
    hooks.isStart = [store] { return store->read(isStartProvider); };
    hooks.setCoreListener = [](bool start) {
        // `switching` is destroyed as soon as the hook returns, possibly while the core's answer
        // is still awaited. That works because `start` is read before the first suspension; a
        // later use of it would read a dead capture.
        auto switching = [start]() -> QCoro::Task<> {
            // The desktop's proxy follows the ports the core reports (see the proxy manager's port check).
            if (start) {
                auto answer = coreController().startListener();
                co_await std::move(answer);
            } else {
                auto answer = coreController().stopListener();
                co_await std::move(answer);
            }
        };
        startDetached(switching(), QStringLiteral("setCoreListener"));
    };
    hooks.updateBrightness = [store] {
        store->read(themeActionProvider).updateBrightness(SystemAppearance::instance().brightness());
    };
    useRender(hooks, Render::instance());

    SystemBackBlock::setFlagHandler([](bool blocked) {
        if (blocked)
            appController().backBlock();
        else
            appController().unBackBlock();
    });
}

// Connects the store's actions, the sign-in pages and the account centre with the services they
// call. It runs before the gate route opens. Many hooks are filled only when still empty, so
// whatever was set beforehand stays in force.
void Application::wireActions()
{
    store::Store *store = &m_store;
    SystemAction &system = m_store.read(systemActionProvider);
    system.setShell(SystemAction::Shell{
        .hasWindow = [] { return appWindow().window() != nullptr; },
        .hasTray = [] { return true; },
        .hideWindow = [] { appWindow().hide(); },
        .closeWindow = []() -> QCoro::Task<> {
            appWindow().close();
            co_return;
        },
        .destroyTray = []() -> QCoro::Task<> {
            tray().destroy();
            co_return;
        },
        .updateTray = [store] { tray().update(store->read(trayStateProvider)); },
    });

    // Starts from the defaults and replaces the exit alone, which has to go through SystemAction
    // so that the shell's own exit steps run.
    StoreAction::Services services = StoreAction::Services::defaults();
    services.exit = [store]() -> QCoro::Task<> {
        auto exiting = store->read(systemActionProvider).handleExit();
        co_await std::move(exiting);
    };
    m_store.read(storeActionProvider).setServices(std::move(services));
    // Made now, with the services above, so that every settings change is saved from the start.
    m_store.read(storeActionProvider).configSaver();

    ProfilesAction &profiles = m_store.read(profilesActionProvider);
    // Read, changed and set back, so that hooks already present are kept.
    ProfilesAction::Hooks profileHooks = profiles.hooks();
    profileHooks.profiles = globalState().profiles();
    profileHooks.subscribeHosts = [] { return ossApiHostsForSubscribe(std::nullopt, QString()); };
    profiles.setHooks(std::move(profileHooks));
    wireProfileActions(m_store);

    if (!m_panelSteps.ensureOssConfigLoaded) {
        // The load is started and not waited for.
        m_panelSteps.ensureOssConfigLoaded = [] {
            auto loading = configService().ensureOssConfigLoaded();
            Q_UNUSED(loading);
        };
    }
    if (!m_panelSteps.restorePanelCache) {
        m_panelSteps.restorePanelCache = [store] {
            return store->read(panelActionProvider).restorePanelCache();
        };
    }
    if (!m_panelSteps.refreshPanelDataInBackground) {
        m_panelSteps.refreshPanelDataInBackground = [store] {
            store->read(panelActionProvider).refreshPanelDataInBackground();
        };
    }
    // A sign-in prepares the subscription session (host, site data) before the pages ask for it.
    installAccountStateSessionHooks();
    // The hold on new orders follows the account from the start (no order can be asked for before the first
    // frame): it notes every order request before it leaves, and finds what an earlier run left unanswered
    // for the account signed in, and for any other account at its sign-in.
    afterFirstFrame([] { UnsettledOrderHold::account(); });
    // The sign-in page's headset opens the customer-service chat.
    installSupportHooks(*store);
    if (!panelSessionHooks().prepareSubscribeSession)
        panelSessionHooks().prepareSubscribeSession = [] { return apiService().prepareSubscribeSession(); };
    // The sign-in pages fill and refresh the account state through these.
    PanelLoginHooks &login = panelLoginHooks();
    // The account centre: its page, the currency symbol it shows, and the routes it leaves through.
    installCurrencySymbolLinks();
    if (!login.refreshCurrencySymbol)
        login.refreshCurrencySymbol = [] { return currencySymbolService().refresh(true); };
    Navigation::setPageBuilder(PageLabel::profile, [store](QWidget *parent) -> QWidget * {
        return new ProfileFragment(*store, parent);
    });
    // Opens a route on top of the present one, so going back returns to it. showLoginPage below
    // resets the stack instead, because after an ended session the signed-in pages must not be
    // reachable by going back.
    if (!accountCentreLinks().openRoute)
        accountCentreLinks().openRoute = [this](const QString &route) { return pushNamed(route); };
    installAccountCentreLinks(*store);
    if (!panelSessionHooks().showLoginPage)
        panelSessionHooks().showLoginPage = [this] { resetRouteStack(QStringLiteral("/login")); };
    if (!login.restoreUserInfoFromCache) {
        login.restoreUserInfoFromCache = [store] {
            return store->notifier(userInfoStateProvider).restoreUserInfoFromCache();
        };
    }
    if (!login.restoreSubscribeInfoFromCache) {
        login.restoreSubscribeInfoFromCache = [store] {
            return store->notifier(subscribeInfoStateProvider).restoreSubscribeInfoFromCache();
        };
    }
    if (!login.fetchUserInfo)
        login.fetchUserInfo = [store] { return store->notifier(userInfoStateProvider).fetchUserInfo(); };
    if (!login.refreshCurrencySymbol) {
        login.refreshCurrencySymbol = []() -> QCoro::Task<> {
            if (const auto refresh = accountStateLinks().refreshCurrencySymbol) {
                auto refreshing = refresh();
                co_await std::move(refreshing);
            }
        };
    }
    if (!login.invalidateClientNotices)
        login.invalidateClientNotices = invalidateClientNotices;
    // No value means that there is no remote configuration yet; a configuration with an empty
    // entry gives an empty string, so the two stay distinct. It is read at each call and follows
    // later changes.
    globalState().remoteSubscribeUa = []() -> std::optional<QString> {
        const std::optional<RemoteConfig> &config = currentRemoteConfig();
        if (!config)
            return std::nullopt;
        return config->subscribeUa;
    };
    systemService().setHideWindow([]() -> QCoro::Task<> {
        appWindow().putAway();
        co_return;
    });
    // Asked anew at each call, since the tray can be destroyed while the program runs.
    appWindow().setTrayPresent([] { return tray().exists(); });
    systemService().setAskPassword([](QString title) { return AppDialogs::askPassword(questionHost(), title); });
}

void Application::wirePresenter()
{
    Presenter &presenter = globalState().presenter();
    // A message needs both the window and the status manager that shows it; during construction
    // and teardown one may be missing.
    presenter.hasNavigator = [] {
        return appWindow().window() != nullptr && StatusManager::current() != nullptr;
    };
    presenter.notify = [](const QString &text) { showNotifier(text); };
    presenter.notifyToned = [](const QString &text, MessageTone tone) {
        showNotifier(text, std::nullopt, StatusManager::messageDuration, tone);
    };
    unopenedContentLinkHandler() = [](const QUrl &url) { showUnopenedLink(url.toString()); };
    // questionHost() is evaluated for each question, so a window hidden in the meantime is brought
    // up before the dialog is laid over it.
    presenter.message = [](QString title, QString message) {
        return AppDialogs::confirm(questionHost(), std::move(title), std::move(message));
    };
    presenter.askPassword = [](QString title) { return AppDialogs::askPassword(questionHost(), title); };
    installSettingsOpeners(m_store);
}

void Application::runAfterFirstFrame()
{
    if (!m_window) {
        systemService().forceExit();
    }
    startupTrace("frame: after first turn");
    auto attaching = runAttach();
    Q_UNUSED(attaching);
}

// Carries out the attach and what follows it. A failure is logged and still ends in
// attachFinished(false), so whoever waits for the signal hears of either end.
QCoro::Task<> Application::runAttach()
{
    // A copy of the shared flag, kept in the coroutine's frame. It outlives the object, so it can
    // be tested after the wait when `this` may already be destroyed; no member is touched before
    // that test.
    auto alive = m_alive;
    bool ok = true;
    try {
        auto attaching = attach();
        co_await std::move(attaching);
    } catch (const std::exception &error) {
        ok = false;
        commonPrint().log(QStringLiteral("attach failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    } catch (...) {
        ok = false;
        commonPrint().log(QStringLiteral("attach failed"), LogLevel::warning);
    }
    if (!*alive)
        co_return;
    // An attach that failed before it showed the window leaves no first frame to wait for.
    firstFrameStands();
    // These steps rest on an attached application, so a failed attach leaves them out. The profile
    // updates start their first interval here.
    if (ok) {
        bindEffectiveTestUrlListener();
        callHook(m_panelSteps.ensureOssConfigLoaded);
        autoUpdateProfilesTask();
    }
    Q_EMIT attachFinished(ok);
}

void Application::bindEffectiveTestUrlListener()
{
    // The old listener goes before the new one is made, so a change is not handled twice when this
    // runs again.
    m_effectiveTestUrlSubscription.reset();
    m_effectiveTestUrlSubscription =
        m_store.listen(effectiveTestUrlProvider, [this](const QString *previous, const QString &next) {
            onEffectiveTestUrlChanged(previous, next);
        });
    // The listener reports later changes only, so delays that went stale before it was bound are
    // pruned here once.
    if (m_store.read(initProvider))
        m_store.read(proxiesActionProvider).pruneStaleDelayCache();
}

void Application::onEffectiveTestUrlChanged(const QString *previous, const QString &next)
{
    // Without a previous value, or with the same one, there is no change to act on.
    if (!previous || *previous == next)
        return;
    if (m_store.read(initProvider))
        m_store.read(proxiesActionProvider).onEffectiveTestUrlChanged();
}

void Application::onRemoteConfigChanged()
{
    // The store's own view of the configuration was refreshed by the link before this runs.
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    // Returns before the remembered value is touched, so an agent that arrives too early is still
    // seen as new at the next change.
    if (!m_store.read(initProvider) || !config)
        return;
    const QString subscribeUa = config->subscribeUa.trimmed();
    // Of the whole configuration only this entry asks for the profile to be applied again. Trimmed
    // texts are compared, so "ua" and " ua " count as the same and cause no new set-up.
    if (m_lastRemoteSubscribeUa == subscribeUa)
        return;
    m_lastRemoteSubscribeUa = subscribeUa;
    m_store.read(setupActionProvider).applyProfileDebounce();
}

// Arms the timer for one round. The round arms the next one after its update has ended, so a slow
// update delays the following round and two do not overlap.
void Application::autoUpdateProfilesTask()
{
    store::Store *store = &m_store;
    auto alive = m_alive;
    m_autoUpdateProfilesTimer = appClock().start(autoUpdateProfilesInterval, [this, store, alive] {
        // A lambda without captures: everything comes in as parameters, which are copied into the
        // coroutine's frame. Captures would die with `run` at the end of the timer's callback,
        // while the update may still be going on.
        auto run = [](store::Store *store, std::shared_ptr<bool> alive, Application *self) -> QCoro::Task<> {
            try {
                auto updating = store->read(profilesActionProvider).autoUpdateProfiles();
                co_await std::move(updating);
            } catch (const std::exception &error) {
                // A failed round is only logged, and the chain goes on with the next interval.
                commonPrint().log(QStringLiteral("autoUpdateProfiles failed: ") +
                                      QString::fromUtf8(error.what()),
                                  LogLevel::warning);
            }
            // The object may have gone during the update; the flag is tested before `self` is
            // used.
            if (*alive)
                self->autoUpdateProfilesTask();
        };
        auto running = run(store, alive, this);
        Q_UNUSED(running);
    });
}

// Keeps `work` until the first frame stands, or queues it at once when it already does. It does
// not run inside this call in either case, so callers may rely on finishing their own steps first.
// Being queued on `this`, it is dropped if the object is destroyed before its turn.
void Application::afterFirstFrame(std::function<void()> work)
{
    if (!work)
        return;
    if (!m_firstFrameStands) {
        m_afterFirstFrame.push_back(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QCoro::Task<> Application::firstFrame()
{
    if (m_firstFrameStands)
        co_return;
    // A promise dropped unfinished (the frame gone first) ends the wait as well.
    auto stands = std::make_shared<QPromise<void>>();
    stands->start();
    const QFuture<void> painted = stands->future();
    // The wait joins the same queue as other held-back work, so what was asked for earlier runs
    // before it ends.
    afterFirstFrame([stands] { stands->finish(); });
    co_await painted;
}

// Reached from the first paint and from the end of the attach; whichever comes first releases the
// work, and the second call does nothing.
void Application::firstFrameStands()
{
    if (m_firstFrameStands)
        return;
    // Set before the list is emptied, so that work asked for from now on goes straight to the
    // event loop and is not added to a list nobody will empty again.
    m_firstFrameStands = true;
    // Queued, so the frame reaches the screen before any of it runs.
    for (auto &work : std::exchange(m_afterFirstFrame, {}))
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Sees the paint event before the window handles it, so the signal and the held-back work are
// queued to run after the painting. m_painted is separate from m_firstFrameStands because the
// attach may release the work first, and the paint must still be announced. The event itself is
// passed on.
bool Application::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_painted && watched == m_window && event->type() == QEvent::Paint) {
        m_painted = true;
        startupTrace("frame: first paint");
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT firstFramePainted(); }, Qt::QueuedConnection);
        firstFrameStands();
    }
    return QObject::eventFilter(watched, event);
}

// May be called ahead of the destructor, which calls it again; the flag keeps the exit from being
// started twice. Listener and timer are dropped first, so neither begins new work during the exit.
void Application::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_effectiveTestUrlSubscription.reset();
    m_autoUpdateProfilesTimer.reset();
    // Without start() nothing was wired or attached, so there is no exit to carry out.
    if (!m_started)
        return;
    auto exiting = m_store.read(systemActionProvider).handleExit();
    Q_UNUSED(exiting);
}
