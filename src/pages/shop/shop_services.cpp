/*
 * Fills the table of functions through which the shop's pages reach the panel, the remote
 * configuration and the orders sheet, and turns failures into texts and message actions. The
 * default table is built by the first call of shopServices() and handed out by reference, so a
 * member replaced there is what later callers get. Failures travel as std::exception_ptr: in the
 * two reads that also store their answer, one that means an ended session first leads to sign-in
 * and is then rethrown. The sign-in number taken when an orders action is made decides, when it is
 * pressed, whether it still applies.
 */
#include "pages/shop/shop_services.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/exception_text.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "models/shop_pricing.h"
#include "models/subscribe_info.h"
#include "pages/home/user_subscription_card_figures.h"
#include "pages/shop/orders_page.h"
#include "providers/account_state.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

#include <QPointer>
#include <QWidget>

namespace {

// A failure that means the sign-in has expired returns to sign-in.
QCoro::Task<> signInAgainOnSessionFailure(std::exception_ptr failure)
{
    // Another failure is left alone, so a caller may pass whatever it caught; rethrowing it stays
    // the caller's part.
    if (isShopSessionFailure(failure)) {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    }
}

// The lambdas capture nothing on purpose of lifetime: a coroutine lambda's captures live in the
// lambda object, so a member replaced while its task runs would take them away. Arguments come by
// value for the same reason; a `store` passed by reference must outlive the task.
ShopServices defaultServices()
{
    ShopServices services;
    services.fetchPlans = []() -> QCoro::Task<PlanResponse> {
        auto fetching = apiService().fetchPlans();
        co_return co_await std::move(fetching);
    };
    services.fetchPlanDetail = [](qint64 planId) -> QCoro::Task<PlanDetail> {
        auto fetching = apiService().fetchPlanDetail(planId);
        co_return co_await std::move(fetching);
    };
    services.checkCoupon = [](QString code, qint64 planId) -> QCoro::Task<nlohmann::ordered_json> {
        auto checking = apiService().checkCoupon(std::move(code), planId);
        co_return co_await std::move(checking);
    };
    services.previewPpanelOrder = [](std::optional<QString> coupon, qint64 quantity, qint64 planId,
                                     bool renewal) -> QCoro::Task<PpanelOrderPre> {
        // The 0 is fixed here; the member's signature gives its callers no way to choose that
        // argument.
        auto previewing = apiService().previewPpanelOrder(std::move(coupon), quantity, planId, 0, renewal);
        co_return co_await std::move(previewing);
    };
    services.createOrder = [](qint64 planId, QString period, std::optional<QString> coupon) -> QCoro::Task<QString> {
        auto creating = apiService().createOrder(planId, std::move(period), std::move(coupon));
        co_return co_await std::move(creating);
    };
    services.fetchOrderDetail = [](QString orderNo) -> QCoro::Task<OrderDetail> {
        auto fetching = apiService().fetchOrderDetail(std::move(orderNo));
        co_return co_await std::move(fetching);
    };
    services.fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        auto fetching = apiService().fetchPaymentMethods();
        co_return co_await std::move(fetching);
    };
    services.isPpanel = [] { return ConfigService::ossDeclaresPpanel(currentRemoteConfig()); };
    services.showsRenewalNotice = [] {
        const std::optional<RemoteConfig> config = currentRemoteConfig();
        // No configuration at hand counts as no notice.
        return config && config->renewalTrafficNotice == 1;
    };
    services.panelBaseUrl = [] { return ApiService::apiBaseUrl().value_or(QString()); };
    services.hasSession = [] {
        const std::optional<QString> token = apiService()._getToken();
        // An empty token counts as no session, just as a missing one does.
        return token && !token->isEmpty();
    };
    services.navigateToLogin = []() -> QCoro::Task<> {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    };
    services.refreshSubscription = [](store::Store &store) -> QCoro::Task<> {
        // C++ allows no co_await inside a catch handler, so the failure is carried out of it in
        // this variable and dealt with below. The co_return in the try block means that the code
        // after it runs only with a failure set.
        std::exception_ptr failure;
        try {
            auto fetching = apiService().fetchSubscribeInfoResolvingUrl(false);
            SubscribeResponse response = co_await std::move(fetching);
            store.notifier(subscribeInfoProvider).updateSubscribeInfo(response.data);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Awaited before the rethrow, so the caller sees the failure once the way to sign-in is
        // done. Should the navigation itself throw, its exception leaves here instead.
        auto reacting = signInAgainOnSessionFailure(failure);
        co_await std::move(reacting);
        std::rethrow_exception(failure);
    };
    services.showOrders = [](QWidget *context) { showOrders(context, globalState().container()); };
    services.readGiftBalance = [](store::Store &store) -> QCoro::Task<qint64> {
        // The token the request starts with, compared again after either outcome. Started under A
        // and ended under B, an answer is not stored and a refusal does not navigate.
        const std::optional<QString> token = apiService()._getToken();
        std::exception_ptr failure;
        try {
            auto fetching = apiService().fetchUserInfo();
            const UserInfoResponse response = co_await std::move(fetching);
            // Signed out (or into another account) meanwhile: the record is nobody's on screen.
            if (apiService()._getToken() == token)
                store.notifier(userInfoProvider).updateUserInfo(response.data);
            // The balance goes back to the caller in either case; only storing the record depends
            // on the token.
            co_return response.data.giftBalance;
        } catch (...) {
            failure = std::current_exception();
        }
        // A refusal of a session that has ended meanwhile says nothing of the one now signed in.
        if (apiService()._getToken() == token) {
            auto reacting = signInAgainOnSessionFailure(failure);
            co_await std::move(reacting);
        }
        std::rethrow_exception(failure);
    };
    return services;
}

} // namespace

