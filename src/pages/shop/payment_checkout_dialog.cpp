/*
 * Builds the dialog that waits while the user pays an order elsewhere, and the warning question it
 * asks before cancelling. The constructor lays out the band, the QR code or a hint, the status
 * line and two buttons; from then on sync() alone carries m_checking, m_statusMessage and
 * m_countdown over to the widgets, so a change to one of them shows only after a call to it. Both
 * buttons run coroutines that ask checkStatus for the order's state and then close the dialog,
 * leave it open or ask further. The dialog can be destroyed during each wait, so they work on a
 * copy of the callbacks and test a QPointer before touching members again.
 */
#include "pages/shop/payment_checkout_dialog.h"

#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "models/shop_pricing.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/status_manager.h"
#include "widgets/icon.h"
#include "widgets/modal_route.h"
#include "widgets/qr_code_view.h"
#include "widgets/style_tokens.h"

#include <QGraphicsDropShadowEffect>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

enum class BadgeIcon { qrCode, payment, warning };

// The coloured band at the top of the shop's dialogs: a diagonal gradient under rounded top corners, a
// round badge with the dialog's mark and the title.
class DialogBand : public QWidget
{
  public:
    // Only keeps the colour callables; paintEvent calls them, so the update() on a theme change is
    // enough to repaint the gradient in the new colours.
    DialogBand(ThemeColor from, ThemeColor to, BadgeIcon icon, QLabel *title)
        : m_from(std::move(from)), m_to(std::move(to)), m_icon(icon)
    {
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 18, 20, 18);
        row->setSpacing(14);
        // The badge is painted, not a child widget, so the layout has to keep its 52 pixels free
        // or the title would run over it.
        row->addSpacing(badgeSide);
        row->addWidget(title, 1);
        // 52 for the badge plus the 18 pixel margins above and below, 88 in all; a title that
        // wraps to more lines can make the band taller.
        setMinimumHeight(badgeSide + 36);
    }

  protected:
    static constexpr int badgeSide = 52;
    static constexpr qreal radius = 20;

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        // Runs clockwise from the bottom left: up the side, a quarter circle from 180 degrees to
        // the top, along the edge, and a second quarter down the right side. The bottom corners
        // stay square because the card's body joins there.
        QPainterPath band;
        band.moveTo(area.bottomLeft());
        band.lineTo(area.left(), area.top() + radius);
        band.arcTo(QRectF(area.topLeft(), QSizeF(2 * radius, 2 * radius)), 180, -90);
        band.lineTo(area.right() - radius, area.top());
        band.arcTo(QRectF(area.right() - 2 * radius, area.top(), 2 * radius, 2 * radius), 90, -90);
        band.lineTo(area.bottomRight());
        band.closeSubpath();
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, m_from());
        gradient.setColorAt(1, m_to());
        painter.fillPath(band, gradient);

        // Centred vertically at paint time, so the badge follows a band grown by its title. At the
        // minimum height of 88 it spans 18 to 70 with its centre at (46, 44), and a QR mark of
        // side 32 starts at (30, 28).
        const QRectF badge(20, (height() - badgeSide) / 2.0, badgeSide, badgeSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 56));
        painter.drawEllipse(badge);
        const qreal side = m_icon == BadgeIcon::qrCode ? 32 : 28;
        paintMark(painter, QRectF(badge.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
    }

  private:
    void paintMark(QPainter &painter, const QRectF &box) const
    {
        switch (m_icon) {
        case BadgeIcon::qrCode:
            paintIcon(painter, Icons::qr_code, box, Qt::white);
            break;
        case BadgeIcon::payment:
            paintIcon(painter, Icons::payment, box, Qt::white);
            break;
        case BadgeIcon::warning:
            paintIcon(painter, Icons::warning_amber, box, Qt::white);
            break;
        }
    }

    ThemeColor m_from;
    ThemeColor m_to;
    BadgeIcon m_icon;
};

