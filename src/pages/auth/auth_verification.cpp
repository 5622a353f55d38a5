/*
 * Sends e-mail verification codes for the sign-in pages, with a countdown that blocks a new
 * request for a while, and provides the two input fields around it. A click on the send button
 * reaches the owner as a signal. The owner is expected to run the sending coroutine, which starts
 * the countdown only after the request succeeds. The countdown's changed signal then redraws the
 * button. The whitelisted e-mail field is a text field with a suffix selector laid over its end,
 * so the field's blank suffix and the selector's geometry both derive from one measured slot width
 * and must change together.
 */
#include "pages/auth/auth_verification.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "pages/auth/auth_page_kit.h"
#include "providers/status_manager.h"
#include "widgets/icon.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QSpacerItem>
#include <cmath>

// ---- EmailCountdownController ------------------------------------------------------------------------

void EmailCountdownController::start()
{
    // Cancelling first lets a running countdown be restarted without two timers ticking the same
    // counter.
    m_timer.cancel();
    m_seconds = startSeconds;
    m_active = true;
    m_timer = appClock().startRepeating(std::chrono::seconds(1), [this] { tick(); });
    Q_EMIT changed();
}

void EmailCountdownController::tick()
{
    // The step that would reach 0 ends the countdown instead: from 2 the tick leaves 1 and stays
    // active, and from 1 it sets 0 and goes inactive. A label drawn while active therefore never
    // reads "0s".
    const int left = m_seconds - 1;
    if (left <= 0) {
        m_seconds = 0;
        m_active = false;
        m_timer.cancel();
    } else {
        m_seconds = left;
    }
    // Emitted after the state is settled, because listeners read the seconds and the active flag
    // back from inside the signal.
    Q_EMIT changed();
}

// ---- Sending -----------------------------------------------------------------------------------------

QCoro::Task<> sendAuthEmailVerificationCode(QWidget *context, EmailCountdownController *countdown,
                                            QString email,
                                            std::function<void(std::optional<QString>)> onError,
                                            std::function<void(bool)> onSending,
                                            std::optional<QString> emptyEmailMessage, bool forPasswordReset,
                                            AuthHumanCheck humanCheck)
{
    // Both objects can be destroyed while the coroutine is suspended, so they are held weakly and
    // tested again after an await. Once the page is gone neither callback is called, as they may
    // refer to it.
    QPointer<QWidget> page(context);
    QPointer<EmailCountdownController> timer(countdown);
    // A missing or running countdown ends the call silently: no error is reported and the sending
    // state is not touched.
    if (!timer || timer->isActive())
        co_return;
    if (email.isEmpty()) {
        onError(emptyEmailMessage.value_or(appLocalizations().pleaseInputEmail()));
        co_return;
    }
    // From here on, each exit with the page still alive must report false again, or the button
    // would stay disabled.
    onSending(true);
    onError(std::nullopt);
    try {
        QString token;
        if (humanCheck) {
            auto checking = humanCheck();
            const std::optional<QString> answer = co_await std::move(checking);
            if (!page)
                co_return;
            // No answer and a blank answer both count as a check that was not passed. Nothing is
            // sent and the countdown does not start, so the user can try again at once.
            if (!answer || answer->trimmed().isEmpty()) {
                onError(appLocalizations().securityVerificationRequired());
                onSending(false);
                co_return;
            }
            token = answer->trimmed();
        }
        auto sending = apiService().sendEmailVerify(email, forPasswordReset, token);
        co_await std::move(sending);
        if (!page)
            co_return;
        // The countdown starts before the sending state is dropped below, so there is no moment
        // between the two in which the button could be enabled.
        if (timer)
            timer->start();
        showNotifier(appLocalizations().emailCodeSendSuccess());
    } catch (...) {
        // Failures of the human check and of the request both land here, past the start of the
        // countdown, so a failed attempt costs no waiting time. The current exception has to be
        // read inside the handler.
        if (page)
            onError(formatPanelError(std::current_exception()));
    }
    if (page)
        onSending(false);
}

// ---- EmailCountdownSendButton ------------------------------------------------------------------------

