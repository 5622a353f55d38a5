#include "pages/shop/payment_page.h"

#include "common/clock.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "models/order.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/order_services.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/panel_refresh_signal.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "widgets/base_navigator.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/pop_scope.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace std::chrono_literals;

// While the account holds back new orders, reads its orders (which ends the hold): the failure's text, none
// when they were read or there was nothing to read.
QCoro::Task<std::optional<QString>> readOrdersWhileHeld()
{
    if (!UnsettledOrderHold::account().isHeld() || !orderServices().fetchOrders)
        co_return std::nullopt;
    try {
        auto fetching = readAccountOrders();
        co_await std::move(fetching);
    } catch (...) {
        co_return shopFailureText(appLocalizations().failedGetOrderInfo(),
                                  shopFailureMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace

PaymentPage::PaymentPage(store::Store &store, PaymentPageArgs args, QWidget *parent)
    : QWidget(parent), m_store(store), m_args(std::move(args)), m_orderNo(m_args.tradeNo)
{
    setObjectName(QStringLiteral("paymentPage"));
    const AppLocalizations &l10n = appLocalizations();

    m_body = new QStackedWidget;
    m_errorLabel =
        addShopLoadingAndErrorPages(m_body, QStringLiteral("payment"), this, [this] { retryInitialLoad(); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_summaryHolder = new QWidget;
    m_summaryHolder->setObjectName(QStringLiteral("paymentSummary"));
    paintShopFrame(m_summaryHolder, &ColorScheme::primaryContainer, {}, 0, 14);
    auto *summaryLayout = new QVBoxLayout(m_summaryHolder);
    summaryLayout->setContentsMargins(16, 12, 16, 12);
    column->addWidget(m_summaryHolder);
    QLabel *methodsTitle = shopLabel(QString(), style::TextRole::titleMedium, &ColorScheme::onSurface, 700);
    setTranslatedText(methodsTitle, &MessageAccessors::selectPaymentMethod);
    column->addWidget(methodsTitle);
    m_methodsHolder = paymentMethodColumn(QStringLiteral("payment"));
    column->addWidget(m_methodsHolder);
    m_pay = new ShopBusyButton(l10n.immediatelyPay());
    m_pay->setObjectName(QStringLiteral("paymentPay"));
    m_pay->setFixedHeight(style::shop::payButtonHeight);
    m_pay->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, 12);
    connect(m_pay, &QPushButton::clicked, this, [this] { submitPayment(); });
    column->addWidget(m_pay);
    connect(&UnsettledOrderHold::account(), &UnsettledOrderHold::changed, this, [this] { render(); });
    // Opened while the account's new orders wait, it says why Pay does (once it shows in its navigator).
    QMetaObject::invokeMethod(this, [this] { sayWhyNewOrdersWait(this); }, Qt::QueuedConnection);

    auto *instructions = new QWidget;
    instructions->setObjectName(QStringLiteral("paymentInstructions"));
    paintShopFrame(
        instructions,
        [] {
            return QColor::fromRgba(style::Theme::current().isDark() ? style::shop::instructionsDark
                                                                     : style::shop::instructionsLight);
        },
        {}, 0, 12);
    auto *lines = new QVBoxLayout(instructions);
    lines->setContentsMargins(14, 12, 14, 12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new IconView(Icons::info_outline, 18, &ColorScheme::onSurface), 0, Qt::AlignVCenter);
    QLabel *instructionsTitle =
        shopLabel(QString(), style::TextRole::titleSmall, &ColorScheme::onSurface, 700);
    setTranslatedText(instructionsTitle, &MessageAccessors::paymentInstructions);
    heading->addWidget(instructionsTitle, 1);
    lines->addLayout(heading);
    for (const auto text : {&MessageAccessors::paymentInstructions1, &MessageAccessors::paymentInstructions2,
                            &MessageAccessors::paymentInstructions3}) {
        QLabel *line =
            shopLabel(QString(), style::TextRole::bodySmall, &ColorScheme::onSurfaceVariant, -1, true);
        setTranslatedText(line, text);
        lines->addWidget(line);
    }
    column->addWidget(instructions);
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    m_body->addWidget(scroll);

    const ShopRefreshAction refreshAction =
        makeShopRefreshAction(QStringLiteral("payment"), this, [this] { refreshData(); });
    m_refreshButton = refreshAction.button;
    m_refreshSpinner = refreshAction.spinner;
    QWidget *action = refreshAction.widget;

    ScaffoldOptions frame;
    frame.body = m_body;
    frame.title = l10n.orderPayment();
    frame.actions = {action};
    m_scaffold = new CommonScaffold(std::move(frame), this);
    offerScaffoldBack(m_scaffold);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    render();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        m_scaffold->setTitle(appLocalizations().orderPayment());
        render();
    });
    new CommonPopScope(this, [this] { return handleBackPressed(); });
    loadInitialData();
}

QString PaymentPage::effectiveOrderNo() const
{
    if (!m_orderNo.isEmpty())
        return m_orderNo;
    if (m_detail && !m_detail->tradeNo.isEmpty())
        return m_detail->tradeNo;
    return m_args.tradeNo;
}

std::optional<qint64> PaymentPage::finalPayAmount() const
{
    return ::finalPayAmount(m_args, m_detail, m_selected, shopServices().isPpanel());
}

bool PaymentPage::holdsOwnDetail() const
{
    return m_detail && m_detailOrderNo == effectiveOrderNo();
}

bool PaymentPage::awaitsOrderDetail() const
{
    return !m_error && !effectiveOrderNo().isEmpty() && !holdsOwnDetail();
}

QList<PaymentMethod> PaymentPage::offeredMethods() const
{
    return offeredPaymentMethods(m_methods, m_args, m_detail, shopServices().isPpanel());
}

void PaymentPage::selectMethod(qint64 id)
{
    if (const std::optional<PaymentMethod> method = findPaymentMethod(offeredMethods(), id);
        method && !paymentMethodRefusedFor(*method, m_args, m_detail, shopServices().isPpanel()))
        m_selected = method;
    if (!m_detail)
        fetchOrderDetail();
    render();
}

QCoro::Task<> PaymentPage::loadInitialData()
{
    auto detail = fetchOrderDetail();
    auto methods = fetchPaymentMethods();
    co_await std::move(detail);
    co_await std::move(methods);
}

QCoro::Task<> PaymentPage::retryInitialLoad()
{
    m_loading = true;
    m_error.reset();
    render();
    auto loading = loadInitialData();
    co_await std::move(loading);
}

QCoro::Task<> PaymentPage::fetchOrderDetail(std::optional<QString> orderNo)
{
    const QString number = orderNo.value_or(effectiveOrderNo());
    if (number.isEmpty()) {
        // A PPanel order is created when it is paid; until then the page shows what the opener priced.
        if (shopServices().isPpanel()) {
            m_detail = pendingPpanelOrderDetail(m_args, QDateTime::currentMSecsSinceEpoch());
            m_detailOrderNo.clear();
            render();
        }
        co_return;
    }
    QPointer<PaymentPage> self(this);
    std::optional<QString> failure;
    try {
        auto fetching = shopServices().fetchOrderDetail(number);
        OrderDetail detail = co_await std::move(fetching);
        if (!self)
            co_return;
        // A reply about another order tells nothing of this one's amount.
        if (!detail.tradeNo.isEmpty() && detail.tradeNo != number) {
            failure = appLocalizations().getOrderDetailFailedServerError();
        } else {
            m_detail = std::move(detail);
            m_detailOrderNo = number;
        }
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception());
        if (!self)
            co_return;
        failure = text;
    }
    if (failure) {
        // What was read before may no longer hold: the order's amount is read again before Pay is ready.
        m_detailOrderNo.clear();
        m_error = shopFailureText(appLocalizations().failedGetOrderInfo(), *failure);
    }
    render();
}

QCoro::Task<> PaymentPage::fetchPaymentMethods()
{
    QPointer<PaymentPage> self(this);
    try {
        auto fetching = shopServices().fetchPaymentMethods();
        QList<PaymentMethod> methods = co_await std::move(fetching);
        if (!self)
            co_return;
        m_loading = false;
        if (methods.isEmpty())
            showNotifier(appLocalizations().noPaymentMethod());
        else
            m_methods = std::move(methods);
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception());
        if (!self)
            co_return;
        m_error = shopFailureText(appLocalizations().failedGetPaymentMethod(), text);
        m_loading = false;
    }
    render();
}

