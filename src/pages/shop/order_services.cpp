/*
 * Fills the table of functions that the orders list and the balance top-up call, and holds the
 * logic for closing an order. The table is built on first use from the API service, the clipboard,
 * the notifier, the navigator and the checkout runner. Closing gets its two panel operations as an
 * argument, so the orders page and the checkout can each bring their own. Its outcome object
 * passes from closeWaitingOrder to orderCloseMessage, which turns it into the text for the user.
 * In both, the status that was read counts for more than the answer to the close.
 */
#include "pages/shop/order_services.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "models/subscribe_info.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/shop_services.h"
#include "providers/status_manager.h"
#include "providers/ticket_unread_state.h"
#include "providers/unsettled_order_hold.h"
#include "remote_config/config_service.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"
#include "widgets/sheet.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <climits>

namespace {

// The navigator that shows full pages in the window of `context`, also when `context` sits in a sheet
// over it.
BaseNavigator *navigatorFor(QWidget *context)
{
    if (BaseNavigator *navigator = BaseNavigator::of(context))
        return navigator;
    // A sheet is not inside the navigator, so the second attempt searches down from the top-level
    // window. A null `context` ends in a null result, which callers have to check.
    QWidget *window = context ? context->window() : nullptr;
    return window ? window->findChild<BaseNavigator *>() : nullptr;
}

OrderServices defaultOrderServices()
{
    OrderServices services;
    services.fetchOrders = []() -> QCoro::Task<OrderResponse> {
        auto fetching = apiService().fetchOrders();
        co_return co_await std::move(fetching);
    };
    services.cancelOrder = [](QString tradeNo) -> QCoro::Task<bool> {
        auto cancelling = apiService().cancelOrder(std::move(tradeNo));
        co_return co_await std::move(cancelling);
    };
    services.checkOrderStatus = [](QString tradeNo) -> QCoro::Task<qint64> {
        auto checking = apiService().checkOrderStatus(std::move(tradeNo));
        co_return co_await std::move(checking);
    };
    services.setPendingOrderCount = [](qint64 count) {
        // Clamped before the cast: a count above INT_MAX becomes INT_MAX instead of turning into
        // some other int.
        TicketUnreadState::instance().setPendingOrderCount(int(std::min<qint64>(count, INT_MAX)));
    };
    services.openPayment = [](QWidget *context, store::Store &store, PaymentPageArgs args) {
        // Looked up before the route is popped, because the search starts from `context`, which
        // sits in the sheet about to close.
        BaseNavigator *navigator = navigatorFor(context);
        if (!navigator)
            return;
        // The payment page is a full page of the window: a sheet holding the list gives way to it.
        if (ModalRoute *route = ModalRoute::of(context))
            route->pop();
        navigator->push(new PaymentPage(store, std::move(args)));
    };
    services.copyText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    services.notify = [](const QString &text, std::chrono::milliseconds duration, MessageTone tone) {
        showNotifier(text, std::nullopt, duration, tone);
    };
    services.fetchUserInfo = []() -> QCoro::Task<UserInfo> {
        auto fetching = apiService().fetchUserInfo();
        UserInfoResponse response = co_await std::move(fetching);
        co_return response.data;
    };
    services.createRechargeOrder = [](qint64 amountCents, qint64 paymentMethodId) -> QCoro::Task<PurchaseResult> {
        if (shopServices().isPpanel()) {
            auto creating = apiService().createPpanelBalanceRechargeOrder(amountCents, paymentMethodId);
            co_return co_await std::move(creating);
        }
        auto creating = apiService().createBalanceRechargeOrder(amountCents, paymentMethodId);
        QString orderNo = co_await std::move(creating);
        // This call yields just an order number, so the checkout stays empty and runCheckout has
        // to send it.
        co_return PurchaseResult{.checkout = std::nullopt, .orderNo = std::move(orderNo)};
    };
    services.runCheckout = [](std::optional<CheckoutResult> checkout, QWidget *context, qint64 paymentMethodId,
                              QString orderNo) -> QCoro::Task<bool> {
        auto running = PaymentCheckoutRunner::run(context, std::move(orderNo), paymentMethodId, std::move(checkout));
        co_return co_await std::move(running);
    };
    return services;
}

} // namespace

OrderServices &orderServices()
{
    // Built at the first call and handed out by reference, so a member replaced through it is seen
    // by every later caller.
    static OrderServices services = defaultOrderServices();
    return services;
}

QCoro::Task<OrderResponse> readAccountOrders()
{
    // The ticket is taken before the request goes out, so it marks the moment of asking and not
    // that of the answer. If the fetch throws, ordersRead is not reached and the hold is left as
    // it was.
    const UnsettledOrderHold::Ticket asked = UnsettledOrderHold::ticketNow();
    auto fetching = orderServices().fetchOrders();
    OrderResponse orders = co_await std::move(fetching);
    UnsettledOrderHold::account().ordersRead(asked);
    co_return orders;
}

// ---- Closing an order ----

OrderCloseSteps checkoutCloseSteps()
{
    return OrderCloseSteps{.readStatus = checkoutServices().checkOrderStatus, .close = checkoutServices().cancelOrder};
}

bool OrderCloseOutcome::closed() const
{
    return status == OrderStatus::canceled;
}

bool OrderCloseOutcome::paid() const
{
    return status && OrderStatus::isPaid(*status);
}

QCoro::Task<std::optional<qint64>> readOrderStatus(OrderCloseSteps steps, QString orderNo)
{
    try {
        // Both the call and the wait are inside the try, so a failure in either one gives an empty
        // status.
        auto reading = steps.readStatus(std::move(orderNo));
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<OrderCloseOutcome> closeWaitingOrder(OrderCloseSteps steps, QString orderNo, bool readFirst)
{
    OrderCloseOutcome outcome;
    if (readFirst) {
        // An order that could not be read is still offered its close: what the panel holds after it is
        // read again.
        auto reading = readOrderStatus(steps, orderNo);
        outcome.status = co_await std::move(reading);
        if (outcome.status && *outcome.status != OrderStatus::waitingPayment)
            co_return outcome;
        // Drops the waiting status read before the close. Kept, it would look like a reading taken
        // after a close that was refused.
        outcome.status.reset();
    }
    auto closing = steps.close(orderNo);
    outcome.answeredClosed = co_await std::move(closing);
    // Reached when the close has been answered, with yes or no; a throw above leaves the coroutine
    // without an outcome.
    outcome.sent = true;
    if (!outcome.answeredClosed)
        co_return outcome;
    try {
        auto reading = steps.readStatus(orderNo);
        outcome.status = co_await std::move(reading);
    } catch (...) {
        // Stored instead of thrown: the close has been answered by now, and a throw from here
        // would look to the caller like a failed close.
        outcome.readFailure = std::current_exception();
    }
    co_return outcome;
}

QString orderCloseMessage(const OrderCloseOutcome &outcome, const QString &closedText)
{
    const AppLocalizations &l10n = appLocalizations();
    if (outcome.closed())
        return closedText;
    if (outcome.paid())
        return l10n.orderPaidNotCanceled();
    // Has to come before the test for a missing status, since a failed read leaves the status
    // empty too and would be reported as a failed cancellation.
    if (outcome.readFailure)
        return shopFailureText(l10n.checkOrderStatusFailed(), outcome.readFailure);
    // Without a status here the close was refused; with waitingPayment the panel answered success
    // but still holds the order open. Both count as not cancelled.
    if (!outcome.status || *outcome.status == OrderStatus::waitingPayment)
        return l10n.orderCancelFailed();
    return l10n.orderStatusUpdated();
}
