#pragma once

#include "models/order.h"
#include "models/payment_method.h"
#include "models/shop_pricing.h"
#include "models/user_info.h"
#include "providers/status_manager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QWidget;
namespace store {
class Store;
}

// The panel operations and outside hooks of the orders list and the balance top-up. Process-wide;
// tests replace members and restore them afterwards.
struct OrderServices
{
    std::function<QCoro::Task<OrderResponse>()> fetchOrders;
    // True when the panel answered that it closed the order.
    std::function<QCoro::Task<bool>(QString tradeNo)> cancelOrder;
    // The order's status as the panel reports it.
    std::function<QCoro::Task<qint64>(QString tradeNo)> checkOrderStatus;
    // The app-wide count of orders waiting for payment (the account centre's badge).
    std::function<void(qint64 count)> setPendingOrderCount;
    // Opens the payment page of a waiting order.
    std::function<void(QWidget *context, store::Store &store, PaymentPageArgs args)> openPayment;
    std::function<void(const QString &text)> copyText;
    // A snack-bar message in its tone.
    std::function<void(const QString &text, std::chrono::milliseconds duration, MessageTone tone)> notify;

    // The signed-in user as the panel reports it now.
    std::function<QCoro::Task<UserInfo>()> fetchUserInfo;
    // A top-up order of `amountCents`: its number and, when the panel answers with it at once, the
    // checkout.
    std::function<QCoro::Task<PurchaseResult>(qint64 amountCents, qint64 paymentMethodId)> createRechargeOrder;
    // Pays an order: sends the checkout unless `checkout` is given, opens the link or the QR code, reports
    // its own failures; true only when the payment is known to be done.
    std::function<QCoro::Task<bool>(std::optional<CheckoutResult> checkout, QWidget *context,
                                    qint64 paymentMethodId, QString orderNo)>
        runCheckout;
};
OrderServices &orderServices();

// The account's orders as the panel holds them now (orderServices().fetchOrders). Asked for after an answer
// about an order was lost, their reading ends the account's hold on new orders (UnsettledOrderHold).
QCoro::Task<OrderResponse> readAccountOrders();

// ---- Closing an order ----

// The panel operations a close goes through.
struct OrderCloseSteps
{
    // The order's status as the panel reports it.
    std::function<QCoro::Task<qint64>(QString orderNo)> readStatus;
    // Whether the panel answered that it closed the order.
    std::function<QCoro::Task<bool>(QString orderNo)> close;
};
// The steps of checkoutServices().
OrderCloseSteps checkoutCloseSteps();

// What became of an order the user asked to cancel, as the panel holds it.
struct OrderCloseOutcome
{
    // A close was sent, and answered.
    bool sent = false;
    // Its answer said the order was closed.
    bool answeredClosed = false;
    // The order's status: read after the close (or before it, for an order no longer waiting, when
    // nothing was sent); none when that read failed, or after a refused close.
    std::optional<qint64> status;
    // Why the read after the close failed.
    std::exception_ptr readFailure;

    bool closed() const;
    bool paid() const;
};

// Status of an order read without failing: none when it could not be read.
QCoro::Task<std::optional<qint64>> readOrderStatus(OrderCloseSteps steps, QString orderNo);

// Closes `orderNo` while the panel holds it waiting for payment, then reads it again. A close is never taken
// as done from its answer: a panel answers success for an order that is paid or finished, and for a number
// it does not know. With `readFirst` the order is read before, and one no longer waiting is not closed;
// without it the caller has just read it waiting. A failure of the close itself is thrown.
QCoro::Task<OrderCloseOutcome> closeWaitingOrder(OrderCloseSteps steps, QString orderNo, bool readFirst);

// What `outcome` tells the user: `closedText` for a closed order, the order's status otherwise, or why it is
// not known.
QString orderCloseMessage(const OrderCloseOutcome &outcome, const QString &closedText);