void PaymentPage::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_refreshButton->setVisible(!refreshing);
    m_refreshSpinner->setVisible(refreshing);
}

QCoro::Task<> PaymentPage::refreshData()
{
    if (m_refreshing || m_submitting)
        co_return;
    const std::chrono::milliseconds now = appClock().now();
    if (m_lastRefreshAt && now - *m_lastRefreshAt < style::shop::refreshSpacing) {
        showNotifier(appLocalizations().pleaseWaitSeconds(refreshWaitSeconds(now - *m_lastRefreshAt)));
        co_return;
    }
    QPointer<PaymentPage> self(this);
    setRefreshing(true);
    m_error.reset();
    render();
    auto detail = fetchOrderDetail();
    auto methods = fetchPaymentMethods();
    // While a new order is held back, the refresh reads the orders too: they tell what became of the one
    // whose outcome is unknown.
    auto orders = readOrdersWhileHeld();
    co_await std::move(detail);
    co_await std::move(methods);
    const std::optional<QString> ordersFailure = co_await std::move(orders);
    if (!self)
        co_return;
    setRefreshing(false);
    m_lastRefreshAt = appClock().now();
    if (m_error)
        showErrorNotifier(appLocalizations().refreshFailed(*m_error));
    else if (ordersFailure)
        showErrorNotifier(appLocalizations().refreshFailed(*ordersFailure));
    else
        showSuccessNotifier(appLocalizations().refreshSuccess());
}

