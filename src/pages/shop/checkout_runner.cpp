/*
 * Takes one order from payment submission to a yes or no on whether it was paid. run() submits the
 * payment, or uses an answer it is given, and branches on it: paid ends at once, a QR code goes to
 * the checkout dialog, and anything else is followed as a link. The dialog and the link steps
 * report back through CheckoutCallbacks, which set a shared flag that run() reads once they have
 * finished. Panel calls, messages and the link opener go through process-wide replaceable objects.
 * Since the context widget can vanish during any wait, it is held weakly and tested again before
 * use.
 */
#include "pages/shop/checkout_runner.h"

#include "api/api_service.h"
#include "common/clock.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/shop_pricing.h"
#include "pages/shop/order_services.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_web_page.h"
#include "pages/shop/shop_services.h"
#include "providers/panel_action.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "state.h"
#include "widgets/account_change.h"
#include "widgets/base_navigator.h"

#include <QDesktopServices>
#include <QPointer>
#include <memory>

namespace {

using namespace std::chrono_literals;

class DesktopLinkOpener final : public PaymentLinkOpener
{
  public:
    // The desktop answers only by trying: every web address counts as openable.
    bool canOpen(const QUrl &url) override { return isOpenablePaymentLink(url.toString()); }
    // True means only that the desktop accepted the request, not that the payment page loaded, so
    // a caller still has to confirm the payment separately.
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

PaymentLinkOpener *&installedOpener()
{
    // Null stands for "nothing installed". The pointer is not owned, so whoever installs an opener
    // must keep it alive until it is replaced.
    static PaymentLinkOpener *opener = nullptr;
    return opener;
}

CheckoutServices defaultCheckoutServices()
{
    CheckoutServices services;
    // The panel lambdas capture nothing and take their arguments by value: a coroutine's own frame
    // then holds everything it needs after its first suspension, even if the member is replaced
    // meanwhile.
    services.submitPayment = [](QString orderNo, qint64 methodId) -> QCoro::Task<CheckoutResult> {
        auto paying = apiService().submitPayment(std::move(orderNo), methodId);
        co_return co_await std::move(paying);
    };
    services.checkOrderStatus = [](QString orderNo) -> QCoro::Task<qint64> {
        auto checking = apiService().checkOrderStatus(std::move(orderNo));
        co_return co_await std::move(checking);
    };
    services.cancelOrder = [](QString orderNo) -> QCoro::Task<bool> {
        auto cancelling = apiService().cancelOrder(std::move(orderNo));
        co_return co_await std::move(cancelling);
    };
    services.createPpanelPlanOrderWithPayment = [](std::optional<QString> coupon, qint64 methodId, QString period,
                                                   qint64 planId,
                                                   std::optional<qint64> quantity) -> QCoro::Task<QString> {
        auto creating = apiService().createPpanelPlanOrderWithPayment(std::move(coupon), methodId, std::move(period),
                                                                      planId, quantity);
        // Only the order number is passed on; the rest of the purchase result ends with this
        // coroutine.
        const PurchaseResult created = co_await std::move(creating);
        co_return QString(created.orderNo);
    };
    services.createPpanelRenewalOrderWithPayment = [](std::optional<QString> coupon, qint64 methodId, QString period,
                                                      std::optional<qint64> quantity) -> QCoro::Task<QString> {
        auto renewing = apiService().createPpanelRenewalOrderWithPayment(std::move(coupon), methodId,
                                                                         std::move(period), quantity);
        const PurchaseResult created = co_await std::move(renewing);
        co_return QString(created.orderNo);
    };
    services.showMessage = [](const QString &text, std::chrono::milliseconds duration, MessageTone tone) {
        showNotifier(text, std::nullopt, duration, tone);
    };
    services.refreshPendingOrderCount = [] {
        // The statistics the badge comes from, past their unforced five-minute window; never throws.
        if (globalState().hasContainer())
            globalState().container().read(panelActionProvider).refreshUserStatSilently(true);
    };
    return services;
}

} // namespace

PaymentLinkOpener &paymentLinkOpener()
{
    static DesktopLinkOpener desktop;
    PaymentLinkOpener *installed = installedOpener();
    return installed ? *installed : desktop;
}

PaymentLinkOpener *setPaymentLinkOpener(PaymentLinkOpener *opener)
{
    // Read before it is overwritten, so a caller can put the former state back: with nothing
    // installed, installing A returns nullptr, and passing that nullptr later brings the desktop
    // opener back.
    PaymentLinkOpener *previous = installedOpener();
    installedOpener() = opener;
    return previous;
}

CheckoutServices &checkoutServices()
{
    // Built on the first call and then shared by reference, so a member replaced by one caller
    // applies to every later checkout step.
    static CheckoutServices services = defaultCheckoutServices();
    return services;
}

void showCheckoutMessage(const QString &text, MessageTone tone, std::chrono::milliseconds duration)
{
    // Works on a copy of the function, so replacing the member during the call does not destroy
    // what is running. An empty member shows nothing.
    if (const auto show = checkoutServices().showMessage)
        show(text, duration, tone);
}

void pendingOrderCountChanged()
{
    if (const auto refresh = checkoutServices().refreshPendingOrderCount)
        refresh();
}

QCoro::Task<> PaymentCheckoutRunner::showCheckoutDialog(QWidget *context, QString orderNo, bool isQrCode,
                                                        std::optional<QString> qrCode, CheckoutCallbacks callbacks)
{
    // Without a context the callbacks are dropped uncalled, which leaves the caller's result as it
    // was.
    if (!context)
        co_return;
    auto shown = PaymentCheckoutDialog::show(context, std::move(orderNo), isQrCode, std::move(qrCode),
                                             std::move(callbacks));
    co_await std::move(shown);
}

QCoro::Task<> PaymentCheckoutRunner::followPaymentLink(QWidget *context, QString orderNo, QString link,
                                                       CheckoutCallbacks callbacks)
{
    // Becomes null when the widget is destroyed; a raw pointer would dangle after the waits below.
    QPointer<QWidget> page(context);
    if (!page)
        co_return;
    const AppLocalizations &l10n = appLocalizations();
    // Only a web address leaves the program, here or in the in-app page: a panel could name any scheme.
    if (!isOpenablePaymentLink(link)) {
        showCheckoutMessage(l10n.openPaymentPageFailed() + u' ' + link);
        co_return;
    }
    const QUrl url(link, QUrl::StrictMode);
    bool opened = false;
    PaymentLinkOpener &opener = paymentLinkOpener();
    if (opener.canOpen(url))
        opened = opener.open(url);
    if (!page)
        co_return;
    if (opened) {
        showCheckoutMessage(l10n.redirectingToPayment());
    } else {
        showCheckoutMessage(l10n.openInAppBrowser(), MessageTone::plain, 2s);
        auto pushed = BaseNavigator::push(page, new PaymentWebPage(url));
        // Resumes when the in-app page has closed, with the value it closed with.
        const QVariant answer = co_await std::move(pushed);
        // A page closed because the account changed was not left by the user: nothing follows it.
        if (!page || isClosedForAccountChange(answer))
            co_return;
        // The type is tested as well as the value, because toBool() would also accept an int 1 or
        // the string "true". Any other answer, such as an empty one, goes on to the checkout
        // dialog.
        if (answer.metaType() == QMetaType::fromType<bool>() && answer.toBool()) {
            // The user's word is checked with the panel before it counts as paid.
            qint64 status = -1;
            // An error here does not end the checkout: the status becomes -1 and takes the same
            // test as a real one. The order number is copied, as the dialog below still needs it.
            try {
                auto checking = callbacks.checkStatus(orderNo);
                status = co_await std::move(checking);
            } catch (...) {
                status = -1;
            }
            if (!page)
                co_return;
            if (OrderStatus::isPaid(status)) {
                if (callbacks.paymentSucceeded)
                    callbacks.paymentSucceeded();
                co_return;
            }
        }
    }
    auto shown = showCheckoutDialog(page, std::move(orderNo), false, std::nullopt, std::move(callbacks));
    co_await std::move(shown);
}

QCoro::Task<bool> PaymentCheckoutRunner::run(QWidget *context, QString tradeNo, qint64 paymentMethodId,
                                             std::optional<CheckoutResult> checkout)
{
    QPointer<QWidget> page(context);
    if (!page)
        co_return false;
    // Taken before the first wait, so a hold set at the end refers to the moment this run began
    // and not to whatever holds by then.
    const UnsettledOrderHold::Ticket signIn = UnsettledOrderHold::ticketNow();
    std::exception_ptr failure;
    try {
        // An answer passed in by the caller skips this step, so the payment is not submitted a
        // second time.
        if (!checkout) {
            auto paying = checkoutServices().submitPayment(tradeNo, paymentMethodId);
            checkout = co_await std::move(paying);
        }
        if (!page)
            co_return false;
        if (checkout->isPaid()) {
            pendingOrderCountChanged();
            co_return true;
        }
        // On the heap and shared, because the callbacks are moved away and may be destroyed before
        // or after this coroutine reads the flag.
        auto paid = std::make_shared<bool>(false);
        CheckoutCallbacks callbacks;
        callbacks.checkStatus = [](QString orderNo) -> QCoro::Task<qint64> {
            auto checking = checkoutServices().checkOrderStatus(std::move(orderNo));
            co_return co_await std::move(checking);
        };
        callbacks.paymentSucceeded = [paid] {
            *paid = true;
            // Does not depend on the page, so the count is refreshed even when the context has
            // gone.
            pendingOrderCountChanged();
        };
        // Asked after the dialog read the order waiting. Paid meanwhile, it counts as paid.
        callbacks.cancelOrder = [page, tradeNo, paid]() -> QCoro::Task<bool> {
            // The captures live in the closure, not in the coroutine's frame, so whoever holds
            // this callback must keep it until the returned task has finished.
            std::exception_ptr cancelFailure;
            try {
                auto cancelling = closeWaitingOrder(checkoutCloseSteps(), tradeNo, false);
                const OrderCloseOutcome outcome = co_await std::move(cancelling);
                // The return value tells only whether the order was closed; a payment found here
                // travels through the flag. A user who confirms cancelling an order that turns out
                // paid thus still gets true from run().
                if (outcome.paid())
                    *paid = true;
                if (outcome.closed() || outcome.paid())
                    pendingOrderCountChanged();
                if (page)
                    showCheckoutMessage(orderCloseMessage(outcome, appLocalizations().orderCanceled()));
                co_return outcome.closed();
            } catch (...) {
                cancelFailure = std::current_exception();
            }
            // The failure is reported and ends here, so it does not reach the dialog as an
            // exception and the flag stays unchanged.
            if (page)
                showCheckoutMessage(shopFailureText(appLocalizations().cancelOrderFailed(), cancelFailure));
            co_return false;
        };
        if (checkout->isQrCode()) {
            // Without content the dialog shows the payment hint in place of a code.
            std::optional<QString> code;
            if (!checkout->data.isEmpty())
                code = checkout->data;
            auto shown = showCheckoutDialog(page, tradeNo, true, code, std::move(callbacks));
            co_await std::move(shown);
        } else {
            auto following = followPaymentLink(page, tradeNo, checkout->data, std::move(callbacks));
            co_await std::move(following);
        }
        // Read only after the wait, when the callbacks have had their chance to set it. A refused
        // link calls none of them, so the result is false.
        co_return *paid;
    } catch (...) {
        failure = std::current_exception();
    }
    // Built even without a page, because the hold below needs the text too; only the message
    // depends on the page.
    const QString text = shopFailureText(appLocalizations().paymentFailed(), failure);
    // The order may have been paid although the answer was lost: no new one goes before the orders are read.
    if (isOutcomeUnknown(failure))
        UnsettledOrderHold::account().hold(text, signIn);
    if (page)
        showCheckoutMessage(text);
    co_return false;
}