// The card of a shop dialog: the surface with rounded corners, the band on top, a padded body.
QWidget *dialogCard(QWidget *card, DialogBand *band, QVBoxLayout *&body)
{
    // A name the caller has set is kept, so it must be set before this call; only a nameless card
    // gets the default.
    card->setObjectName(card->objectName().isEmpty() ? QStringLiteral("shopDialog") : card->objectName());
    paintShopFrame(card, &ColorScheme::surfaceContainerHigh, {}, 0, 20);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(band);
    auto *inner = new QWidget;
    // Handed back through the reference parameter: the caller fills this layout after the call.
    // Its 20 pixel side margins are the 40 that the width sums of the callers subtract.
    body = new QVBoxLayout(inner);
    body->setContentsMargins(20, 18, 20, 20);
    body->setSpacing(14);
    // The stretch gives spare height to the body and leaves the band at its own height.
    column->addWidget(inner, 1);
    return card;
}

ShopButton *outlinedButton(const QString &text, ThemeColor color)
{
    auto *button = new ShopButton(text);
    button->setMinimumHeight(44);
    button->setFocusLook(color, 12);
    // The callback owns its colour callable and calls it on each run, so the style sheet is built
    // from the colours current at that moment rather than from those at creation.
    applyWithTheme(button, [button, color = std::move(color)] {
        const QColor ink = color();
        // %3 stands twice and one argument fills both, so text and border fade together. A button
        // whose busy property is true looks like a disabled one while it stays enabled.
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                "border-radius: 12px; font-weight: 600; padding: 0 12px; }"
                "QPushButton:disabled, QPushButton[busy=\"true\"] { color: %3; border-color: %3; }")
                .arg(shopCssColor(ink), shopCssColor(style::withOpacity(ink, 0.6)),
                     shopCssColor(style::withOpacity(style::Theme::current().colors().onSurface, 0.38))));
    });
    return button;
}

// The object is a ShopBusyButton behind a QPushButton pointer. sync() casts m_confirm back with
// static_cast, so that member must keep coming from here.
QPushButton *filledButton(const QString &text, ThemeColor fill, ThemeColor content)
{
    auto *button = new ShopBusyButton(text);
    button->setMinimumHeight(44);
    button->setFilled(std::move(fill), std::move(content), 12);
    return button;
}

// A tinted box with a mark and a wrapping text.
QWidget *tintedBox(IconName mark, QLabel *text, const ThemeColor &tint, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    // The tint is captured by value because the frame's callables outlive this call, while the
    // parameter is only a reference.
    paintShopFrame(
        box, [tint] { return style::withOpacity(tint(), 0.12); },
        [tint] { return style::withOpacity(tint(), 0.35); }, 1, 12);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // Mark and spacing take 20 + 8 = 28 and the row's margins 24; callers subtract both when they
    // compute the width of the text, so a change here must be repeated there.
    row->addWidget(new IconView(mark, 20, [tint] { return tint(); }), 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return box;
}

} // namespace

