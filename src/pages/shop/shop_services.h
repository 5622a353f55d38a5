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
// when it is pressed (a dialog of the page's account on top, else the page, else, once the page has gone,
// the navigator it was shown in), so the way to the orders stays good as long as the message stays, and
// what it opens belongs to the account's frame. Once the account has changed it opens nothing.
MessageAction ordersMessageAction(QWidget *page);

// While the account's new orders wait (UnsettledOrderHold), the lasting message that says why, with the way
// to the orders from `page`; true then. False, and nothing said, when they do not wait.
bool sayWhyNewOrdersWait(QWidget *page);

// Which sign-in is current (another after each sign-out): what a page asked for under one, answer or
// failure, is nothing to the next.
quint64 shopSignInNow();

// Whether a failure means the sign-in has expired.
bool isShopSessionFailure(std::exception_ptr failure);
// What a failed refresh says: the kind of network failure, else the panel's text.
QString shopRefreshFailureText(std::exception_ptr failure);
// The failure's text as the panel client reports it.
QString shopFailureMessage(std::exception_ptr failure);
// What a failed step says: failureWithReason() of its `heading` and the failure.
QString shopFailureText(const QString &heading, std::exception_ptr failure);
