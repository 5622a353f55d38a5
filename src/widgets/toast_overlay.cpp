/*
 * Shows the manager's latest status message as a card over the window and fades from one card to
 * the next. A shownChanged signal runs sync, which swaps the cards and starts one animation;
 * placeCards gives each card its geometry, cuts the overlay's mask to them and reports the height
 * to keep free at the foot. Card sizing, painting and hit testing share the same margin and width
 * helpers, so a change in one of those reaches all three. A card does not remove itself: it emits
 * its message id, and the overlay replaces it when the manager's last message changes.
 */
#include "widgets/toast_overlay.h"

#include "common/common_print.h"
#include "providers/status_manager.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"
#include "widgets/window_container.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

namespace {

constexpr int paddingH = 16;
constexpr int paddingV = 8;
constexpr int gap = 16;
constexpr int actionPaddingH = 8;
constexpr int actionHeight = 32;
// The shadow of elevation 10 needs this much room around the card.
constexpr int shadowRoom = 12;
// Dragged this far sideways, a released card is dismissed.
constexpr int swipeThreshold = 80;

// The text broken into at most `maxLines` lines of `width`, the last one cut with an ellipsis.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    // A card too narrow for its margins and action leaves no text width. The empty list then
    // counts as a text height of zero in sizeFor.
    if (width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes the whole rest of the text, not just what the layout put on
        // it, so elidedText can tell whether anything has to be cut. With maxLines 3 this happens
        // once two lines are stored. simplified() turns line breaks in the rest into spaces, as
        // this is drawn as a single line.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The card's action as a control for the keyboard and the bus. The card draws it and takes the pointer's
// presses on it; this one lies over the drawing, draws nothing itself and lets the pointer through.
class ToastAction : public KeyboardFocusShown<QAbstractButton>
{
  public:
    ToastAction(const QString &label, QWidget *card) : KeyboardFocusShown(card)
    {
        setText(label);
        // Pointer clicks are handled by the card's mouse events, so clicked comes from the
        // keyboard or assistive technology.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A focus event does not name the widget that had the keyboard before; focusChanged does.
        // It can be null, and the QPointer turns null if that widget is destroyed, so cameFrom is
        // tested before use.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now == this)
                cameFrom = old;
        });
    }

    // Where the keyboard was before it came here, to have it back when the card goes.
    QPointer<QWidget> cameFrom;

  protected:
    void paintEvent(QPaintEvent *) override {}
    void focusInEvent(QFocusEvent *event) override
    {
        KeyboardFocusShown::focusInEvent(event);
        // The focus ring is drawn in the card's paintEvent, so the card has to repaint when this
        // button gains or loses the keyboard.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        KeyboardFocusShown::focusOutEvent(event);
        parentWidget()->update();
    }
};

} // namespace

// The body reads m_actionLabel because the parameter has already been moved from. Without a label
// no button is created and m_action stays null, which the other methods check.
ToastCard::ToastCard(QString id, QString text, std::optional<QString> actionLabel, QWidget *parent)
    : AnnouncedMessage(parent), m_id(std::move(id)), m_text(CommonPrint::mask(text)),
      m_actionLabel(std::move(actionLabel))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    if (m_actionLabel) {
        auto *action = new ToastAction(*m_actionLabel, this);
        action->setObjectName(QStringLiteral("toastAction"));
        connect(action, &QAbstractButton::clicked, this, [this, action] {
            // The card goes as its action runs: the keyboard is back where it came from first, so what the
            // action opens gives it back there when it closes.
            if (action->hasFocus() && action->cameFrom && action->cameFrom->isVisible() &&
                action->cameFrom->isEnabled())
                action->cameFrom->setFocus(Qt::OtherFocusReason);
            // The same signal as a pointer click in mouseReleaseEvent, so both ways of pressing
            // end in the same handling.
            Q_EMIT actionPressed(m_id);
        });
        m_action = action;
    }
}