PaymentCheckoutDialog::PaymentCheckoutDialog(QString orderNo, bool isQrCode, std::optional<QString> qrCode,
                                             CheckoutCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_orderNo(std::move(orderNo)), m_isQrCode(isQrCode), m_qrCode(std::move(qrCode)),
      m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("paymentCheckoutDialog"));
    const AppLocalizations &l10n = appLocalizations();
    // setFixedWidth below replaces the maximum width set here, so only the height of this limit
    // stays in force.
    setMaximumSize(m_isQrCode ? qrMaxSize : linkMaxSize);
    const int width = m_isQrCode ? 320 : 360;
    setFixedWidth(width);
    // Inside the body's and a tinted box's margins and the box's mark.
    const int boxedText = width - 40 - 24 - 28;

    m_title = shopLabel(m_isQrCode ? l10n.scanCodeToPay() : l10n.paymentConfirmTitle(),
                        style::TextRole::titleLarge, &ColorScheme::onPrimary, 700, true);
    m_title->setObjectName(QStringLiteral("checkoutTitle"));
    setWindowTitle(m_title->text());
    // Takes off the band's margins, the badge and 14 for a gap: 254 of a width of 360, 214 of 320.
    fitWrapped(m_title, width - 40 - 52 - 14);
    auto *band = new DialogBand(ThemeColor(&ColorScheme::primary, 0.8), &ColorScheme::primary,
                                m_isQrCode ? BadgeIcon::qrCode : BadgeIcon::payment, m_title);
    QVBoxLayout *body = nullptr;
    dialogCard(this, band, body);

    // Needs both the flag and a code. With the flag alone the hint box takes this place, while
    // title, badge and width still follow the flag.
    if (m_isQrCode && m_qrCode) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("checkoutQrBox"));
        box->setFixedSize(qrBoxSide, qrBoxSide);
        paintShopFrame(
            box,
            [] {
                const style::Theme &theme = style::Theme::current();
                return theme.isDark() ? theme.colors().surface : QColor(Qt::white);
            },
            {&ColorScheme::outline, 0.3}, 1, 16);
        auto *shadow = new QGraphicsDropShadowEffect(box);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 30));
        box->setGraphicsEffect(shadow);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        // The code keeps black on white in both themes, inside the themed frame.
        m_code = new QrCodeView(*m_qrCode, box);
        m_code->setObjectName(QStringLiteral("checkoutQrCode"));
        // The frame is taken off on both sides, so code and frame together fill the box exactly.
        m_code->setSide(qrBoxSide - 2 * qrFrame);
        // White up to the frame's 1-pixel outline.
        m_code->setLightThemeFrame(qrFrame - 1);
        inner->addWidget(m_code, 0, Qt::AlignCenter);
        body->addWidget(box, 0, Qt::AlignHCenter);
    } else {
        QLabel *hint = shopLabel(l10n.paymentConfirmDescription(), style::TextRole::bodyMedium,
                                 &ColorScheme::onSurface, -1, true);
        hint->setObjectName(QStringLiteral("checkoutHintText"));
        fitWrapped(hint, boxedText);
        body->addWidget(tintedBox(Icons::info, hint, &ColorScheme::primary, QStringLiteral("checkoutHint")));
    }

    // The status line: one of these three shows at a time, or none.
    m_checkingLine = new QWidget;
    auto *checkingRow = new QHBoxLayout(m_checkingLine);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(10);
    checkingRow->addStretch(1);
    auto *spinner = new HomeCardSpinner(20, 2.5);
    applyWithTheme(spinner, [spinner] { spinner->setColor(style::Theme::current().colors().primary); });
    checkingRow->addWidget(spinner);
    m_checkingText =
        shopLabel(l10n.checkpaymentstatus(), style::TextRole::bodyMedium, &ColorScheme::primary, 600);
    checkingRow->addWidget(m_checkingText);
    checkingRow->addStretch(1);
    body->addWidget(m_checkingLine);
    const ThemeColor warning = ThemeColor::fixed(QColor::fromRgba(style::signal::warning));
    m_message = shopLabel(QString(), style::TextRole::bodyMedium, &ColorScheme::onSurface, -1, true);
    m_message->setObjectName(QStringLiteral("checkoutStatusText"));
    // sync() derives the label's height from its width, so the width has to be settled before any
    // message arrives.
    m_message->setFixedWidth(boxedText);
    auto *messageBox = tintedBox(Icons::info, m_message, warning, QStringLiteral("checkoutStatus"));
    body->addWidget(messageBox);
    m_qrHint = new QWidget;
    m_qrHint->setObjectName(QStringLiteral("checkoutQrHint"));
    auto *hintRow = new QHBoxLayout(m_qrHint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    // The name of the button it quotes never breaks across lines.
    const QString hint = StringExtension::keepQuotedTogether(l10n.scancodetopay());
    QLabel *hintText = shopLabel(hint, style::TextRole::bodySmall, &ColorScheme::onSurfaceVariant, -1, true);
    hintText->setObjectName(QStringLiteral("checkoutQrHintText"));
    // Wraps within the body's margins beside the icon; a short text stays on one centred line (a wrapping
    // label's own size hint is narrower than its line).
    const int oneLine = int(std::ceil(QFontMetricsF(hintText->font()).horizontalAdvance(hint))) + 1;
    // The smaller width wins. In the 320 dialog the limit is 320 - 40 - 16 - 6 = 258: a text 180.3
    // wide gets 181 + 1 = 182 and stays on one line, one 400 wide wraps at 258. The extra pixel
    // keeps rounding from forcing a break.
    fitWrapped(hintText, std::min(oneLine, width - 40 - 16 - 6));
    hintRow->addStretch(1);
    hintRow->addWidget(new IconView(Icons::touch_app, 16, &ColorScheme::onSurfaceVariant), 0, Qt::AlignTop);
    hintRow->addWidget(hintText);
    hintRow->addStretch(1);
    body->addWidget(m_qrHint);
    body->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_thinkAgain = outlinedButton(l10n.thinkAgain(), &ColorScheme::primary);
    m_thinkAgain->setObjectName(QStringLiteral("checkoutThinkAgain"));
    m_confirm = filledButton(l10n.iHavePaid(), &ColorScheme::primary, &ColorScheme::onPrimary);
    m_confirm->setObjectName(QStringLiteral("checkoutConfirm"));
    buttons->addWidget(m_thinkAgain, 1);
    buttons->addWidget(m_confirm, 1);
    body->addLayout(buttons);
    // The click drops the returned task, yet QCoro runs the coroutine on to its end. Nothing
    // cancels it when the dialog goes, hence the QPointer checks inside.
    connect(m_thinkAgain, &QPushButton::clicked, this, [this] { thinkAgain(); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmPayment(); });
    // Has to come last, since it reaches into the status widgets and both buttons created above.
    sync();
}

