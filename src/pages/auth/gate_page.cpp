/*
 * Start-up runs as one coroutine that the constructor launches: the restore steps are awaited in
 * turn, and whether a token was found decides the next route. The outcome is stored in
 * m_tokenPresence, announced by a signal and then read by a queued call that asks for the route.
 * The availability check and the token refresh run in a second coroutine that resolve() does not
 * await, so they do not hold up the first page.
 */
#include "pages/auth/gate_page.h"

#include "api/api_service.h"
#include "common/future_ext.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "common/system.h"
#include "providers/panel_refresh_signal.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "widgets/style_tokens.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>

namespace {

bool holdsToken()
{
    // An empty token counts as none, so the route then becomes "/login".
    const std::optional<QString> token = apiService()._getToken();
    return token && !token->isEmpty();
}

QCoro::Task<> runHook(const std::function<QCoro::Task<>()> &hook)
{
    // Calling an empty std::function throws, so an unset hook simply completes.
    if (!hook)
        co_return;
    auto running = hook();
    co_await std::move(running);
}

} // namespace

GatePage::GatePage(store::Store &store, QWidget *parent) : RoutedPage(parent), m_store(store)
{
    setObjectName(QStringLiteral("gatePage"));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    auto resolving = resolve();
    Q_UNUSED(resolving);
}

QCoro::Task<> GatePage::resolve()
{
    // The page can be destroyed during any of the awaits below. The store's address is therefore
    // taken now, and members are touched again only after self has been checked.
    QPointer<GatePage> self(this);
    store::Store *store = &m_store;
    bool tokenPresent = false;
    try {
        // A preferences store that never opens must not keep the program on the splash.
        auto opening = withTimeout(preferences().isInit(),
                                   TimeoutOptions<bool>{.limit = preferencesWaitLimit, .onTimeout = [] { return false; }});
        co_await std::move(opening);
        auto migrating = securePreferences().migrateLegacyPlaintext();
        co_await std::move(migrating);
        auto platform = systemService().initPlatformKind();
        co_await std::move(platform);
        globalState().extraUaTag = QString();
        auto cached = configService().loadCachedRemoteConfig();
        co_await std::move(cached);
        auto baseUrl = apiService().loadSavedApiBaseUrl();
        co_await std::move(baseUrl);
        auto token = apiService().loadSavedToken();
        co_await std::move(token);
        tokenPresent = holdsToken();
        if (tokenPresent) {
            const PanelLoginHooks &hooks = panelLoginHooks();
            // Both start at once; the gate waits for both.
            auto user = runHook(hooks.restoreUserInfoFromCache);
            auto subscription = runHook(hooks.restoreSubscribeInfoFromCache);
            co_await std::move(user);
            co_await std::move(subscription);
        }
        auto warmUp = warmUpSessionInBackground(*store, tokenPresent);
        Q_UNUSED(warmUp);
    } catch (...) {
        // A failure in any restore step, even after a token was found, leads to "/login" rather
        // than leaving the splash up.
        tokenPresent = false;
    }
    if (!self)
        co_return;
    self->m_tokenPresence = tokenPresent;
    Q_EMIT self->resolved(tokenPresent);
    self->scheduleNavigation();
    self->update();
}

void GatePage::scheduleNavigation()
{
    // Needs the result of the restore, and lets one queued call at most be pending.
    if (!m_tokenPresence || m_navigated || m_navigationScheduled)
        return;
    m_navigationScheduled = true;
    // After the current frame, so the splash has been drawn and whoever reacts to `resolved` is done.
    QPointer<GatePage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->m_navigated)
                return;
            auto navigate = [self] {
                if (!self || self->m_navigated)
                    return;
                // Set before the route is requested, so a hold that runs the step twice still
                // navigates once.
                self->m_navigated = true;
                self->requestRoute(*self->m_tokenPresence ? QStringLiteral("/home") : QStringLiteral("/login"),
                                   PanelLoginNavigation::replace);
            };
            if (self->m_navigationHold)
                self->m_navigationHold(std::move(navigate));
            else
                navigate();
        },
        Qt::QueuedConnection);
}

void GatePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::current().colors().surface);
}

QCoro::Task<> warmUpSessionInBackground(store::Store &store, bool hasToken)
{
    bool hostReady = false;
    try {
        auto checking = configService().checkAvailability();
        hostReady = co_await std::move(checking);
    } catch (...) {
        hostReady = false;
    }
    // The token is looked up again because it may have gone while the check was awaited.
    if (!hasToken || !holdsToken())
        co_return;
    if (hostReady) {
        try {
            auto refreshing = apiService().refreshTokenOnAppStartup();
            co_await std::move(refreshing);
        } catch (...) {
        }
    }
    // Reached also when the host was not ready or the refresh failed: a token still held is enough
    // for the signal.
    if (holdsToken())
        store.notifier(panelRefreshSignalProvider).notifyStartupSessionReady();
}
