/*
 * Draws a collapsible card in which the user types a gift-card code and redeems it through the API
 * service. A tap on the title row folds the body in or out; the button and the Enter key both lead
 * to one coroutine, which picks the API call from the remote config, reports the outcome through
 * the global notifier and tells the owner by callback on success. A busy flag shared by these
 * paths keeps one card from running two redemptions at once. Texts are set apart from
 * construction, so a change of language can set them again.
 */
#include "pages/account/profile_gift_card.h"

#include "api/api_service.h"
#include "common/exception_text.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/account/account_kit.h"
#include "state.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The remote config's exchange value that selects the second redeem call; any other value, or no
// config at all, takes the default one.
constexpr int kGiftCardRoute = 2;

// The tappable title row of the card: its parts draw themselves, the row only its focus look.
class GiftCardHeader : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit GiftCardHeader(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {200, 48}; }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!focusShown())
            return;
        QPainter painter(this);
        paintFocusLook(painter, QRectF(rect()), style::radius::large,
                       style::Theme::current().colors().onSurface);
    }
};

} // namespace

// The callback may be empty. The controls are built first, because the applyTexts and syncClear
// calls at the end reach into them.
ProfileGiftCardRedeem::ProfileGiftCardRedeem(std::function<void()> onRedeemed, QWidget *parent)
    : QWidget(parent), m_onRedeemed(std::move(onRedeemed))
{
    setObjectName(QStringLiteral("gift_card_manager"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new GiftCardHeader(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(14);
    row->addWidget(new IconView(
        Icons::redeem, 22, [] { return style::Theme::current().colors().primary; }, m_header));
    auto *title = accountLabel(QString(), style::TextRole::bodyLarge, m_header);
    title->setObjectName(QStringLiteral("giftCardTitle"));
    // Lets a click on the text fall through to the header, so the whole row toggles the card.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title, 1);
    m_mark = new IconView(Icons::expand_more, 20, m_header);
    row->addWidget(m_mark);
    column->addWidget(m_header);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(16, 0, 16, 14);
    body->setSpacing(10);
    m_code = new OutlinedLineEdit(m_body);
    body->addWidget(m_code);
    m_redeem = new AccountButton(AccountButton::Look::filled, QString(), Icons::redeem, m_body);
    m_redeem->setObjectName(QStringLiteral("redeemButton"));
    body->addWidget(m_redeem);
    column->addWidget(m_body);
    m_body->hide();

    // The clear action lives inside the field and shows only while it holds text.
    auto *clear = m_code->addAction(QIcon(), QLineEdit::TrailingPosition);
    // clearAction finds the action by this name, so the two strings must stay equal.
    clear->setObjectName(QStringLiteral("clearCode"));
    {
        QPixmap pixmap(48, 48);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // An 8-pixel margin on each side centres the 32-pixel glyph: 8 + 32 + 8 = 48.
        paintIcon(painter, Icons::close, QRectF(8, 8, 32, 32),
                         style::Theme::current().colors().onSurfaceVariant);
        painter.end();
        clear->setIcon(QIcon(pixmap));
    }
    connect(clear, &QAction::triggered, m_code, [this] { m_code->clear(); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { syncClear(); });
    // Without this check, Enter in an emptied field during a running redemption would bring up the
    // "enter a code" notice, since redeemGiftCard tests for an empty code before it tests the
    // flag.
    connect(m_code, &QLineEdit::returnPressed, this, [this] {
        if (!m_redeeming)
            redeemGiftCard();
    });
    connect(m_redeem, &QAbstractButton::clicked, this, [this] { redeemGiftCard(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { applyTexts(); });
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
    applyTexts();
    syncClear();
}

QAction *ProfileGiftCardRedeem::clearAction() const
{
    for (QAction *action : m_code->actions()) {
        if (action->objectName() == QStringLiteral("clearCode"))
            return action;
    }
    return nullptr;
}

// Runs on every text change, clearing from code included; the constructor calls it once because
// the initially empty field has emitted no change.
void ProfileGiftCardRedeem::syncClear()
{
    if (QAction *clear = clearAction())
        clear->setVisible(!m_code->text().isEmpty());
}

void ProfileGiftCardRedeem::applyTexts()
{
    const AppLocalizations &l = appLocalizations();
    if (auto *title = m_header->findChild<QLabel *>(QStringLiteral("giftCardTitle")))
        title->setText(l.redeemGiftCard());
    m_header->setAccessibleName(l.redeemGiftCard());
    setFieldPlaceholder(m_code, l.pleaseInputGiftCardCode());
    m_redeem->setText(l.redeem());
}

void ProfileGiftCardRedeem::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    m_mark->setIcon(expanded ? Icons::expand_less : Icons::expand_more);
    // Comes after the body is shown, so that the field is visible when it takes the focus.
    if (expanded)
        m_code->setFocus();
    updateGeometry();
}

void ProfileGiftCardRedeem::reset()
{
    m_code->clear();
    setExpanded(false);
}

QCoro::Task<> ProfileGiftCardRedeem::redeemGiftCard()
{
    // Surrounding blanks are dropped: "  AB12 " is sent as "AB12", and a field of spaces counts as
    // empty.
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        globalState().showNotifier(appLocalizations().pleaseInputGiftCardCode());
        co_return;
    }
    if (m_redeeming)
        co_return;
    // The card can be destroyed while the request is awaited, so members are touched afterwards
    // only if this pointer still holds.
    QPointer<ProfileGiftCardRedeem> self(this);
    // Set before the coroutine first suspends, so a second tap already finds it.
    m_redeeming = true;
    m_redeem->setBusy(true);
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    const int exchange = config ? config->exchange : 0;
    // The exception is kept rather than handled in the catch block, so that success and failure
    // both pass the check on self first.
    std::exception_ptr failure;
    try {
        auto redeeming = exchange == kGiftCardRoute ? apiService().redeemXboardGiftCard(code)
                                                    : apiService().redeemGiftCard(code);
        co_await std::move(redeeming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the typed code in the field, ready for another try; only success clears it
    // and calls back.
    if (failure) {
        globalState().showNotifier(failureWithReason(appLocalizations().redeemGiftCardFailed(), failure));
    } else {
        globalState().showNotifier(appLocalizations().redeemGiftCardSuccess());
        m_code->clear();
        if (m_onRedeemed)
            m_onRedeemed();
    }
    m_redeeming = false;
    m_redeem->setBusy(false);
}

void ProfileGiftCardRedeem::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::withOpacity(c.outlineVariant, 0.7), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel insets put the 1-pixel pen on whole pixels, which keeps the straight edges
    // sharp: in a 300 by 60 card the frame runs from 8.5 to 291.5 across and from 4.5 to 55.5
    // down.
    painter.drawRoundedRect(QRectF(rect()).adjusted(8.5, 4.5, -8.5, -4.5), style::radius::medium,
                            style::radius::medium);
}