// Completes when the dialog's route has closed. Order number, code and callbacks come by value and
// move into the dialog, so the caller need not keep them alive during the wait.
QCoro::Task<> PaymentCheckoutDialog::show(QWidget *context, QString orderNo, bool isQrCode,
                                          std::optional<QString> qrCode, CheckoutCallbacks callbacks)
{
    auto *dialog = new PaymentCheckoutDialog(std::move(orderNo), isQrCode, std::move(qrCode), std::move(callbacks));
    // Paying happens elsewhere meanwhile: a stray click or Escape must not lose the dialog.
    auto shown = showCommonDialog(context, dialog, DialogOptions{.dismissible = false});
    co_await std::move(shown);
}

QString PaymentCheckoutDialog::titleText() const
{
    return m_title->text();
}

// Tests the states in the order sync() uses to pick the visible line: running check, message, QR
// hint. The two must change together, or this text will differ from what is on screen.
QString PaymentCheckoutDialog::statusLineText() const
{
    if (m_checking)
        return m_checkingText->text();
    if (m_statusMessage)
        return *m_statusMessage;
    if (m_isQrCode)
        return appLocalizations().scancodetopay();
    return {};
}

void PaymentCheckoutDialog::sync()
{
    m_checkingLine->setVisible(m_checking);
    // The label's parent is the tinted box, so mark, frame and text hide as one.
    m_message->parentWidget()->setVisible(!m_checking && m_statusMessage.has_value());
    if (m_statusMessage) {
        m_message->setText(*m_statusMessage);
        // The wrapped text may need several lines, and the minimum height makes the layout give it
        // all of them.
        m_message->setMinimumHeight(m_message->heightForWidth(m_message->width()));
    }
    m_qrHint->setVisible(!m_checking && !m_statusMessage && m_isQrCode);
    // The check it started runs: it keeps the focus meanwhile, so the question that may follow closes
    // back onto it.
    static_cast<ShopButton *>(m_thinkAgain)->setHeld(m_checking);
    auto *confirm = static_cast<ShopBusyButton *>(m_confirm);
    confirm->setLabel(m_countdown < 1 ? appLocalizations().iHavePaid()
                                      : appLocalizations().iHavePaidCountdown(m_countdown));
    // Two separate locks: the countdown may end while a check still runs, and a check may end
    // while the countdown still runs. The button opens only when both are over.
    confirm->setReady(m_countdown == 0 && !m_checking);
}

