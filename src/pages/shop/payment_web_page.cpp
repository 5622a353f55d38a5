/*
 * Shows a payment link inside the app and turns the way the user leaves it into a result for the
 * code that pushed the page. The constructor builds just the frame, a progress bar and a blank
 * placeholder; the browser view is created at the first show and reports back through callbacks. A
 * back request reaches onWillPop, which first lets the view step back in its own history and then
 * awaits askPaymentLeave. That question hands its answer over as an int inside a QVariant, and the
 * page then pops itself with true or false, or stays.
 */
#include "pages/shop/payment_web_page.h"

#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/shop_view_kit.h"
#include "pages/web/web_surface.h"
#include "providers/status_manager.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"
#include "widgets/pop_scope.h"
#include "widgets/progress_line.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The loading bar: the part loaded on the track, or the sliding line while nothing is known yet.
class LoadBar : public QWidget
{
  public:
    explicit LoadBar(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(PaymentWebPage::progressHeight);
        m_sliding = new ProgressLine(this);
    }

    // Zero or less means that no progress is known: the sliding line shows and paintEvent draws
    // nothing. The first positive value hides the line, and from then on the bar is painted.
    void setValue(qreal value)
    {
        m_value = value;
        m_sliding->setVisible(value <= 0);
        update();
    }

  protected:
    void resizeEvent(QResizeEvent *) override { m_sliding->setGeometry(rect()); }
    void paintEvent(QPaintEvent *) override
    {
        if (m_value <= 0)
            return;
        const ColorScheme &colors = style::Theme::current().colors();
        QPainter painter(this);
        painter.fillRect(rect(), colors.surfaceContainerHighest);
        // The cap at 1 keeps the filled part within the track: 0.4 on a bar 300 wide fills 120,
        // and a value above 1 fills just the 300.
        painter.fillRect(QRectF(0, 0, width() * std::min<qreal>(m_value, 1), height()), colors.primary);
    }

  private:
    ProgressLine *m_sliding = nullptr;
    qreal m_value = 0;
};

// The payment mark of the leave question: a card, 48 units, in the primary colour.
class PaymentMark : public QWidget
{
  public:
    PaymentMark() { setFixedSize(48, 48); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor ink = style::Theme::current().colors().primary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The card sits centred in the 48 by 48 widget (4 + 40 + 4 across, 10 + 28 + 10 down). The
        // margin also takes the outer half of the 3.5 wide pen, which would otherwise be cut off
        // at the edge.
        const QRectF card(4, 10, 40, 28);
        painter.drawRoundedRect(card, 4, 4);
        painter.drawLine(QPointF(card.left(), card.top() + 9), QPointF(card.right(), card.top() + 9));
        painter.drawLine(QPointF(card.left() + 6, card.bottom() - 7), QPointF(card.left() + 16, card.bottom() - 7));
    }
};

} // namespace

PaymentWebPage::PaymentWebPage(QUrl url, QWidget *parent) : QWidget(parent), m_url(std::move(url))
{
    setObjectName(QStringLiteral("paymentWebPage"));
    const AppLocalizations &l10n = appLocalizations();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new LoadBar;
    bar->setObjectName(QStringLiteral("paymentWebProgress"));
    m_progressBar = bar;
    column->addWidget(bar);
    m_body = new QStackedWidget;
    auto *waiting = new QWidget;
    // The first widget added to a QStackedWidget becomes its current one, so this blank page fills
    // the area until createView() adds a browser, and stays when none can be made.
    m_body->addWidget(waiting);
    column->addWidget(m_body, 1);

    ScaffoldOptions frame;
    frame.body = content;
    frame.title = l10n.orderPayment();
    m_scaffold = new CommonScaffold(std::move(frame), this);
    applyWithLanguage(m_scaffold, [this] { m_scaffold->setTitle(appLocalizations().orderPayment()); });
    offerScaffoldBack(m_scaffold);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // onWillPop answers false on each of its paths, so the page goes by its own pop in
    // leaveWith(), which carries the result; a plain pop would lose it.
    new CommonPopScope(this, [this] { return onWillPop(); });
}

void PaymentWebPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The web engine loads with the first page that shows a browser, never before.
    if (!m_viewTried)
        createView();
}

void PaymentWebPage::createView()
{
    // Set before the attempt, so there is just one: a page that is hidden and shown again neither
    // makes a second view nor tries again after a failure.
    m_viewTried = true;
    // The load callbacks hold this guarded pointer instead of `this`, so a report that arrives
    // after the page was destroyed does nothing.
    QPointer<PaymentWebPage> self(this);
    PaymentSurfaceOptions options;
    options.url = m_url;
    options.openExternally = [](const QUrl &target) {
        if (!paymentLinkOpener().open(target))
            showUnopenedLink(target.toString());
    };
    options.loadProgress = [self](int percent) {
        if (self)
            self->setProgress(percent);
    };
    // The success flag is not used: a load that failed takes the bar away as well. Nothing shows
    // the bar again, so later navigation inside the view runs without it.
    options.loadFinished = [self](bool) {
        if (!self)
            return;
        self->m_loading = false;
        self->m_progressBar->hide();
    };
    m_surface = createPaymentSurface(options, m_body);
    if (m_surface) {
        m_body->addWidget(m_surface->widget());
        m_body->setCurrentWidget(m_surface->widget());
    } else {
        // Without a view no callback will ever end the loading, so it is ended here; hasView()
        // then tells the two cases apart.
        m_loading = false;
        m_progressBar->hide();
    }
}