void PaymentPage::render()
{
    const AppLocalizations &l10n = appLocalizations();
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (m_error) {
        m_errorLabel->setText(*m_error);
        m_body->setCurrentIndex(1);
        return;
    }
    if (awaitsOrderDetail()) {
        m_body->setCurrentIndex(0);
        return;
    }
    m_body->setCurrentIndex(2);
    // A PPanel order the panel has made is paid with its own method: that one is the choice.
    const bool ppanel = shopServices().isPpanel();
    if (std::optional<PaymentMethod> own = ppanelOrderMethod(m_methods, m_args, m_detail, ppanel))
        m_selected = std::move(own);
    // The order's amount can change under a chosen method (a refresh, the created order): a method
    // that can no longer be priced is let go rather than paid with a wrong total.
    if (m_selected && paymentMethodRefusedFor(*m_selected, m_args, m_detail, ppanel))
        m_selected.reset();

    auto *summary = static_cast<QVBoxLayout *>(m_summaryHolder->layout());
    clearShopLayout(summary);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    addShopSummaryRows(
        rowsLayout,
        paymentOrderSummary(m_args, effectiveOrderNo(), m_detail, m_selected, ppanel),
        &ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer);
    summary->addWidget(rows);

    const PaymentMethodTilesLook look{.namePrefix = QStringLiteral("payment"),
                                      .iconEdge = style::shop::methodIconEdge,
                                      .formatCents = formatShopCents,
                                      .amountCents = handlingFeeBase(m_args, m_detail, ppanel),
                                      .feeInAmount = isExistingPpanelOrder(m_args, m_detail, ppanel)};
    const QList<PaymentMethod> offered = offeredMethods();
    fillPaymentMethodTiles(m_methodsHolder, offered, m_selected, look, [this](qint64 id) { selectMethod(id); });

    // An order whose amount cannot be read is never paid here: Pay says why and stays disabled.
    const bool unreadable = orderAmountUnreadable(m_detail);
    if (offered.isEmpty())
        m_pay->setLabel(l10n.noPaymentMethod());
    else if (unreadable)
        m_pay->setLabel(l10n.orderAmountUnreadable());
    else if (const std::optional<qint64> amount = finalPayAmount())
        m_pay->setLabel(l10n.immediatelyPay() + u' ' + formatShopCents(*amount));
    else
        m_pay->setLabel(l10n.immediatelyPay());
    m_pay->setReady(m_selected.has_value() && !offered.isEmpty() && !unreadable &&
                    !UnsettledOrderHold::account().isHeld());
    m_pay->setBusy(m_submitting);
}