// Locks the confirm button for countdownSeconds after its first accepted press. The started flag
// is not reset here, so later presses run their check without a new wait.
void PaymentCheckoutDialog::startCountdownOnce()
{
    if (m_countdownStarted)
        return;
    m_countdownStarted = true;
    m_countdown = countdownSeconds;
    // The clock is not a child of the dialog, so the tick goes through a QPointer and does nothing
    // once the dialog is destroyed.
    QPointer<PaymentCheckoutDialog> self(this);
    m_countdownTimer = appClock().startRepeating(1s, [self] {
        if (!self)
            return;
        if (self->m_countdown > 0)
            --self->m_countdown;
        // From a start of 3 the ticks give 2, 1 and 0, and the third one stops the timer; the
        // sync() that follows unlocks the button.
        if (self->m_countdown == 0)
            self->m_countdownTimer.cancel();
        self->sync();
    });
}

void PaymentCheckoutDialog::close()
{
    // Pops without a result, and does nothing when the dialog sits in no modal route.
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop();
}

// Checks the order once and acts on its state. m_checking is shared with thinkAgain(), so the two
// buttons cannot have checks running at the same time.
QCoro::Task<> PaymentCheckoutDialog::confirmPayment()
{
    if (m_checking || m_countdown > 0)
        co_return;
    // Must follow the test above, which would otherwise refuse this very press. Starting before
    // the check also means that the wait counts from the press and applies even when the check
    // fails.
    startCountdownOnce();
    m_checking = true;
    sync();
    QPointer<PaymentCheckoutDialog> self(this);
    // The copy lives in the coroutine's frame, so the callables survive the dialog, both during
    // the check and after close().
    const CheckoutCallbacks callbacks = m_callbacks;
    qint64 status = -1;
    std::exception_ptr failure;
    try {
        auto checking = callbacks.checkStatus(m_orderNo);
        status = co_await std::move(checking);
    } catch (...) {
        // Only stored here, so that the test for a destroyed dialog comes before any reporting.
        failure = std::current_exception();
    }
    // With the dialog gone the result is dropped, and paymentSucceeded is not called either.
    if (!self)
        co_return;
    // Cleared before the branches, because those that keep the dialog open call sync(), which
    // reads it.
    m_checking = false;
    const AppLocalizations &l10n = appLocalizations();
    if (failure) {
        sync();
        showCheckoutMessage(shopFailureText(l10n.checkOrderStatusFailed(), shopFailureMessage(failure)));
        co_return;
    }
    switch (status) {
    // Still unpaid: the dialog stays open and the message takes over the status line, where later
    // checks leave it in place of the QR hint.
    case 0:
        m_statusMessage = l10n.orderPaidWaiting();
        sync();
        break;
    // Both states count as paid here and in thinkAgain(). The dialog closes before the callback
    // runs, so whatever that opens does not land on top of it; the callback may be empty.
    case 1:
    case 3:
        close();
        if (callbacks.paymentSucceeded)
            callbacks.paymentSucceeded();
        break;
    case 2:
        showCheckoutMessage(l10n.orderCanceled());
        close();
        break;
    case 4:
        sync();
        showCheckoutMessage(l10n.orderDeduction());
        break;
    // Any other number, 5 for example, leaves the dialog open with a general message.
    default:
        sync();
        showCheckoutMessage(l10n.orderStatusUpdated());
        break;
    }
}

// Looks at the order before offering to cancel it, so one that has been paid meanwhile ends as a
// success instead of a question. The countdown does not hold this button back, only a running
// check does.
QCoro::Task<> PaymentCheckoutDialog::thinkAgain()
{
    if (m_checking)
        co_return;
    m_checking = true;
    sync();
    QPointer<PaymentCheckoutDialog> self(this);
    const CheckoutCallbacks callbacks = m_callbacks;
    qint64 status = -1;
    try {
        auto checking = callbacks.checkStatus(m_orderNo);
        status = co_await std::move(checking);
    } catch (...) {
        // An unknown status: the user still gets the choice to cancel.
        status = -1;
    }
    if (!self)
        co_return;
    // The check is over before the question opens, so the dialog behind it no longer shows the
    // spinner.
    m_checking = false;
    sync();
    // Only these two states skip the question; every other one, and a failed check, leads to it.
    if (status == 1 || status == 3) {
        close();
        if (callbacks.paymentSucceeded)
            callbacks.paymentSucceeded();
        co_return;
    }
    auto asking = askCancelOrder(this);
    const std::optional<bool> cancel = co_await std::move(asking);
    // Comparing the optional with true stops on false as well as on an empty answer, so only an
    // explicit yes cancels the order.
    if (!self || cancel != true)
        co_return;
    close();
    // Runs after the dialog has closed and uses only the copied callbacks, no member. Awaiting it
    // keeps the frame, and with it that copy, alive until the cancellation ends.
    if (callbacks.cancelOrder) {
        auto cancelling = callbacks.cancelOrder();
        co_await std::move(cancelling);
    }
}

