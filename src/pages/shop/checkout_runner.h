#pragma once

#include "models/payment_method.h"
#include "providers/status_manager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// Hands a payment link to the desktop's browser. Process-wide; tests install a recording one.
class PaymentLinkOpener
{
  public:
    virtual ~PaymentLinkOpener() = default;
    // Whether the desktop has an application for the link.
    virtual bool canOpen(const QUrl &url) = 0;
    // True when the desktop took the link.
    virtual bool open(const QUrl &url) = 0;
};
// The opener in force: the installed one, else the desktop's URL handler.
PaymentLinkOpener &paymentLinkOpener();
// Installs `opener` (not taken over; nullptr restores the desktop's) and returns the one it replaces.
PaymentLinkOpener *setPaymentLinkOpener(PaymentLinkOpener *opener);

// The panel operations of a checkout. Process-wide; tests replace members and restore them afterwards.
struct CheckoutServices
{
    std::function<QCoro::Task<CheckoutResult>(QString orderNo, qint64 paymentMethodId)> submitPayment;
    std::function<QCoro::Task<qint64>(QString orderNo)> checkOrderStatus;
    // Whether the panel reports the order closed.
    std::function<QCoro::Task<bool>(QString orderNo)> cancelOrder;
    // PPanel only: creates a plan order naming its payment method; its number.
    std::function<QCoro::Task<QString>(std::optional<QString> couponCode, qint64 paymentMethodId, QString period,
                                       qint64 planId, std::optional<qint64> quantity)>
        createPpanelPlanOrderWithPayment;
    // PPanel only: renews the held subscription for the period, naming its payment method; the order's number.
    std::function<QCoro::Task<QString>(std::optional<QString> couponCode, qint64 paymentMethodId, QString period,
                                       std::optional<qint64> quantity)>
        createPpanelRenewalOrderWithPayment;
    // A short message at the bottom of the window (the status toast), in its tone.
    std::function<void(const QString &text, std::chrono::milliseconds duration, MessageTone tone)> showMessage;
    // Fetches the app-wide count of orders waiting for payment (the account centre's badge) again, without
    // waiting for it.
    std::function<void()> refreshPendingOrderCount;
};
CheckoutServices &checkoutServices();
// Shows `text` through checkoutServices().showMessage.
void showCheckoutMessage(const QString &text, MessageTone tone = MessageTone::plain,
                         std::chrono::milliseconds duration = StatusManager::messageDuration);
// An order stopped waiting for payment (cancelled or paid): the count that included it is fetched again.
void pendingOrderCountChanged();

// What a checkout asks of the page that started it, while its checkout dialog is open.
struct CheckoutCallbacks
{
    // The order's status as the panel reports it; fails with the request's error.
    std::function<QCoro::Task<qint64>(QString orderNo)> checkStatus;
    // The order is paid (called after the dialog has closed).
    std::function<void()> paymentSucceeded;
    // The user confirmed cancelling the order (called and awaited after the dialog has closed).
    std::function<QCoro::Task<bool>()> cancelOrder;
};

// Carries one order from its checkout to one answer: paid or not.
class PaymentCheckoutRunner
{
  public:
    // Submits the payment of `tradeNo` with the method (unless `checkout` already holds the panel's
    // checkout answer) and follows it: a paid answer ends at once; a payment link opens in the desktop's
    // browser, or in the in-app payment page when that fails; a QR code and every link end in the
    // checkout dialog. True when the order is paid (also when `context` went away while the dialog was
    // open: the payment happened all the same); false when it is not, was cancelled, failed, or `context`
    // went away before. Messages show only while `context` exists.
    static QCoro::Task<bool> run(QWidget *context, QString tradeNo, qint64 paymentMethodId,
                                 std::optional<CheckoutResult> checkout = std::nullopt);

    // ---- The steps the payment page shares ----

    // Follows a payment link for `orderNo`. A link that is not an absolute http or https URL with a host
    // opens nothing and says `openPaymentPageFailed`. Otherwise the desktop's browser gets it, or, when
    // that fails, the in-app payment page; then the checkout dialog confirms the payment, unless the
    // in-app page's "Payment completed" found the order paid already (`paymentSucceeded` at once).
    static QCoro::Task<> followPaymentLink(QWidget *context, QString orderNo, QString link,
                                           CheckoutCallbacks callbacks);
    // Shows the checkout dialog for `orderNo` (with the QR code of `qrCode` when `isQrCode`) over
    // `context`'s window and waits until it has closed.
    static QCoro::Task<> showCheckoutDialog(QWidget *context, QString orderNo, bool isQrCode,
                                            std::optional<QString> qrCode, CheckoutCallbacks callbacks);
};
