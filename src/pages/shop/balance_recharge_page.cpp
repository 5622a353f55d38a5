/*
 * Runs a balance top-up: the typed amount is parsed into whole cents, a payment method is picked,
 * and submit() makes the order and takes it through checkout. load() fills the methods and the
 * balance; render() then shows the loading, error or form page by m_loading and m_error, and
 * renderMethods() and renderSubmitBar() redraw the parts that hang on the amount and the
 * selection. load() and submit() are coroutines that can outlast the page, so after a wait they
 * test a QPointer before touching a member. A selected method is dropped once the amount makes it
 * refused.
 */
#include "pages/shop/balance_recharge_page.h"

#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/shop_pricing.h"
#include "pages/shop/order_services.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/panel_refresh_signal.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "widgets/icon.h"
#include "widgets/line_edit.h"
#include "widgets/list_section.h"
#include "widgets/outlined_text_field.h"
#include "widgets/scaffold.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

namespace tokens = style::orders;

// The balance card: a diagonal primary gradient with two pale circles in its corners.
class BalanceCard : public QWidget
{
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &colors = style::Theme::current().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), tokens::rechargeCardRadius, tokens::rechargeCardRadius);
        // The circles reach past the card's edges; the clip cuts them along its rounded corners.
        painter.setClipPath(shape);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        const QColor blended = QColor::fromRgbF((colors.primary.redF() * 2 + colors.tertiary.redF()) / 3,
                                                (colors.primary.greenF() * 2 + colors.tertiary.greenF()) / 3,
                                                (colors.primary.blueF() * 2 + colors.tertiary.blueF()) / 3);
        gradient.setColorAt(0, blended);
        gradient.setColorAt(1, style::withOpacity(colors.primary, 0.8));
        painter.fillPath(shape, gradient);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, int(255 * 0.14)));
        // Stands 24 past the right and top edges: on a card 360 wide it runs from 296 to 384.
        painter.drawEllipse(QRectF(width() - 88 + 24, -24, 88, 88));
        painter.setBrush(QColor(255, 255, 255, int(255 * 0.10)));
        painter.drawEllipse(QRectF(-36, height() - 110 + 40, 110, 110));
    }
};

// A wallet mark in a translucent white circle.
class WalletBadge : public QWidget
{
  public:
    WalletBadge() { setFixedSize(42, 42); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 56));
        painter.drawEllipse(rect());
        paintIcon(painter, Icons::account_balance_wallet, QRectF(rect()).adjusted(10, 10, -10, -10),
                  Qt::white);
    }
};

// A section title: an 18 px primary icon, an 8 px gap and bold text.
QWidget *sectionLabel(IconName mark, QString (MessageAccessors::*text)() const)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new IconView(mark, 18, &ColorScheme::primary));
    QLabel *label = shopLabel(QString(), style::TextRole::titleSmall, &ColorScheme::onSurface, 700);
    setTranslatedText(label, text);
    layout->addWidget(label, 1);
    return row;
}

// Shared by the filter and the parser. The largest amount that can be typed, 999999999.99, is
// 99999999999 cents: too much for 32 bits but far inside qint64.
constexpr int maxWholeDigits = 9;

void showRechargeMessage(const QString &text)
{
    if (orderServices().notify)
        orderServices().notify(text, StatusManager::messageDuration, MessageTone::plain);
}

} // namespace

// Keeps the longest start of the text that reads as an amount and drops the rest: "12a3" becomes
// "12", "12.345" becomes "12.34" and a tenth whole digit is cut. Text with no such start gives "".
// Filtering a kept text again changes nothing, which the textChanged handler relies on.
QString filterRechargeAmountInput(const QString &text)
{
    static const QRegularExpression kept(QStringLiteral("^[0-9]{0,%1}(?:\\.[0-9]{0,2})?").arg(maxWholeDigits));
    return kept.match(text).captured(0);
}