// This runs before the QWidget base destroys its children, so the button still exists here. The
// cast holds because the constructor sets m_action to nothing but a ToastAction.
ToastCard::~ToastCard()
{
    // The card goes with the keyboard on its action: the keyboard goes back to where it was.
    if (auto *action = static_cast<ToastAction *>(m_action);
        action && action->hasFocus() && action->cameFrom && action->cameFrom->isVisible() &&
        action->cameFrom->isEnabled())
        action->cameFrom->setFocus(Qt::OtherFocusReason);
}

void ToastCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button must lie exactly over its drawing, and actionRect depends on the card's size.
    if (m_action)
        m_action->setGeometry(actionRect());
}

QSize ToastCard::actionSize() const
{
    if (!m_actionLabel)
        return QSize();
    const QFontMetrics metrics(style::Theme::current().font(style::TextRole::labelLarge));
    return QSize(metrics.horizontalAdvance(*m_actionLabel) + 2 * actionPaddingH, actionHeight);
}

int ToastCard::textWidthFor(int cardWidth) const
{
    // A 500 wide card without an action leaves 500 - 32 = 468 for the text. A label 60 wide makes
    // an action of 76, which leaves 468 - 16 - 76 = 376.
    int width = cardWidth - 2 * paddingH;
    if (m_actionLabel)
        width -= gap + actionSize().width();
    return qMax(0, width);
}

int ToastCard::shadowMargin() const
{
    return m_docked ? 0 : shadowRoom;
}

QSize ToastCard::sizeFor(int availableWidth) const
{
    // The result includes the shadow room on every side. With 776 available, a floating card is
    // 500 wide and the widget 524. Three lines of 20 give 60 + 16 = 76, so the widget is 100 high;
    // a single line stays at the minimum of 54, so 78.
    const int cardWidth = qMax(0, m_docked ? availableWidth : qMin(availableWidth, maxWidth));
    const style::Theme &theme = style::Theme::current();
    const QFont font = theme.font(style::TextRole::labelLarge);
    const QStringList lines = wrappedLines(m_text, font, textWidthFor(cardWidth), maxLines);
    const int textHeight = int(std::ceil(lines.size() * theme.lineHeight(style::TextRole::labelLarge)));
    const int content = qMax(textHeight, m_actionLabel ? actionHeight : 0);
    return QSize(cardWidth + 2 * shadowMargin(),
                 qMax(minHeight, content + 2 * paddingV) + 2 * shadowMargin());
}

QRect ToastCard::actionRect() const
{
    if (!m_actionLabel)
        return QRect();
    const QSize size = actionSize();
    const int room = shadowMargin();
    const QRect card = rect().adjusted(room, room, -room, -room);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1. In a
    // 524 wide floating widget the card's right() is 511, so an action of 76 starts at 420 and
    // ends 16 before the card's edge.
    return QRect(card.right() - paddingH - size.width() + 1, card.center().y() - size.height() / 2,
                 size.width(), size.height());
}

void ToastCard::setTone(MessageTone tone)
{
    m_tone = tone;
    update();
}

