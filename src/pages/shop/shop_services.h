#pragma once

#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "providers/status_manager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;
namespace store {
class Store;
}

// The panel operations and outside hooks of the shop's pages. Process-wide; tests replace members and
// restore them afterwards.
struct ShopServices
{
    std::function<QCoro::Task<PlanResponse>()> fetchPlans;
    std::function<QCoro::Task<PlanDetail>(qint64 planId)> fetchPlanDetail;
    // The coupon data of the panel's reply.
    std::function<QCoro::Task<nlohmann::ordered_json>(QString code, qint64 planId)> checkCoupon;
    // A `renewal`'s preview names the subscription the user holds.
    std::function<QCoro::Task<PpanelOrderPre>(std::optional<QString> coupon, qint64 quantity, qint64 planId,
                                              bool renewal)>
        previewPpanelOrder;
    // The new order's number.
    std::function<QCoro::Task<QString>(qint64 planId, QString period, std::optional<QString> coupon)> createOrder;
    std::function<QCoro::Task<OrderDetail>(QString orderNo)> fetchOrderDetail;
    std::function<QCoro::Task<QList<PaymentMethod>>()> fetchPaymentMethods;
    // Whether the remote configuration in force declares the PPanel dialect.
    std::function<bool()> isPpanel;
    // The remote configuration's "renewalTrafficNotice" is 1.
    std::function<bool()> showsRenewalNotice;
    // The panel API base URL that relative icon paths are resolved against.
    std::function<QString()> panelBaseUrl;
    // Whether the panel session holds a token.
    std::function<bool()> hasSession;
    // Clears the local session and returns to sign-in.
    std::function<QCoro::Task<>()> navigateToLogin;
    // Fetches the subscription again and stores it; fails with the fetch's error (an expired sign-in has
    // already returned to sign-in then).
    std::function<QCoro::Task<>(store::Store &)> refreshSubscription;
    // Opens the orders sheet.
    std::function<void(QWidget *context)> showOrders;
    // The user's gift balance as the panel holds it now, read afresh (and the user record stored with it);
    // fails with the read's error (an expired sign-in has already returned to sign-in then).
    std::function<QCoro::Task<qint64>(store::Store &)> readGiftBalance;
};
ShopServices &shopServices();

// "Orders" beside a message of `page`: opens the orders sheet (shopServices().showOrders) over whatever shows
// when it is pressed (a dialog on top, else the page, else, once the page has gone, the outermost navigator
// it was in), so the way to the orders stays good as long as the message stays.
MessageAction ordersMessageAction(QWidget *page);

// Whether a failure means the sign-in has expired.
bool isShopSessionFailure(std::exception_ptr failure);
// What a failed refresh says: the kind of network failure, else the panel's text.
QString shopRefreshFailureText(std::exception_ptr failure);
// The failure's text as the panel client reports it.
QString shopFailureMessage(std::exception_ptr failure);
// What a failed step says: failureWithReason() of its `heading` and the failure.
QString shopFailureText(const QString &heading, std::exception_ptr failure);