// Turns decimal text into cents, or nullopt when it is no amount: signs, commas, letters, more
// than nine whole digits and zero are refused. A missing side counts as zero, so ".5" is 50 and
// "5." is 500.
std::optional<qint64> parseRechargeAmountCents(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^([0-9]*)(?:\\.([0-9]*))?$"));
    const QRegularExpressionMatch match = decimal.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString whole = match.captured(1);
    const QString fraction = match.captured(2);
    // The pattern also matches "" and ".", which hold no digit.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Leading zeros go before the length test, so "0000000012" passes as 12. "0" leaves an empty
    // string, which converts to 0.
    QString significant = whole;
    while (significant.startsWith(u'0'))
        significant.remove(0, 1);
    if (significant.size() > maxWholeDigits)
        return std::nullopt;
    // Exact decimal arithmetic: 0.29 is 29 cents, not 28.
    qint64 cents = significant.toLongLong() * 100;
    // Padded to two digits, so "5" counts as 50 cents and a missing fraction as 0.
    cents += fraction.left(2).leftJustified(2, u'0').toLongLong();
    // Rounds half up on the third digit: "1.005" gives 101 and "1.004" gives 100.
    if (fraction.size() > 2 && fraction.at(2) >= u'5')
        ++cents;
    if (cents <= 0)
        return std::nullopt;
    return cents;
}

BalanceRechargePage::BalanceRechargePage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("balanceRechargePage"));
    const AppLocalizations &l = appLocalizations();

    m_body = new QStackedWidget;
    m_errorLabel = addShopLoadingAndErrorPages(m_body, QStringLiteral("recharge"), this, [this] { load(); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *card = new BalanceCard;
    card->setObjectName(QStringLiteral("rechargeBalanceCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new WalletBadge);
    QLabel *balanceTitle =
        shopLabel(QString(), style::TextRole::titleMedium, ThemeColor::fixed(Qt::white), 600);
    setTranslatedText(balanceTitle, &MessageAccessors::balance);
    head->addWidget(balanceTitle, 1);
    cardLayout->addLayout(head);
    cardLayout->addSpacing(20);
    m_balanceLabel = shopLabel(QString(), style::TextRole::headlineMedium, ThemeColor::fixed(Qt::white), 700);
    m_balanceLabel->setObjectName(QStringLiteral("rechargeBalance"));
    cardLayout->addWidget(m_balanceLabel);
    cardLayout->addSpacing(10);
    QLabel *description = shopLabel(QString(), style::TextRole::bodyMedium,
                                    ThemeColor::fixed(QColor(255, 255, 255, 220)), -1, true);
    setTranslatedText(description, &MessageAccessors::rechargeDescription);
    cardLayout->addWidget(description);
    column->addWidget(card);
    column->addSpacing(18);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("rechargeForm"));
    paintShopFrame(form, &ColorScheme::surfaceContainerLow, {}, 0, tokens::rechargeCardRadius);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(18, 18, 18, 18);
    formLayout->setSpacing(12);
    formLayout->addWidget(sectionLabel(Icons::payments, &MessageAccessors::rechargeAmount));

    m_amountBox = new QWidget;
    m_amountBox->setObjectName(QStringLiteral("rechargeAmountBox"));
    auto *boxLayout = new QHBoxLayout(m_amountBox);
    boxLayout->setContentsMargins(14, 6, 14, 6);
    boxLayout->setSpacing(6);
    m_symbolLabel = shopLabel(QString(), style::TextRole::titleLarge, &ColorScheme::primary, 700);
    boxLayout->addWidget(m_symbolLabel);
    m_amount = new LineEdit;
    m_amount->setObjectName(QStringLiteral("rechargeAmount"));
    applyWithLanguage(m_amount,
                      [this] { setFieldPlaceholder(m_amount, appLocalizations().enterRechargeAmount()); });
    m_amount->setFrame(false);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    applyWithTheme(m_amount, [this] {
        const style::Theme &theme = style::Theme::current();
        m_amount->setFont(theme.font(style::TextRole::titleLarge));
        m_amount->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                    .arg(shopCssColor(theme.colors().onSurface)));
    });
    // The field has no frame of its own; the box around it shows the focus and learns of it
    // through this filter.
    m_amount->installEventFilter(this);
    boxLayout->addWidget(m_amount, 1);
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString &text) {
        // setText() emits textChanged again, and that inner call, whose text passes the filter,
        // does the syncAmount(); the outer one just puts the cursor back and returns.
        const QString kept = filterRechargeAmountInput(text);
        if (kept != text) {
            // Read before setText(), which moves the cursor to the end. An "a" typed inside "123"
            // gives "12a3" with the cursor at 3; "12" is kept and the cursor ends at 2.
            const int cursor = std::min<int>(m_amount->cursorPosition(), int(kept.size()));
            m_amount->setText(kept);
            m_amount->setCursorPosition(cursor);
            return;
        }
        syncAmount(text);
    });
    formLayout->addWidget(m_amountBox);
    m_minimumLabel = shopLabel(QString(), style::TextRole::bodySmall, &ColorScheme::onSurfaceVariant);
    m_minimumLabel->setObjectName(QStringLiteral("rechargeMinimum"));
    formLayout->addWidget(m_minimumLabel);
    auto *divider = new ListDivider;
    divider->setOpacity(0.6);
    formLayout->addWidget(divider);
    formLayout->addWidget(sectionLabel(Icons::credit_card, &MessageAccessors::selectPaymentMethod));
    m_methodsHolder = paymentMethodColumn(QStringLiteral("recharge"));
    formLayout->addWidget(m_methodsHolder);
    column->addWidget(form);
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);

    // The bar sits outside the scroll area, so the total and the button stay in sight while the
    // form scrolls.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("rechargeSubmitBar"));
    paintShopFrame(bar, &ColorScheme::surface, {}, 0, 0);
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, -2);
    applyWithTheme(shadow, [shadow] {
        shadow->setColor(style::withOpacity(style::Theme::current().colors().shadow, 0.12));
    });
    bar->setGraphicsEffect(shadow);
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(16, 12, 16, 16);
    barLayout->setSpacing(0);
    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("rechargeSummary"));
    m_summaryRows = new QVBoxLayout(m_summary);
    m_summaryRows->setContentsMargins(0, 0, 0, 10);
    m_summaryRows->setSpacing(4);
    barLayout->addWidget(m_summary);
    m_submit = new ShopBusyButton(l.rechargeNow());
    m_submit->setObjectName(QStringLiteral("rechargeSubmit"));
    m_submit->setFixedHeight(tokens::rechargeButtonHeight);
    m_submit->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, tokens::rechargeButtonRadius);
    // A QCoro task starts at once and runs on after its handle is dropped, so the click need not
    // keep it.
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    barLayout->addWidget(m_submit);

    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(scroll, 1);
    pageLayout->addWidget(bar);
    // Has to be added after the loading page 0 and the error page 1, as render() picks the form by
    // index 2.
    m_body->addWidget(page);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    store::tieTo(this, m_store.watch(currencySymbolProvider, [this](const QString &) { render(); }));
    paintAmountBox();
    render();
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { render(); });
    // Runs up to its first wait right here and calls render(), so it comes after the widgets are
    // built.
    load();
}