// ---- Paying ----

void PaymentPage::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_pay->setBusy(submitting);
}

QCoro::Task<> PaymentPage::submitPayment()
{
    // Only an amount read from the order itself is paid: not while it loads, nor after its load failed.
    if (m_submitting || m_loading || m_error || awaitsOrderDetail())
        co_return;
    const AppLocalizations &l10n = appLocalizations();
    if (sayWhyNewOrdersWait(this))
        co_return;
    if (!m_selected) {
        showCheckoutMessage(l10n.selectPaymentMethod());
        co_return;
    }
    if (orderAmountUnreadable(m_detail)) {
        showCheckoutMessage(l10n.orderAmountUnreadable());
        co_return;
    }
    QPointer<PaymentPage> self(this);
    // Type 3 is a change of plan on the legacy panel only; on PPanel it is the traffic reset.
    if (m_detail && m_detail->type == 3 && !shopServices().isPpanel()) {
        const bool deducted = m_detail->surplusAmount.value_or(0) >= 1;
        auto asking =
            askShopWarning(this, l10n.changePlanConfirmTitle(),
                           deducted ? l10n.changePlanConfirm() : l10n.changePlanConfirmDesc(), l10n.cancel(),
                           l10n.confirmChangePlan(), QSize(380, 480), QStringLiteral("changePlanQuestion"));
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self || answer != true)
            co_return;
    }
    const PaymentMethod method = *m_selected;
    // What Pay showed: the order is paid only at that amount.
    const std::optional<qint64> shown = finalPayAmount();
    setSubmitting(true);
    const UnsettledOrderHold::Ticket signIn = UnsettledOrderHold::ticketNow();
    std::exception_ptr failure;
    try {
        // Once this page has created the order, paying again pays that order rather than a new one.
        QString orderNo = effectiveOrderNo();
        if (orderNo.isEmpty() && shopServices().isPpanel()) {
            auto creating = m_args.renewsHeldPlan
                                ? checkoutServices().createPpanelRenewalOrderWithPayment(
                                      m_args.couponCode, method.id, m_args.period, m_args.ppanelQuantity)
                                : checkoutServices().createPpanelPlanOrderWithPayment(
                                      m_args.couponCode, method.id, m_args.period, m_args.planId,
                                      m_args.ppanelQuantity);
            orderNo = co_await std::move(creating);
            if (!self)
                co_return;
            m_orderNo = orderNo;
        }
        if (!orderNo.isEmpty()) {
            // The order is read right before its checkout, on every press: the panel may have made it at
            // another amount, or changed it since it was shown.
            auto reading = fetchOrderDetail(orderNo);
            co_await std::move(reading);
            if (!self)
                co_return;
            // An order no longer waiting (paid from elsewhere meanwhile, or closed) is not checked out again:
            // the page says what became of it, as the status check does.
            if (holdsOwnDetail() && m_detail->status != OrderStatus::waitingPayment) {
                setSubmitting(false);
                render();
                showStatusMessage(m_detail->status);
                co_return;
            }
            // An order whose amount differs from what Pay showed, or is not known (its detail failed), is not
            // paid on this press: the page now shows the order's own amount (or the failure and Retry), a
            // second Pay pays that, and the message offers to cancel the order instead.
            const std::optional<qint64> read = finalPayAmount();
            if (!holdsOwnDetail() || !read || read != shown) {
                setSubmitting(false);
                render();
                if (!m_error)
                    showOrderAtAnotherAmount(read, shown);
                co_return;
            }
            // A gateway asked for 0 refuses it, in the program as on the panel's own site: only a new order
            // (after this one is cancelled) can be paid.
            if (ppanelOrderOfNothingUnpayable(m_methods, m_args, m_detail, shopServices().isPpanel())) {
                setSubmitting(false);
                showNotCompletableInApp(l10n.orderOfNothingCannotBePaid());
                co_return;
            }
        }
        auto paying = checkoutServices().submitPayment(orderNo, method.id);
        const CheckoutResult checkout = co_await std::move(paying);
        if (!self)
            co_return;
        setSubmitting(false);
        if (checkout.isPaid()) {
            handleDirectPaymentSuccess();
            co_return;
        }
        if (checkout.isQrCode()) {
            std::optional<QString> code;
            if (!checkout.data.isEmpty())
                code = checkout.data;
            auto shownDialog =
                PaymentCheckoutRunner::showCheckoutDialog(this, orderNo, true, code, checkoutCallbacks());
            co_await std::move(shownDialog);
        } else {
            auto following =
                PaymentCheckoutRunner::followPaymentLink(this, orderNo, checkout.data, checkoutCallbacks());
            co_await std::move(following);
        }
        co_return;
    } catch (const CheckoutNotCompletableInApp &) {
        if (!self)
            co_return;
        setSubmitting(false);
        showNotCompletableInApp(l10n.paymentMethodNotSupportedForOrder());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = shopFailureText(l10n.paymentFailed(), failure);
    // The order may have been made or paid: no new one goes before the orders have been looked at, also
    // once this page has gone.
    if (isOutcomeUnknown(failure))
        UnsettledOrderHold::account().hold(text, signIn);
    if (!self)
        co_return;
    setSubmitting(false);
    if (isOutcomeUnknown(failure)) {
        showOrderOutcomeUnknown(text);
        co_return;
    }
    showCheckoutMessage(text);
}