// Docking drops the shadow margin, so sizeFor and actionRect answer differently afterwards, but
// only a repaint is asked for here. Call it before the card is given its geometry, as sync does.
void ToastCard::setDocked(bool docked)
{
    m_docked = docked;
    if (m_action)
        m_action->setFocusPolicy(docked ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void ToastCard::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void ToastCard::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // A drag moves only the drawing; the widget and the overlay's mask stay where they are.
    painter.translate(m_dragOffset, 0);

    const int room = shadowMargin();
    const QRectF card = QRectF(rect()).adjusted(room, room, -room, -room);
    // A soft shadow: a few widening, fading outlines below the card.
    painter.setPen(Qt::NoPen);
    // For a room of 12 this draws six shapes, from the widest at alpha 0.01 to the narrowest at
    // about 0.05. The widest reaches 12 below the card, just filling the room. A docked card has
    // no room, so the loop, with its division by room, does not run.
    for (int i = room; i > 0; i -= 2) {
        const qreal alpha = 0.05 * (1.0 - qreal(i) / room) + 0.01;
        painter.setBrush(
            style::withOpacity(colors.shadow.isValid() ? colors.shadow : QColor(Qt::black), alpha));
        painter.drawRoundedRect(card.adjusted(-i / 2.0, -i / 4.0, i / 2.0, i), cornerRadius + i / 2.0,
                                cornerRadius + i / 2.0);
    }
    QPainterPath shape;
    const qreal corner = m_docked ? 0 : cornerRadius;
    shape.addRoundedRect(card, corner, corner);
    // The tone picks the card's fill and the text colour that goes on it; a plain card falls
    // through to the surface colours below.
    const auto [fill, ink] = [&]() -> std::pair<QColor, QColor> {
        switch (m_tone) {
        case MessageTone::success:
            return {QColor::fromRgba(style::shop::successGreen), Qt::white};
        case MessageTone::error:
            return {QColor::fromRgba(style::shop::failureRed), Qt::white};
        case MessageTone::themeError:
            return {colors.error, colors.onError};
        case MessageTone::themePrimary:
            return {colors.primary, colors.onPrimary};
        case MessageTone::plain:
            break;
        }
        return {colors.surfaceContainerHigh, colors.onSurfaceVariant};
    }();
    const bool toned = m_tone != MessageTone::plain;
    painter.fillPath(shape, fill);

    const QFont font = theme.font(style::TextRole::labelLarge);
    painter.setFont(font);
    painter.setPen(ink);
    const int textWidth = textWidthFor(int(card.width()));
    // Wrapped with the same font, width and limit as in sizeFor, so the lines drawn are the ones
    // the height was computed for.
    const QStringList lines = wrappedLines(m_text, font, textWidth, maxLines);
    const qreal lineHeight = theme.lineHeight(style::TextRole::labelLarge);
    // The block of lines is centred: two lines of 20 start 20 above the card's middle.
    qreal y = card.center().y() - lines.size() * lineHeight / 2;
    for (const QString &line : lines) {
        painter.drawText(QRectF(card.left() + paddingH, y, textWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }

    if (m_actionLabel) {
        const QRectF button = actionRect();
        painter.setPen(Qt::NoPen);
        // On a coloured card the action is in the card's text colour on a faint pill of it.
        const QColor actionText = toned ? ink : colors.onSecondaryContainer;
        painter.setBrush(toned ? style::withOpacity(ink, 0.18) : colors.secondaryContainer);
        painter.drawRoundedRect(button, button.height() / 2, button.height() / 2);
        if (m_actionDown) {
            painter.setBrush(style::withOpacity(actionText, style::stateLayer::pressed));
            painter.drawRoundedRect(button, button.height() / 2, button.height() / 2);
        }
        if (showsKeyboardFocus(m_action))
            paintFocusRing(painter, button, button.height() / 2);
        painter.setPen(actionText);
        painter.drawText(button, Qt::AlignCenter | Qt::TextSingleLine, *m_actionLabel);
    }
}

void ToastCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press on the action leaves m_pressPos unset, so it can't turn into a swipe.
    if (actionRect().contains(event->position().toPoint())) {
        m_actionDown = true;
        update();
        return;
    }
    m_pressPos = event->position().toPoint();
}

void ToastCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPos)
        return;
    m_dragOffset = event->position().toPoint().x() - m_pressPos->x();
    update();
}

void ToastCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_actionDown) {
        m_actionDown = false;
        update();
        // Letting go outside the action cancels the press, as with an ordinary button.
        if (actionRect().contains(event->position().toPoint()))
            Q_EMIT actionPressed(m_id);
        return;
    }
    // Either direction counts: -80 dismisses, while 79 puts the card back in place. The drag state
    // is cleared before the signal, so a dismissed card fades out from its resting position.
    const bool swiped = std::abs(m_dragOffset) >= swipeThreshold;
    m_pressPos.reset();
    m_dragOffset = 0;
    update();
    if (swiped)
        Q_EMIT dismissed(m_id);
}

// The manager is kept by reference and must outlive the overlay. The closing sync picks up a
// message that was already shown before the connection was made, and a theme change places the
// cards again because their size follows its font.
ToastOverlay::ToastOverlay(StatusManager &manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    connect(&m_manager, &StatusManager::shownChanged, this, &ToastOverlay::sync);
    connect(&style::Theme::current(), &style::Theme::changed, this, &ToastOverlay::placeCards);
    sync();
}