BalanceRechargePage::~BalanceRechargePage() = default;

bool BalanceRechargePage::hasValidAmount() const
{
    return m_amountCents && *m_amountCents >= minimumCents;
}

bool BalanceRechargePage::eventFilter(QObject *watched, QEvent *event)
{
    // Qt moves the focus before it sends these events, so hasFocus() is already right in
    // paintAmountBox(). The event is passed on for the field to handle.
    if (watched == m_amount && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        paintAmountBox();
    return QWidget::eventFilter(watched, event);
}

void BalanceRechargePage::paintAmountBox()
{
    const bool focused = m_amount->hasFocus();
    paintShopFrame(m_amountBox, &ColorScheme::surface,
                   focused ? ThemeColor(&ColorScheme::primary, 0.65)
                           : ThemeColor(&ColorScheme::outline, 0.35),
                   focused ? 1.5 : 1, 14);
}

void BalanceRechargePage::syncAmount(const QString &text)
{
    const std::optional<qint64> cents = parseRechargeAmountCents(text);
    // Equal cents need no redraw: "5" growing to "5." or "5.0" stops here, as does one unusable
    // text after another.
    if (cents == m_amountCents)
        return;
    // A method's fee may be priceable for one amount and not for another; the tiles are rebuilt only
    // when that changes for one of them.
    const bool refusalsChange = std::any_of(m_methods.cbegin(), m_methods.cend(), [&](const PaymentMethod &method) {
        return paymentMethodIsRefused(method, m_amountCents) != paymentMethodIsRefused(method, cents);
    });
    // Set after the comparison above, which needs the old amount, and before the drawing below,
    // which reads the new one.
    m_amountCents = cents;
    // Keeps a refused method from staying selected, as renderSubmitBar() counts on.
    if (m_selected && paymentMethodIsRefused(*m_selected, m_amountCents))
        m_selected.reset();
    // While loading, the tiles are not in sight, and a load that succeeds draws them through
    // render().
    if (refusalsChange && !m_loading)
        renderMethods();
    renderSubmitBar();
}

void BalanceRechargePage::selectMethod(qint64 id)
{
    if (const std::optional<PaymentMethod> method = findPaymentMethod(m_methods, id);
        method && !paymentMethodIsRefused(*method, m_amountCents))
        m_selected = method;
    renderMethods();
    renderSubmitBar();
}

// Fetches the payment methods, and the user too when the store holds none, then shows the form or
// the error. The loading and error pages get it as a callback as well, so it starts by clearing
// the old error and going back to loading.
QCoro::Task<> BalanceRechargePage::load()
{
    QPointer<BalanceRechargePage> self(this);
    m_loading = true;
    m_error.reset();
    render();
    std::exception_ptr failure;
    try {
        std::optional<UserInfo> user = m_store.read(userInfoProvider);
        // Both requests are under way before either is awaited.
        std::optional<QCoro::Task<UserInfo>> fetchingUser;
        if (!user)
            fetchingUser.emplace(orderServices().fetchUserInfo());
        auto fetchingMethods = shopServices().fetchPaymentMethods();
        if (fetchingUser)
            user = co_await std::move(*fetchingUser);
        QList<PaymentMethod> methods = co_await std::move(fetchingMethods);
        // The waits may have outlasted the page; no member is touched between the first of them
        // and this test.
        if (!self)
            co_return;
        m_methods = rechargeEligiblePaymentMethods(methods);
        m_balance = user->balance;
        m_store.notifier(userInfoProvider).updateUserInfo(*user);
        m_selected.reset();
        m_loading = false;
    } catch (...) {
        // C++ allows no co_await inside a handler, so the failure is carried out of it and dealt
        // with below.
        failure = std::current_exception();
    }
    // Comes before the test of self: the login is opened even if the page has gone, and no member
    // is used on this path.
    if (failure && isShopSessionFailure(failure)) {
        if (shopServices().navigateToLogin) {
            auto navigating = shopServices().navigateToLogin();
            co_await std::move(navigating);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = shopFailureMessage(failure).remove(QStringLiteral("Exception: "));
        m_loading = false;
    }
    render();
}

// Checks the input, makes the order, runs its checkout and reports the result. Failed checks
// return before m_submitting is set; after that, the paths on which the page still exists clear it
// again.
QCoro::Task<> BalanceRechargePage::submit()
{
    if (m_submitting)
        co_return;
    const AppLocalizations &l = appLocalizations();
    const std::optional<qint64> cents = parseRechargeAmountCents(m_amount->text());
    if (!cents || *cents < minimumCents) {
        showRechargeMessage(l.rechargeMinAmount(formatMoney(minimumCents)));
        co_return;
    }
    if (!m_selected) {
        showRechargeMessage(m_methods.isEmpty() ? l.noPaymentMethod() : l.selectPaymentMethod());
        co_return;
    }
    // A top-up is an order too: none is made while one of unknown outcome may stand.
    if (sayWhyNewOrdersWait(this))
        co_return;
    // Copied, as another tile may be picked during the waits and the order and its checkout must
    // name the same method.
    const PaymentMethod method = *m_selected;
    QPointer<BalanceRechargePage> self(this);
    // Held outside the page, because the payment signal below is sent even when the page, and its
    // m_store, are gone.
    store::Store *store = &m_store;
    m_submitting = true;
    renderSubmitBar();
    bool paid = false;
    // Taken before the first wait, so it stands for the moment of submitting and not for the
    // moment an answer fails.
    const UnsettledOrderHold::Ticket signIn = UnsettledOrderHold::ticketNow();
    try {
        auto creating = orderServices().createRechargeOrder(*cents, method.id);
        PurchaseResult order = co_await std::move(creating);
        // The checkout is given this page, so it is not started once the page is gone.
        if (!self)
            co_return;
        auto paying = orderServices().runCheckout(order.checkout, this, method.id, order.orderNo);
        paid = co_await std::move(paying);
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception()).remove(QStringLiteral("Exception: "));
        // The order may have been made although its answer was lost: the orders tell.
        if (isOutcomeUnknown(std::current_exception()))
            UnsettledOrderHold::account().hold(text, signIn);
        // Tested after the hold is placed, which therefore happens without the page too.
        if (!self)
            co_return;
        m_submitting = false;
        renderSubmitBar();
        showRechargeMessage(text);
        co_return;
    }
    if (paid) {
        // The balance changed whether or not the page is still there to say so.
        store->notifier(panelRefreshSignalProvider).notifyPaymentSuccess();
    }
    if (!self)
        co_return;
    // Also reached when the checkout ended unpaid: the button is freed without a message and the
    // form stays for another try.
    m_submitting = false;
    renderSubmitBar();
    if (paid) {
        showRechargeMessage(l.paymentSuccess());
        popSheet(this, QVariant(true));
    }
}

// Shows one page of m_body: loading first, then the error, then the form. The labels are filled
// just for the form, so a change of symbol or language during loading is picked up by the render()
// that ends it.
void BalanceRechargePage::render()
{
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
    m_balanceLabel->setText(formatMoney(m_balance));
    m_symbolLabel->setText(currencySymbol());
    m_minimumLabel->setText(appLocalizations().rechargeMinAmount(formatMoney(minimumCents)));
    renderMethods();
    renderSubmitBar();
}

void BalanceRechargePage::renderMethods()
{
    const PaymentMethodTilesLook look{.namePrefix = QStringLiteral("recharge"),
                                      .iconEdge = tokens::rechargeMethodIconEdge,
                                      .tileRadius = 14,
                                      .selectedBorder = 1.5,
                                      .textSpacing = 3,
                                      .noMethodOpacity = 0.5,
                                      .noMethodRadius = 12,
                                      .ringWhenUnselected = true,
                                      .formatCents = formatMoney,
                                      .amountCents = m_amountCents};
    fillPaymentMethodTiles(m_methodsHolder, m_methods, m_selected, look,
                           [this](qint64 id) { selectMethod(id); });
}

void BalanceRechargePage::renderSubmitBar()
{
    const AppLocalizations &l = appLocalizations();
    clearShopLayout(m_summaryRows);
    const bool valid = hasValidAmount();
    qint64 total = 0;
    if (valid) {
        const qint64 amount = *m_amountCents;
        // A refused method is never selected, so both are known here.
        const qint64 fee = m_selected ? calculateHandlingFeeCents(amount, *m_selected).value_or(0) : 0;
        total = calculatePayAmountWithHandlingFee(amount, m_selected).value_or(amount);
        QList<ShopSummaryRow> rows{{.label = l.rechargeAmount(), .value = formatMoney(amount)}};
        // An amount of 10000 with a fee of 250 gives three rows: amount, fee and total. Without a
        // method or with a fee of 0, the amount stands alone.
        if (m_selected && fee > 0) {
            rows.append({.label = l.handlingAmount(), .value = formatMoney(fee), .tone = ShopSummaryRow::Tone::dimmed});
            rows.append({.label = l.amountToPay(),
                         .value = formatMoney(total),
                         .tone = ShopSummaryRow::Tone::primary,
                         .bold = true});
        }
        addShopSummaryRows(m_summaryRows, rows);
    }
    m_summary->setVisible(valid);
    m_submit->setLabel(valid ? l.rechargeNow() + u' ' + formatMoney(total) : l.rechargeNow());
    m_submit->setBusy(m_submitting);
    // Follows the amount alone, so the button can be ready with no method selected; submit() then
    // says that one is missing.
    m_submit->setReady(valid);
}

QWidget *buildBalanceRecharge(store::Store &store)
{
    return new BaseScaffold([] { return appLocalizations().balanceRecharge(); }, {},
                            new BalanceRechargePage(store));
}
