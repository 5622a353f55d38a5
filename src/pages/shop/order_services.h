#pragma once

#include "models/order.h"
#include "models/payment_method.h"
#include "models/shop_pricing.h"
#include "models/user_info.h"
#include "providers/status_manager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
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