EmailCountdownSendButton::EmailCountdownSendButton(EmailCountdownController *countdown, QWidget *parent)
    : KeyboardFocusShown(parent), m_countdown(countdown)
{
    setObjectName(QStringLiteral("sendCodeButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(72, 46);
    // The fixed height also applies before a layout has run, which lets the code field read
    // height() while it is still being built.
    setFixedHeight(46);
    if (m_countdown)
        connect(m_countdown, &EmailCountdownController::changed, this, [this] { refresh(); });
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

void EmailCountdownSendButton::setSending(bool sending)
{
    m_sending = sending;
    refresh();
}

QString EmailCountdownSendButton::label() const
{
    if (m_countdown && m_countdown->isActive())
        return QString::number(m_countdown->seconds()) + QStringLiteral("s");
    return appLocalizations().send();
}

void EmailCountdownSendButton::refresh()
{
    // Sending and counting block the button independently, so the end of one does not enable it
    // while the other still holds.
    setEnabled(!(m_countdown && m_countdown->isActive()) && !m_sending);
    setText(label());
    updateGeometry();
    update();
}

QSize EmailCountdownSendButton::sizeHint() const
{
    // Measured from the word for sending and not from the current label, so the button keeps its
    // width while the seconds run. A word 60 wide gives 92, and one 30 wide gives 62, which is
    // raised to 72.
    QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    style::setTextPixelSize(font, 14);
    style::setTextWeight(font, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(appLocalizations().send());
    return {std::max(72, textWidth + 32), 46};
}

void EmailCountdownSendButton::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on whole pixels and keeps it from being cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text;
    if (isEnabled()) {
        painter.setPen(QPen(style::withOpacity(colors.primary, 0.45), 1));
        painter.setBrush(style::withOpacity(colors.primary, underMouse() || isDown() ? 0.12 : 0.06));
        text = colors.primary;
    } else {
        painter.setPen(QPen(style::withOpacity(colors.outlineVariant, 0.45), 1));
        painter.setBrush(style::withOpacity(colors.surfaceContainerHighest, 0.45));
        text = style::withOpacity(colors.onSurfaceVariant, 0.7);
    }
    painter.drawRoundedRect(box, 12, 12);
    if (focusShown() && isEnabled()) {
        painter.setPen(QPen(colors.primary, 2));
        painter.setBrush(Qt::NoBrush);
        // One pixel further in, with the radius reduced by the same one, so the ring's corners
        // stay concentric with the box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
    const bool counting = m_countdown && m_countdown->isActive();
    QFont font = theme.font(style::TextRole::labelLarge);
    style::setTextPixelSize(font, counting ? 13 : 14);
    style::setTextWeight(font, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(rect(), Qt::AlignCenter, label());
}

void EmailCountdownSendButton::enterEvent(QEnterEvent *event)
{
    // The hover state is not stored: paintEvent asks underMouse(), so entering and leaving only
    // need to request a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void EmailCountdownSendButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- AuthVerificationCodeField -----------------------------------------------------------------------

AuthVerificationCodeField::AuthVerificationCodeField(
    const QString &label, EmailCountdownController *countdown,
    std::function<std::optional<QString>(const QString &)> validator, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_field = makeAuthFormField(label, appLocalizations().pleaseInputEmailCode(), std::move(validator), this);
    m_field->setObjectName(QStringLiteral("emailCodeField"));
    row->addWidget(m_field, 1, Qt::AlignTop);
    m_send = new EmailCountdownSendButton(countdown, this);
    // The button sits centred on the field's box, below the floating label.
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    // Starts at zero height and gets its size from placeSendButton(). The column layout owns it,
    // so it must not be deleted separately. The stretch below the button takes up the remaining
    // height.
    m_sendOffset = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    buttonColumn->addItem(m_sendOffset);
    buttonColumn->addWidget(m_send);
    buttonColumn->addStretch(1);
    row->addLayout(buttonColumn);
    // Needs the field, the spacer and the button, so it comes after all three exist.
    placeSendButton();
    connect(m_field, &OutlinedTextField::heightChanged, this, [this] { placeSendButton(); });
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        // The button disables itself while the code is on its way, which would pass the focus on to the
        // next control (the form's submit, where Enter would go without a code): the code is typed next.
        m_field->editor()->setFocus(Qt::OtherFocusReason);
        // Emitted after the focus has moved, since a directly connected slot may disable the
        // button before the signal returns.
        Q_EMIT sendRequested();
    });
}

void AuthVerificationCodeField::placeSendButton()
{
    centreBesideFieldBox(m_field, m_sendOffset, m_send->height());
}

QString AuthVerificationCodeField::text() const
{
    return m_field->text();
}

bool AuthVerificationCodeField::validate()
{
    return m_field->validate();
}

void AuthVerificationCodeField::setLabel(const QString &label)
{
    // The hint is read again from the current localizations and the button redraws its label the
    // same way, so this also serves a change of language.
    m_field->setTexts(label, appLocalizations().pleaseInputEmailCode());
    m_send->update();
}

// ---- AuthWhitelistEmailField -------------------------------------------------------------------------

namespace {

// Shared by the slot measurement and the selector's painting. If the two used different fonts, a
// suffix could be elided in a slot measured for it.
QFont suffixFont()
{
    QFont font = style::Theme::current().font(style::TextRole::bodyLarge);
    style::setTextPixelSize(font, 15);
    return font;
}

// The chosen suffix and a drop-down arrow, right-aligned in the slot.
class SuffixSelector : public KeyboardFocusShown<QAbstractButton>
{
  public:
    explicit SuffixSelector(QWidget *parent) : KeyboardFocusShown(parent)
    {
        setObjectName(QStringLiteral("suffixSelector"));
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab only, so clicking the selector does not take the focus away from the
        // text being typed.
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || focusShown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(theme.colors().onSurface, style::stateLayer::hover));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QRectF arrow(width() - 4 - 20, (height() - 20) / 2.0, 20, 20);
        paintIcon(painter, Icons::arrow_drop_down, arrow, theme.colors().onSurfaceVariant);
        painter.setFont(suffixFont());
        painter.setPen(style::withOpacity(theme.colors().onSurface, 0.85));
        // The text gets the width minus 28: 4 on the left, then the 20-wide arrow with 4 to its
        // right. In a slot 115 wide the arrow starts at 91 and the text has 87.
        const QRectF textBox(4, 0, arrow.left() - 4, height());
        const QString shown =
            QFontMetrics(suffixFont()).elidedText(text(), Qt::ElideRight, int(textBox.width()));
        painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter, shown);
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

} // namespace

int AuthWhitelistEmailField::measureSuffixSlotWidth(const QStringList &suffixes)
{
    if (suffixes.isEmpty())
        return 96;
    const QFontMetricsF metrics(suffixFont());
    qreal widest = 0;
    for (const QString &suffix : suffixes)
        widest = std::max(widest, metrics.horizontalAdvance(suffix));
    // The 34 covers the 28 that the selector's painting takes and 6 to spare: a widest suffix of
    // 80.3 is rounded up to 81 and gives a slot of 115.
    return int(std::ceil(widest)) + 34;
}

QString AuthWhitelistEmailField::resolveInitialSuffix(const QStringList &suffixes,
                                                      const std::optional<QString> &initial)
{
    // An initial suffix that is not in the list is ignored in favour of the first entry. An empty
    // list yields an empty string, not an error.
    if (initial && suffixes.contains(*initial))
        return *initial;
    return suffixes.value(0);
}

AuthWhitelistEmailField::AuthWhitelistEmailField(
    const QString &label, const QString &hint,
    std::function<std::optional<QString>(const QString &)> validator, QWidget *parent)
    : QWidget(parent), m_label(label), m_hint(hint), m_validator(std::move(validator))
{
    // Created before the field, because rebuildField() places and raises the selector.
    m_selector = new SuffixSelector(this);
    connect(m_selector, &QAbstractButton::clicked, this, [this] {
        // A tap while the menu is open closes it (the menu's barrier takes that tap itself).
        if (!m_menuOpen)
            openMenu();
    });
    rebuildField();
}

// Replaces the text field, since its blank suffix is passed in as a construction option. Only the
// typed text is carried over, and the focus proxy and the connections are set up anew because they
// belonged to the deleted field.
void AuthWhitelistEmailField::rebuildField()
{
    const QString kept = m_field ? m_field->text() : QString();
    delete m_field;
    TextFieldOptions options = authFormFieldOptions(m_label, m_hint, m_validator);
    options.inputFormatters = {usernameInputFormatter()};
    // The field keeps the room the selector lies over free at the end of its line with a suffix of
    // blanks, measured as the field measures it. The selector ends 4 before the field's edge; the field
    // already keeps its padding (16) and a gap (8) before its suffix, and the text stops 4 before the
    // selector: the room the hint may wrap in is then not cut short any further.
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::bodyLarge));
    // A slot of 115 gives a room of 99. With blanks 16 wide, six reach 96 and a seventh is added.
    // The limit of 64 ends the loop even if the font gives the blank no width.
    const qreal room = m_slotWidth + 4 + 4 - 16 - 8;
    QString blanks;
    while (metrics.horizontalAdvance(blanks) < room && blanks.size() < 64)
        blanks.append(QChar(0x2003));
    options.suffixText = blanks;
    m_field = new OutlinedTextField(std::move(options), kept, this);
    m_field->setObjectName(QStringLiteral("emailField"));
    m_field->setGeometry(rect());
    // A child created after its parent is already visible stays hidden until it is shown
    // explicitly.
    m_field->show();
    setFocusProxy(m_field);
    connect(m_field, &OutlinedTextField::heightChanged, this, [this] {
        updateGeometry();
        placeSelector();
    });
    connect(m_field, &OutlinedTextField::enterPressed, this, &AuthWhitelistEmailField::enterPressed);
    updateGeometry();
    placeSelector();
    // The new field is stacked above the older selector and would otherwise cover it and take its
    // clicks.
    m_selector->raise();
}

QSize AuthWhitelistEmailField::sizeHint() const
{
    return m_field->sizeHint();
}

int AuthWhitelistEmailField::heightForWidth(int width) const
{
    return m_field->heightForWidth(width);
}

void AuthWhitelistEmailField::setSuffixes(const QStringList &suffixes,
                                          const std::optional<QString> &initialSuffix)
{
    // Repeating the same configuration keeps the suffix the user has chosen. A changed list or
    // initial value resets the choice.
    if (suffixes == m_suffixes && initialSuffix == m_initial && !m_selected.isEmpty())
        return;
    m_suffixes = suffixes;
    m_initial = initialSuffix;
    m_selected = resolveInitialSuffix(m_suffixes, m_initial);
    const int slot = measureSuffixSlotWidth(m_suffixes);
    const bool widthChanged = slot != m_slotWidth;
    // Has to be stored before rebuildField(), which computes the blanks from it. An unchanged
    // width skips the rebuild, so the existing field stays in place.
    m_slotWidth = slot;
    if (widthChanged)
        rebuildField();
    m_selector->setText(m_selected);
    placeSelector();
}

void AuthWhitelistEmailField::selectSuffix(const QString &suffix)
{
    // The list can be replaced while a menu built from the old one is open, so a suffix that is no
    // longer offered is ignored.
    if (suffix == m_selected || !m_suffixes.contains(suffix))
        return;
    m_selected = suffix;
    m_selector->setText(m_selected);
    m_selector->update();
}

QString AuthWhitelistEmailField::resolvedEmail() const
{
    const QString user = m_field->text().trimmed();
    if (user.isEmpty())
        return QString();
    return user + m_selected;
}

QString AuthWhitelistEmailField::text() const
{
    return m_field->text();
}

void AuthWhitelistEmailField::setText(const QString &text)
{
    m_field->setText(text);
}

bool AuthWhitelistEmailField::validate()
{
    return m_field->validate();
}

void AuthWhitelistEmailField::setTexts(const QString &label, const QString &hint)
{
    m_label = label;
    m_hint = hint;
    m_field->setTexts(label, hint);
}

void AuthWhitelistEmailField::openMenu()
{
    if (m_menuOpen || m_suffixes.isEmpty())
        return;
    // The menu's callbacks may run after this field is destroyed, so they hold it weakly and carry
    // their own copy of the suffix.
    QPointer<AuthWhitelistEmailField> self(this);
    std::vector<PopupMenuItemData> items;
    for (const QString &suffix : m_suffixes) {
        PopupMenuItemData item;
        item.label = suffix;
        item.onPressed = [self, suffix] {
            if (self)
                self->selectSuffix(suffix);
        };
        if (suffix == m_selected)
            item.icon = Icons::check;
        items.push_back(std::move(item));
    }
    auto *menu = new CommonPopupMenu(std::move(items));
    // 6 below the selector, its right edge on the selector's.
    const QPoint topLeft = m_selector->mapToGlobal(QPoint(0, 0));
    const QPointF anchor(topLeft.x() + m_selector->width() - CommonPopupRoute::anchorShift.x(),
                         topLeft.y() + m_selector->height() + 6 - CommonPopupRoute::anchorShift.y());
    auto *route = new CommonPopupRoute(this, menu, anchor);
    // Stays set until the route reports that it was popped, which keeps a second menu from being
    // opened over the first.
    m_menuOpen = true;
    connect(route, &ModalRoute::popped, this, [self] {
        if (self)
            self->m_menuOpen = false;
    });
}

void AuthWhitelistEmailField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The field is resized first, and the selector is then placed from the field's height at the
    // new width.
    m_field->setGeometry(rect());
    placeSelector();
}

void AuthWhitelistEmailField::placeSelector()
{
    const style::Theme &theme = style::Theme::current();
    // The outlined box starts half a small text line down, as the floating label straddles its top
    // edge.
    const int boxTop = int(std::ceil(theme.lineHeight(style::TextRole::bodySmall) / 2));
    // An error text below the box adds to the field's height, so one small line and a gap of 4 are
    // taken off to keep the selector centred on the box. With a line of 16, a height of 64 without
    // an error and one of 84 with it both give a box of 56.
    const int boxHeight = m_field->errorText() ? m_field->heightForWidth(width()) - boxTop -
                                                     int(theme.lineHeight(style::TextRole::bodySmall)) - 4
                                               : m_field->heightForWidth(width()) - boxTop;
    // Leaves 4 free above and below, within 24 to 40: a box of 56 gives 48, cut to 40, so the
    // selector starts 8 below the box's top. The max in the next statement keeps that offset from
    // going negative when the box is lower than 24.
    const int height = std::min(40, std::max(24, boxHeight - 8));
    m_selector->setGeometry(width() - m_slotWidth - 4, boxTop + (std::max(boxHeight, height) - height) / 2,
                            m_slotWidth, height);
    m_selector->raise();
}
