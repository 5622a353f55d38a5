/*
 * Carries a successful sign-in over to the home page. The old subscription profile is cleared and
 * awaited first; the new account's prefetch then starts on its own and the route does not wait for
 * it. The hooks live in one process-wide object, and an empty hook skips its step. Steps that
 * concern the account run even if the page has gone, while the visible ones need it.
 */
#include "pages/auth/panel_login_success.h"

#include "api/panel_session.h"
#include "common/common_print.h"
#include "common/exception_text.h"
#include "common/future_ext.h"
#include "manager/navigation.h"
#include "manager/shell_hooks.h"
#include "providers/current_page_label.h"
#include "providers/panel_refresh_signal.h"
#include "providers/profiles_action.h"
#include "widgets/keyboard_focus.h"

#include <QPointer>

namespace {

QCoro::Task<> refreshCurrency()
{
    const PanelLoginHooks &hooks = panelLoginHooks();
    if (!hooks.refreshCurrencySymbol)
        co_return;
    try {
        auto refreshing = hooks.refreshCurrencySymbol();
        co_await std::move(refreshing);
    } catch (...) {
        commonPrint().log(QStringLiteral("panel login currency refresh failed: ") +
                              exceptionMessage(std::current_exception()),
                          LogLevel::warning);
    }
}

// Never fails: a failure or the time-out is logged and the sign-in goes on without it.
QCoro::Task<> prefetchLoginPanelData()
{
    const PanelLoginHooks &hooks = panelLoginHooks();
    if (hooks.fetchUserInfo) {
        try {
            // The time-out ends this wait with an exception, so a slow fetch holds back the
            // currency refresh below by about 12 seconds at most.
            auto fetching = withTimeout(hooks.fetchUserInfo(), TimeoutOptions<void>{.limit = userPrefetchLimit});
            co_await std::move(fetching);
        } catch (...) {
            commonPrint().log(QStringLiteral("panel login prefetch failed: ") + exceptionMessage(std::current_exception()),
                              LogLevel::warning);
        }
    }
    // Dropping the task does not stop it: a QCoro task starts when called and runs on unowned.
    auto currency = refreshCurrency();
    Q_UNUSED(currency);
}

} // namespace

PanelLoginHooks &panelLoginHooks()
{
    static PanelLoginHooks hooks;
    return hooks;
}

bool RoutedPage::focusNextPrevChild(bool next)
{
    return focusNextTabStop(this, next) || QWidget::focusNextPrevChild(next);
}

QCoro::Task<> completePanelLogin(RoutedPage *page, store::Store &store, PanelLoginNavigation mode)
{
    // The page may be destroyed during the wait below; the pointer then turns null.
    QPointer<RoutedPage> self(page);
    auto clearing = clearSubscriptionProfile(store);
    co_await std::move(clearing);

    auto prefetch = prefetchLoginPanelData();
    Q_UNUSED(prefetch);
    if (const auto &invalidate = panelLoginHooks().invalidateClientNotices)
        invalidate();
    resetForNextAccount();

    if (!self)
        co_return;
    callHook(shellHooks().updateTray);
    for (const NavigationItem &item : Navigation::getItems()) {
        if (item.label == PageLabel::dashboard) {
            store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
            break;
        }
    }
    store.notifier(panelRefreshSignalProvider).notifyLoginSuccess();
    self->requestRoute(QStringLiteral("/home"), mode);
}