// Gives true for the confirm button and false for the cancel button. The texts are references, and
// askCancelOrder passes temporaries that are gone once the call returns: they may be read only
// before the first co_await, as all of them are here.
QCoro::Task<std::optional<bool>> askShopWarning(QWidget *context, const QString &title, const QString &text,
                                                const QString &cancelLabel, const QString &confirmLabel,
                                                QSize maxSize, const QString &name)
{
    const QColor warning = QColor::fromRgba(style::signal::warning);
    const QColor fill = QColor::fromRgba(style::signal::warningFill);
    auto *card = new QWidget;
    card->setObjectName(name);
    card->setWindowTitle(title);
    card->setMaximumSize(maxSize);
    QLabel *titleLabel =
        shopLabel(title, style::TextRole::titleLarge, ThemeColor::fixed(Qt::white), 700, true);
    // The band's badge and margins take the rest of the width.
    fitWrapped(titleLabel, maxSize.width() - 40 - 52 - 14);
    QVBoxLayout *body = nullptr;
    dialogCard(card,
               new DialogBand(ThemeColor::fixed(fill.lighter(110)), ThemeColor::fixed(fill.darker(110)),
                              BadgeIcon::warning, titleLabel),
               body);
    // Raises the minimum width to the maximum and leaves the height limit from above in force.
    card->setFixedWidth(maxSize.width());
    QLabel *textLabel = shopLabel(text, style::TextRole::bodyMedium, &ColorScheme::onSurface, -1, true);
    fitWrapped(textLabel, maxSize.width() - 40 - 24 - 28);
    // The parts' names derive from the card's: cancelOrderQuestion gives cancelOrderQuestionText,
    // cancelOrderQuestionCancel and cancelOrderQuestionConfirm.
    body->addWidget(tintedBox(Icons::warning_amber, textLabel, ThemeColor::fixed(warning),
                              name + QStringLiteral("Text")));
    body->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton *no = outlinedButton(cancelLabel, &ColorScheme::onSurfaceVariant);
    no->setObjectName(name + QStringLiteral("Cancel"));
    QPushButton *yes = filledButton(confirmLabel, ThemeColor::fixed(fill), ThemeColor::fixed(Qt::white));
    yes->setObjectName(name + QStringLiteral("Confirm"));
    buttons->addWidget(no, 1);
    buttons->addWidget(yes, 1);
    body->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, card, [card] {
        if (ModalRoute *route = ModalRoute::of(card))
            route->pop(QVariant(false));
    });
    QObject::connect(yes, &QPushButton::clicked, card, [card] {
        if (ModalRoute *route = ModalRoute::of(card))
            route->pop(QVariant(true));
    });
    auto shown = showCommonDialog<bool>(context, card);
    co_return co_await std::move(shown);
}

// True means that the order is to be cancelled: the confirm button carries the continueCancel
// text, and the button that answers false carries confirmReturn.
QCoro::Task<std::optional<bool>> askCancelOrder(QWidget *context)
{
    const AppLocalizations &l10n = appLocalizations();
    auto asking = askShopWarning(context, l10n.cancelOrderConfirm(), l10n.cancelOrderDesc(), l10n.confirmReturn(),
                                 l10n.continueCancel(), QSize(style::shop::questionWidth, 400),
                                 QStringLiteral("cancelOrderQuestion"));
    co_return co_await std::move(asking);
}
