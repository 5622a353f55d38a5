#include "pages/shop/payment_page.h"

#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "manager/status_manager.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "widgets/icon_button.h"
#include "widgets/scaffold.h"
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

class PaymentMethodTile : public QWidget
{
  public:
    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

void clearPaymentLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Possibly the widget whose click led here: it goes once that event is over.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

PaymentPage::PaymentPage(store::Store &store, PaymentPageArgs args, QWidget *parent)
    : QWidget(parent), m_store(store), m_args(std::move(args)), m_orderNo(m_args.tradeNo)
{
    setObjectName(QStringLiteral("paymentPage"));
    const AppLocalizations &l10n = appLocalizations();
    const ColorScheme &colors = style::Theme::current().colors();

    m_body = new QStackedWidget;
    m_errorLabel = addShopLoadingAndErrorPages(m_body, QStringLiteral("payment"), this, [this] { retryInitialLoad(); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_summaryHolder = new QWidget;
    m_summaryHolder->setObjectName(QStringLiteral("paymentSummary"));
    paintShopFrame(m_summaryHolder, colors.primaryContainer, QColor(), 0, 14);
    auto *summaryLayout = new QVBoxLayout(m_summaryHolder);
    summaryLayout->setContentsMargins(16, 12, 16, 12);
    column->addWidget(m_summaryHolder);
    column->addWidget(shopLabel(l10n.selectPaymentMethod(), style::TextRole::titleMedium, colors.onSurface, 700));
    m_methodsHolder = new QWidget;
    m_methodsHolder->setObjectName(QStringLiteral("paymentMethods"));
    auto *methodsLayout = new QVBoxLayout(m_methodsHolder);
    methodsLayout->setContentsMargins(0, 0, 0, 0);
    methodsLayout->setSpacing(8);
    column->addWidget(m_methodsHolder);
    m_pay = new ShopBusyButton(l10n.immediatelyPay());
    m_pay->setObjectName(QStringLiteral("paymentPay"));
    m_pay->setFixedHeight(style::shop::payButtonHeight);
    m_pay->setFilled(colors.primary, colors.onPrimary, 12);
    connect(m_pay, &QPushButton::clicked, this, [this] {
        if (m_selected)
            Q_EMIT payRequested(*m_selected, finalPayAmount());
    });
    column->addWidget(m_pay);

    auto *instructions = new QWidget;
    instructions->setObjectName(QStringLiteral("paymentInstructions"));
    paintShopFrame(instructions,
                   QColor::fromRgba(style::Theme::current().isDark() ? style::shop::instructionsDark
                                                                     : style::shop::instructionsLight),
                   QColor(), 0, 12);
    auto *lines = new QVBoxLayout(instructions);
    lines->setContentsMargins(14, 12, 14, 12);
    lines->addWidget(shopLabel(QStringLiteral("ⓘ  ") + l10n.paymentInstructions(), style::TextRole::titleSmall,
                               colors.onSurface, 700));
    for (const QString &line : {l10n.paymentInstructions1(), l10n.paymentInstructions2(), l10n.paymentInstructions3()})
        lines->addWidget(shopLabel(line, style::TextRole::bodySmall, colors.onSurfaceVariant, -1, true));
    column->addWidget(instructions);
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    m_body->addWidget(scroll);

    const ShopRefreshAction refreshAction = makeShopRefreshAction(QStringLiteral("payment"), this, [this] { refreshData(); });
    m_refreshButton = refreshAction.button;
    m_refreshSpinner = refreshAction.spinner;
    QWidget *action = refreshAction.widget;

    ScaffoldOptions frame;
    frame.body = m_body;
    frame.title = l10n.orderPayment();
    frame.actions = {action};
    m_scaffold = new CommonScaffold(std::move(frame), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    render();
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

qint64 PaymentPage::finalPayAmount() const
{
    return ::finalPayAmount(m_args, m_detail, m_selected);
}

void PaymentPage::selectMethod(qint64 id)
{
    for (const PaymentMethod &method : std::as_const(m_methods)) {
        if (method.id == id) {
            m_selected = method;
            break;
        }
    }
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
            render();
        }
        co_return;
    }
    QPointer<PaymentPage> self(this);
    try {
        auto fetching = shopServices().fetchOrderDetail(number);
        OrderDetail detail = co_await std::move(fetching);
        if (!self)
            co_return;
        m_detail = std::move(detail);
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception());
        if (!self)
            co_return;
        m_error = shopFailureText(appLocalizations().failedGetOrderInfo(), text);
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
    co_await std::move(detail);
    co_await std::move(methods);
    if (!self)
        co_return;
    setRefreshing(false);
    m_lastRefreshAt = appClock().now();
    if (!m_error)
        showNotifier(appLocalizations().refreshSuccess());
    else
        showNotifier(appLocalizations().refreshFailed(*m_error));
}

void PaymentPage::render()
{
    const ColorScheme &colors = style::Theme::current().colors();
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
    m_body->setCurrentIndex(2);

    auto *summary = static_cast<QVBoxLayout *>(m_summaryHolder->layout());
    clearPaymentLayout(summary);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    addShopSummaryRows(rowsLayout,
                       paymentOrderSummary(m_args, effectiveOrderNo(), m_detail, m_selected, shopServices().isPpanel()),
                       colors.primaryContainer, colors.onPrimaryContainer);
    summary->addWidget(rows);

    auto *methods = static_cast<QVBoxLayout *>(m_methodsHolder->layout());
    clearPaymentLayout(methods);
    if (m_methods.isEmpty()) {
        auto *hint = new QWidget;
        hint->setObjectName(QStringLiteral("paymentNoMethod"));
        paintShopFrame(hint, colors.errorContainer, QColor(), 0, 10);
        auto *row = new QHBoxLayout(hint);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(shopLabel(QStringLiteral("ⓘ  ") + l10n.noPaymentMethod(), style::TextRole::bodyMedium,
                                 colors.error));
        methods->addWidget(hint);
    }
    const QString base = shopServices().panelBaseUrl ? shopServices().panelBaseUrl() : QString();
    for (const PaymentMethod &method : std::as_const(m_methods)) {
        const bool selected = m_selected && m_selected->id == method.id;
        auto *tile = new PaymentMethodTile;
        tile->setObjectName(QStringLiteral("paymentMethod_%1").arg(method.id));
        tile->setCursor(Qt::PointingHandCursor);
        paintShopFrame(tile, selected ? style::withOpacity(colors.primaryContainer, 0.5) : QColor(Qt::transparent),
                       selected ? colors.primary : style::withOpacity(colors.outline, 0.35), selected ? 2 : 1, 12);
        const qint64 id = method.id;
        tile->onClick = [this, id] { selectMethod(id); };
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new PaymentMethodIcon(method, style::shop::methodIconEdge, base));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shopLabel(method.name, style::TextRole::bodyLarge, colors.onSurface, 700));
        if (paymentMethodHasHandlingFee(method)) {
            QLabel *fee = shopLabel(formatPaymentHandlingFeeLabel(method, formatShopCents), style::TextRole::bodySmall,
                                    colors.onSurfaceVariant);
            fee->setObjectName(QStringLiteral("paymentFee"));
            texts->addWidget(fee);
        }
        row->addLayout(texts, 1);
        if (selected)
            row->addWidget(shopLabel(QStringLiteral("✔"), style::TextRole::titleMedium, colors.primary, 700));
        methods->addWidget(tile);
    }

    if (m_methods.isEmpty())
        m_pay->setLabel(l10n.noPaymentMethod());
    else
        m_pay->setLabel(l10n.immediatelyPay() + u' ' + formatShopCents(finalPayAmount()));
    m_pay->setReady(m_selected.has_value() && !m_methods.isEmpty());
    m_pay->setBusy(m_submitting);
}