void PaymentPage::showOrderOutcomeUnknown(const QString &text)
{
    showNotifier(text, ordersMessageAction(this), StatusManager::untilDismissed, MessageTone::error);
}

void PaymentPage::showOrderAtAnotherAmount(std::optional<qint64> read, std::optional<qint64> shown)
{
    const AppLocalizations &l10n = appLocalizations();
    const QString text = read ? l10n.orderAmountChanged(formatShopCents(*read), formatShopPrice(shown))
                              : l10n.orderAmountUnreadable();
    QPointer<PaymentPage> self(this);
    MessageAction cancel{l10n.cancel(), [self] {
                             if (self && !self->m_submitting)
                                 self->cancelOrderFromDialog();
                         }};
    showNotifier(text, std::move(cancel), StatusManager::untilDismissed);
}

void PaymentPage::showNotCompletableInApp(const QString &reason)
{
    const AppLocalizations &l10n = appLocalizations();
    // The order keeps its method, so "choose another one" would lead back here. Back on a waiting order
    // asks whether to cancel it: the message offers that road (beside the panel's website, where there is
    // one).
    QPointer<PaymentPage> self(this);
    MessageAction cancel{l10n.cancel(), [self] {
                             BaseNavigator *navigator = self ? BaseNavigator::of(self) : nullptr;
                             if (navigator && navigator->topPage() == self)
                                 navigator->back();
                         }};
    showNotifier(shopFailureText(l10n.paymentFailed(), reason), std::move(cancel),
                 StatusManager::untilDismissed);
}

