/*
 * Builds the table of callbacks that gives a subscription card its session check, panel refresh,
 * plan lookup, period change and page navigation. One table serves the whole program and is handed
 * out by mutable reference. The asynchronous entries are coroutines that complete when the call
 * they wrap completes, and an exception from that call reaches whoever awaits the entry.
 */
#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/store/store.h"
#include "manager/navigation.h"
#include "pages/home/user_subscription_card.h"
#include "providers/panel_action.h"

namespace {

SubscriptionCardServices defaultServices()
{
    SubscriptionCardServices services;
    services.hasSession = [] {
        // A missing token and an empty one both count as having no session.
        const std::optional<QString> token = apiService()._getToken();
        return token && !token->isEmpty();
    };
    services.refreshPanelData = [](store::Store &store, bool force, bool includeSubscribe,
                                   bool swallowErrors) -> QCoro::Task<> {
        auto refreshing =
            store.read(panelActionProvider)
                .refreshPanelDataSilently(force, includeSubscribe, {.swallowErrors = swallowErrors});
        co_await std::move(refreshing);
    };
    services.fetchPlanDetail = [](qint64 planId) -> QCoro::Task<PlanDetail> {
        auto fetching = apiService().fetchPlanDetail(planId);
        PlanDetail detail = co_await std::move(fetching);
        co_return detail;
    };
    services.startNextSubscriptionPeriod = []() -> QCoro::Task<> {
        auto starting = apiService().startNextSubscriptionPeriod();
        co_await std::move(starting);
    };
    // The plan purchase page lives with the shop; until it is reachable from here the shop page is the
    // place where a plan is bought or renewed.
    services.showPlanDetail = [](QWidget *, store::Store &store, const PlanDetail &, const PlanDefaultChoice &) {
        store.notifier(navigationActionProvider).toPage(PageLabel::plans);
    };
    services.navigateToLogin = []() -> QCoro::Task<> {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    };
    return services;
}

} // namespace

SubscriptionCardServices &subscriptionCardServices()
{
    // Built on the first call and kept until the program ends. An entry replaced through the
    // returned reference stays replaced for every later caller.
    static SubscriptionCardServices services = defaultServices();
    return services;
}