ShopServices &shopServices()
{
    // Built once, at the first call, and shared from then on.
    static ShopServices services = defaultServices();
    return services;
}

quint64 shopSignInNow()
{
    return apiService().signInNumber();
}

bool isShopSessionFailure(std::exception_ptr failure)
{
    // A null pointer means that nothing failed; it is answered here and not passed on.
    return failure && isSessionInvalidApiError(failure);
}

QString shopRefreshFailureText(std::exception_ptr failure)
{
    return panelFailureText(failure);
}

QString shopFailureMessage(std::exception_ptr failure)
{
    return exceptionMessage(failure);
}

MessageAction ordersMessageAction(QWidget *page)
{
    // Taken now: the page, and the navigator it shows in (a tab of the account's frame). Once the page has
    // gone the orders open there, inside the account's frame, which closes them with everything else the
    // account opened as it leaves; never over the window's outer navigator, which the frame does not close.
    const auto anchor = [page = QPointer<QWidget>(page), navigator = QPointer<BaseNavigator>(BaseNavigator::of(page)),
                         signIn = shopSignInNow()]() -> QWidget * {
        // The way to the orders of an account that has left leads nowhere.
        if (shopSignInNow() != signIn)
            return nullptr;
        QWidget *context = page ? static_cast<QWidget *>(page) : navigator.data();
        if (!context)
            return nullptr;
        // Over a dialog on top, when it is the account's too.
        if (ModalRoute *route = ModalRoute::topmost(context); route && route->scope() == ModalRoute::scopeOf(context))
            return route->content() ? route->content() : route;
        return context;
    };
    // The anchor is worked out at the press, not when the message is made. A null anchor, or a
    // table whose showOrders member is empty, makes the press do nothing.
    return MessageAction{appLocalizations().orders(), [anchor] {
                             if (QWidget *context = anchor(); context && shopServices().showOrders)
                                 shopServices().showOrders(context);
                         }};
}

bool sayWhyNewOrdersWait(QWidget *page)
{
    // True tells the caller that the message is already up, so it can stop before it asks for a
    // new order.
    const UnsettledOrderHold &held = UnsettledOrderHold::account();
    if (!held.isHeld())
        return false;
    showNotifier(held.text(), ordersMessageAction(page), StatusManager::untilDismissed, MessageTone::error);
    return true;
}

QString shopFailureText(const QString &heading, std::exception_ptr failure)
{
    return failureWithReason(heading, failure);
}