namespace {

// A paid order is news for the whole program, whether or not the payment page is still there: panel
// data, the count of waiting orders and the dashboard.
void announcePaidOrder(store::Store &store)
{
    store.notifier(panelRefreshSignalProvider).notifyPaymentSuccess();
    pendingOrderCountChanged();
    store.notifier(navigationActionProvider).toPage(PageLabel::dashboard);
}

} // namespace

CheckoutCallbacks PaymentPage::checkoutCallbacks()
{
    QPointer<PaymentPage> self(this);
    store::Store *store = &m_store;
    CheckoutCallbacks callbacks;
    callbacks.checkStatus = [self](QString orderNo) -> QCoro::Task<qint64> {
        if (!self) {
            // The dialog outlived the page: the panel still knows the order.
            auto checking = checkoutServices().checkOrderStatus(std::move(orderNo));
            co_return co_await std::move(checking);
        }
        auto checking = self->checkOrderStatus(std::move(orderNo), true);
        co_return co_await std::move(checking);
    };
    callbacks.paymentSucceeded = [self, store] {
        if (self) {
            self->onPaymentSuccess();
            return;
        }
        announcePaidOrder(*store);
    };
    callbacks.cancelOrder = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        auto cancelling = self->cancelOrderFromDialog();
        co_return co_await std::move(cancelling);
    };
    return callbacks;
}

namespace {

// The green word of a finished purchase, shown by the window after the payment page has gone.
void showPurchaseSuccess(const QString &text)
{
    appClock().singleShot(PaymentPage::successMessageDelay,
                          [text] { showCheckoutMessage(text, MessageTone::success); });
}

} // namespace

void PaymentPage::announcePayment()
{
    announcePaidOrder(m_store);
}

void PaymentPage::returnToFirstRoute()
{
    QPointer<BaseNavigator> navigator = BaseNavigator::of(this);
    while (navigator && navigator->depth() > 0)
        navigator->pop();
}

void PaymentPage::handleDirectPaymentSuccess()
{
    showCheckoutMessage(appLocalizations().paymentSuccess());
    announcePayment();
    // Only while the page is still shown: a page left in the meantime has nothing more to say.
    appClock().singleShot(directSuccessDelay, this, [this] {
        const QString text = appLocalizations().buySuccess();
        returnToFirstRoute();
        showPurchaseSuccess(text);
    });
}

void PaymentPage::onPaymentSuccess()
{
    announcePayment();
    returnToFirstRoute();
    showPurchaseSuccess(appLocalizations().buySuccess());
}

// ---- Order status, cancelling and leaving ----

QCoro::Task<qint64> PaymentPage::checkOrderStatus(QString orderNo, bool fromDialog)
{
    if (m_submitting)
        co_return -1;
    const AppLocalizations &l10n = appLocalizations();
    QString number = orderNo.trimmed().isEmpty() ? effectiveOrderNo() : orderNo;
    if (number.isEmpty()) {
        if (!fromDialog)
            showCheckoutMessage(l10n.checkOrderStatusFailed());
        co_return -1;
    }
    QPointer<PaymentPage> self(this);
    std::exception_ptr failure;
    try {
        auto checking = checkoutServices().checkOrderStatus(number);
        const qint64 status = co_await std::move(checking);
        if (!self)
            co_return -1;
        if (!fromDialog) {
            auto reloading = fetchOrderDetail();
            co_await std::move(reloading);
            if (!self)
                co_return status;
            showStatusMessage(status);
        }
        co_return status;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!fromDialog && self)
        showCheckoutMessage(shopFailureText(l10n.checkOrderStatusFailed(), shopFailureMessage(failure)));
    co_return -1;
}