void ToastOverlay::sync()
{
    const QList<CommonMessage> &shown = m_manager.shown();
    const std::optional<CommonMessage> last = shown.isEmpty() ? std::nullopt : std::optional(shown.last());
    // The list can change without its last message changing; the card then stays as it is instead
    // of fading in again.
    if (m_card && last && m_card->id() == last->id)
        return;

    if (m_fade)
        m_fade->stop();
    // Stopping an animation midway emits no finished signal, so a card still fading out from the
    // previous change is deleted here. At most two cards exist at a time: the one leaving and the
    // current one.
    delete m_leaving;
    m_leaving = m_card;
    m_card = nullptr;
    if (last) {
        std::optional<QString> label;
        if (last->actionState)
            label = last->actionState->label;
        auto *card = new ToastCard(last->id, last->text, label, this);
        card->setTone(last->tone);
        card->setDocked(last->duration == StatusManager::untilDismissed);
        connect(card, &ToastCard::dismissed, &m_manager, &StatusManager::cancelMessage);
        connect(card, &ToastCard::actionPressed, &m_manager, &StatusManager::pressAction);
        // Transparent before it is shown, so it does not flash up ahead of the fade.
        card->setOpacity(0);
        card->show();
        m_card = card;
    }

    // Fade through: the old card fades out in the first part, the new one fades in after it.
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(int(style::motion::standardDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The value runs from 0 to 1. At 0.175 the old card is at half opacity and at 0.35 it is gone;
    // at 0.675 the new one is halfway along its curve. Either card may be missing, for the first
    // message or after the last.
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal t = value.toReal();
        if (m_leaving)
            m_leaving->setOpacity(qMax(0.0, 1.0 - t / 0.35));
        if (m_card)
            m_card->setOpacity(
                style::motion::transform(style::motion::Curve::decelerate, qMax(0.0, (t - 0.35) / 0.65)));
    });
    // The mask and the foot strip still include the old card until now, so the cards are placed
    // again once it is deleted.
    connect(fade, &QVariantAnimation::finished, this, [this] {
        delete m_leaving;
        if (m_card)
            m_card->setOpacity(1.0);
        placeCards();
    });
    m_fade = fade;
    placeCards();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void ToastOverlay::reserveFoot(int height)
{
    // Under another kind of parent nothing is reserved. A height of 0 is passed on whenever no
    // docked card is left.
    if (auto *container = qobject_cast<WindowContainer *>(parentWidget()))
        container->setFootInset(height);
}

void ToastOverlay::placeCards()
{
    // topOffset counts from the window's top, but geometry is relative to the overlay. An overlay
    // lying 40 below the window's top puts the card at 96 + 8 - 40 = 64; one lying 120 below would
    // give -16, which becomes 0.
    const int fromWindowTop = parentWidget() ? mapTo(window(), QPoint(0, 0)).y() : 0;
    const int top = qMax(0, topOffset + topGap - fromWindowTop);
    const int available = width() - 2 * sidePadding;
    QRegion visible;
    int foot = 0;
    // While they fade, both cards count for the mask and the foot, so a leaving docked card keeps
    // its strip until it is deleted.
    for (ToastCard *card : {m_leaving.data(), m_card.data()}) {
        if (!card)
            continue;
        QRect geometry;
        if (card->isDocked()) {
            const QSize size = card->sizeFor(width());
            geometry = QRect(0, height() - size.height(), size.width(), size.height());
            foot = qMax(foot, size.height());
        } else {
            // In an overlay 800 wide the widget of 524 starts at 800 - 12 - 524 + 12 = 276. The
            // visible card then runs from 288 to 788, 12 short of the edge.
            const QSize size = card->sizeFor(available);
            // The card's shadow room reaches into the side padding.
            geometry = QRect(width() - sidePadding - size.width() + shadowRoom, top - shadowRoom,
                             size.width(), size.height());
        }
        card->setGeometry(geometry);
        visible += geometry;
    }
    reserveFoot(foot);
    if (visible.isEmpty()) {
        clearMask();
        hide();
        return;
    }
    setMask(visible);
    show();
    raise();
}
