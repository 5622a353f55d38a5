#pragma once

#include "common/store/store.h"
#include "models/shop_pricing.h"
#include "pages/shop/checkout_runner.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <chrono>
#include <optional>

class CommonScaffold;
class HomeCardSpinner;
class IconButton;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ShopBusyButton;

// Pays one order: the order detail and the panel's payment methods, loaded together; the order summary,
// one tile per method with its handling fee, the pay button with the amount and the instructions. Pay
// submits the checkout and follows it (see PaymentCheckoutRunner); leaving an order that waits for
// payment asks whether to cancel it.
class PaymentPage : public QWidget
{
    Q_OBJECT

  public:
    PaymentPage(store::Store &store, PaymentPageArgs args, QWidget *parent = nullptr);

    const PaymentPageArgs &args() const { return m_args; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_error; }
    const std::optional<OrderDetail> &orderDetail() const { return m_detail; }
    const QList<PaymentMethod> &paymentMethods() const { return m_methods; }
    // The methods the page shows (offeredPaymentMethods).
    QList<PaymentMethod> offeredMethods() const;
    const std::optional<PaymentMethod> &selectedMethod() const { return m_selected; }
    void selectMethod(qint64 id);
    // The order number every request of the page uses.
    QString effectiveOrderNo() const;
    std::optional<qint64> finalPayAmount() const;
    // An order the page knows the number of is paid at the amount in its own detail: until that detail is
    // in, the page shows its loading view and nothing can be paid.
    bool awaitsOrderDetail() const;
    ShopBusyButton *payButton() const { return m_pay; }
    QWidget *summary() const { return m_summaryHolder; }
    QWidget *methodList() const { return m_methodsHolder; }

    bool isSubmitting() const { return m_submitting; }

    QCoro::Task<> loadInitialData();
    QCoro::Task<> retryInitialLoad();
    QCoro::Task<> refreshData();

    // The pay button's action.
    QCoro::Task<> submitPayment();
    // The order's status, or -1 when none could be had; messages only when not asked by the checkout
    // dialog.
    QCoro::Task<qint64> checkOrderStatus(QString orderNo, bool fromDialog = false);
    // Cancels the order (the checkout dialog's cancellation, and the one offered for an order made at another
    // amount): true when it was cancelled (the page then leaves).
    QCoro::Task<bool> cancelOrderFromDialog();
    // Every back request: true when the page may be left now.
    QCoro::Task<bool> handleBackPressed();

    // How long the page waits before it leaves after each outcome.
    static constexpr std::chrono::milliseconds directSuccessDelay{1000};
    static constexpr std::chrono::milliseconds paidStatusDelay{2000};
    static constexpr std::chrono::milliseconds cancelledDelay{300};
    static constexpr std::chrono::milliseconds successMessageDelay{500};

  private:
    CheckoutCallbacks checkoutCallbacks();
    void handleDirectPaymentSuccess();
    void onPaymentSuccess();
    void announcePayment();
    void returnToFirstRoute();
    void showStatusMessage(qint64 status);
    void navigateToHomeWithSuccess();
    QCoro::Task<bool> cancelOrderSilently();
    // Cancels the order and says how it went; busy while it runs.
    QCoro::Task<bool> cancelOrderShowingOutcome();
    void setSubmitting(bool submitting);
    // A checkout that cannot be finished here, for `reason`: paying another way means the panel's own site or
    // a new order; the message offers to cancel this one.
    void showNotCompletableInApp(const QString &reason);
    // The order read before its checkout asks another amount than Pay showed (none: one that cannot be
    // read). Nothing was paid; the message says what the order costs and offers to cancel it.
    void showOrderAtAnotherAmount(std::optional<qint64> read, std::optional<qint64> shown);
    // A request that makes or pays an order ended with its outcome unknown: `text` stays, with the way to the
    // orders.
    void showOrderOutcomeUnknown(const QString &text);
    // Whether the loaded detail is the one read for the order the page pays (not what was known before the
    // order existed, nor an earlier order's).
    bool holdsOwnDetail() const;
    QCoro::Task<> fetchOrderDetail(std::optional<QString> orderNo = std::nullopt);
    QCoro::Task<> fetchPaymentMethods();
    void render();
    void setRefreshing(bool refreshing);

    store::Store &m_store;
    PaymentPageArgs m_args;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<PaymentMethod> m_methods;
    std::optional<OrderDetail> m_detail;
    std::optional<PaymentMethod> m_selected;
    bool m_submitting = false;
    QString m_orderNo;
    // The order number the detail was read for; empty for the detail known before the order exists.
    QString m_detailOrderNo;
    bool m_refreshing = false;
    std::optional<std::chrono::milliseconds> m_lastRefreshAt;

    CommonScaffold *m_scaffold = nullptr;
    IconButton *m_refreshButton = nullptr;
    HomeCardSpinner *m_refreshSpinner = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_summaryHolder = nullptr;
    QWidget *m_methodsHolder = nullptr;
    ShopBusyButton *m_pay = nullptr;
};