void PaymentPage::showStatusMessage(qint64 status)
{
    const AppLocalizations &l10n = appLocalizations();
    const QString text = [&] {
        switch (status) {
        case OrderStatus::waitingPayment:
            return l10n.orderPaidWaiting();
        case OrderStatus::openingService:
            return l10n.orderPaidSuccess();
        case OrderStatus::canceled:
            return l10n.orderCanceled();
        case OrderStatus::completed:
            return l10n.orderCompleted();
        case OrderStatus::deduction:
            return l10n.orderDeduction();
        default:
            return l10n.orderStatusUpdated();
        }
    }();
    showCheckoutMessage(text);
    if (OrderStatus::isPaid(status))
        navigateToHomeWithSuccess();
}

void PaymentPage::navigateToHomeWithSuccess()
{
    announcePayment();
    appClock().singleShot(paidStatusDelay, this, [this] {
        returnToFirstRoute();
        showPurchaseSuccess(appLocalizations().buySuccessDesc());
    });
}

QCoro::Task<bool> PaymentPage::cancelOrderFromDialog()
{
    QPointer<PaymentPage> self(this);
    auto cancelling = cancelOrderShowingOutcome();
    const bool cancelled = co_await std::move(cancelling);
    if (!self || !cancelled)
        co_return false;
    appClock().singleShot(cancelledDelay, this, [this] {
        if (BaseNavigator *navigator = BaseNavigator::of(this); navigator && navigator->topPage() == this)
            navigator->pop(QVariant(false));
    });
    co_return true;
}

QCoro::Task<bool> PaymentPage::handleBackPressed()
{
    // Only the order view guards its leaving: loading and failure views go at once.
    if (m_loading || m_error)
        co_return true;
    if (m_submitting)
        co_return false;
    if (!m_detail || m_detail->status != OrderStatus::waitingPayment)
        co_return true;
    // No order was ever created: there is nothing to cancel.
    const QString orderNo = effectiveOrderNo();
    if (orderNo.isEmpty())
        co_return true;
    QPointer<PaymentPage> self(this);
    // What the page read may be old: a checkout whose answer was lost, or a payment made elsewhere, may have
    // paid the order since. Busy while it is read: a second back press asks nothing more.
    setSubmitting(true);
    auto reading = readOrderStatus(checkoutCloseSteps(), orderNo);
    const std::optional<qint64> status = co_await std::move(reading);
    if (!self)
        co_return false;
    setSubmitting(false);
    if (status && *status != OrderStatus::waitingPayment) {
        // A paid order leaves for the home page by itself, as its status check does.
        showStatusMessage(*status);
        co_return !OrderStatus::isPaid(*status);
    }
    auto asking = askCancelOrder(this);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return false;
    auto cancelling = cancelOrderSilently();
    co_return co_await std::move(cancelling);
}

QCoro::Task<bool> PaymentPage::cancelOrderSilently()
{
    if (m_submitting)
        co_return false;
    auto cancelling = cancelOrderShowingOutcome();
    co_return co_await std::move(cancelling);
}

QCoro::Task<bool> PaymentPage::cancelOrderShowingOutcome()
{
    const AppLocalizations &l10n = appLocalizations();
    QPointer<PaymentPage> self(this);
    // Busy while it runs: a second back press must not send a second cancel.
    setSubmitting(true);
    std::exception_ptr failure;
    try {
        // Every road here has just read the order waiting: the question, the checkout dialog, the order
        // found at another amount.
        auto cancelling = closeWaitingOrder(checkoutCloseSteps(), effectiveOrderNo(), false);
        const OrderCloseOutcome outcome = co_await std::move(cancelling);
        if (outcome.closed())
            pendingOrderCountChanged();
        if (!self)
            co_return false;
        setSubmitting(false);
        showCheckoutMessage(orderCloseMessage(outcome, l10n.orderCanceled()));
        // Paid after all: the purchase is done, and the page goes home as it does for a paid order.
        if (outcome.paid())
            navigateToHomeWithSuccess();
        co_return outcome.closed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    setSubmitting(false);
    showCheckoutMessage(shopFailureText(l10n.cancelOrderFailed(), failure));
    co_return false;
}