void PaymentWebPage::setProgress(int percent)
{
    // Percent becomes a fraction within 0 to 1: 45 gives 0.45 and 130 gives 1. The cast below
    // holds because the constructor puts nothing but a LoadBar into m_progressBar.
    m_progress = std::clamp(percent, 0, 100) / 100.0;
    static_cast<LoadBar *>(m_progressBar)->setValue(m_progress);
}

void PaymentWebPage::leaveWith(bool paid)
{
    // pop() takes off the top page, so it is called just while that is this one; after the wait
    // for an answer another page may lie above.
    if (BaseNavigator *navigator = BaseNavigator::of(this); navigator && navigator->topPage() == this)
        navigator->pop(QVariant(paid));
}

QCoro::Task<bool> PaymentWebPage::onWillPop()
{
    // The answer "paid" is kept: if leaveWith() could not pop at that time, the next back request
    // delivers it without asking again.
    if (m_paid) {
        leaveWith(true);
        co_return false;
    }
    // The payment provider's own pages come first: back walks them before the question.
    if (m_surface && m_surface->goBack())
        co_return false;
    QPointer<PaymentWebPage> self(this);
    auto asking = askPaymentLeave(this);
    const std::optional<LeaveAction> action = co_await std::move(asking);
    // The page can be destroyed while the question is open, and its members must not be touched
    // then.
    if (!self)
        co_return false;
    if (action == LeaveAction::paid) {
        m_paid = true;
        leaveWith(true);
    } else if (action == LeaveAction::leave) {
        leaveWith(false);
    }
    // "Continue payment" and a dismissed question both end here without a pop, so the page stays
    // as it was.
    co_return false;
}

QCoro::Task<std::optional<PaymentWebPage::LeaveAction>> askPaymentLeave(QWidget *context)
{
    using LeaveAction = PaymentWebPage::LeaveAction;
    const AppLocalizations &l10n = appLocalizations();
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("paymentLeaveDialog"));
    // The width of the other questions: wrapped labels alone would ask for a narrow card, one word a line.
    card->setFixedWidth(style::shop::questionWidth);
    constexpr int side = 24;
    // The labels are wrapped to what the side margins leave of the card: its fixed width less 24
    // on either side.
    const int textWidth = style::shop::questionWidth - 2 * side;
    paintShopFrame(card, &ColorScheme::surfaceContainerHigh, {}, 0, 16);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(side, 24, side, 20);
    column->setSpacing(10);
    column->addWidget(new PaymentMark, 0, Qt::AlignHCenter);
    QLabel *title = shopLabel(l10n.paymentConfirmTitle(), style::TextRole::titleLarge,
                              &ColorScheme::onSurface, 700, true);
    title->setAlignment(Qt::AlignCenter);
    fitWrapped(title, textWidth);
    column->addWidget(title);
    card->setWindowTitle(title->text());
    QLabel *text = shopLabel(l10n.paymentConfirmContent(), style::TextRole::bodyMedium,
                             &ColorScheme::onSurfaceVariant, -1, true);
    text->setAlignment(Qt::AlignCenter);
    fitWrapped(text, textWidth);
    column->addWidget(text);
    column->addSpacing(8);

    auto *paid = new ShopBusyButton(l10n.paymentCompleted());
    paid->setObjectName(QStringLiteral("paymentLeavePaid"));
    paid->setMinimumHeight(44);
    paid->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, 12);
    auto *leave = new ShopButton(l10n.cancelPayment());
    leave->setObjectName(QStringLiteral("paymentLeaveGiveUp"));
    leave->setMinimumHeight(44);
    leave->setFocusLook(&ColorScheme::error, 12);
    applyWithTheme(leave, [leave] {
        leave->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                           "border-radius: 12px; font-weight: 600; }")
                .arg(shopCssColor(style::Theme::current().colors().error)));
    });
    auto *stay = new ShopButton(l10n.continuePayment());
    stay->setObjectName(QStringLiteral("paymentLeaveContinue"));
    stay->setMinimumHeight(40);
    stay->setFlat(true);
    stay->setFocusLook(&ColorScheme::primary, 20);
    applyWithTheme(stay, [stay] {
        stay->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                           "font-weight: 600; }")
                                .arg(shopCssColor(style::Theme::current().colors().primary)));
    });
    column->addWidget(paid);
    column->addWidget(leave);
    column->addWidget(stay);
    // The route is looked up at the click, because the card is in no route yet while it is being
    // built. The value travels as an int, the type that showCommonDialog<int> is asked for below.
    const auto answer = [card](LeaveAction action) {
        if (ModalRoute *route = ModalRoute::of(card))
            route->pop(QVariant(int(action)));
    };
    QObject::connect(paid, &QPushButton::clicked, card, [answer] { answer(LeaveAction::paid); });
    QObject::connect(leave, &QPushButton::clicked, card, [answer] { answer(LeaveAction::leave); });
    QObject::connect(stay, &QPushButton::clicked, card, [answer] { answer(LeaveAction::cancel); });
    auto shown = showCommonDialog<int>(context, card);
    const std::optional<int> picked = co_await std::move(shown);
    // A dismissal is passed on as no value, which a caller can tell from the explicit "Continue
    // payment" (LeaveAction::cancel).
    if (!picked)
        co_return std::nullopt;
    co_return LeaveAction(*picked);
}
