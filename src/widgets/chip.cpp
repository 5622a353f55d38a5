/*
 * Draws a chip and turns clicks, keys and accessibility presses into one callback. Each input path
 * ends in trigger(), while hitsAction decides where the pointer counts: the whole chip for an
 * action chip, the area around the close icon for a delete chip. The size hints, labelRect and
 * deleteIconRect share the same paddings and must change together, or the label is cut short or
 * runs under the icon. A mouse click needs a press and a release that both hit, linked by
 * pressed_.
 */
#include "widgets/chip.h"

#include "l10n/app_localizations.h"
#include "widgets/elided_text.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr int kChipHeight = 32;
constexpr qreal kChipRadius = 8;
constexpr qreal kEdgePadding = 8;
constexpr qreal kLabelPadding = 4;
constexpr qreal kIconSize = 18;
// The delete icon takes presses a little beyond its drawn square.
constexpr qreal kDeleteSlop = 4;

} // namespace

CommonChip::CommonChip(const QString &label, std::function<void()> onPressed, ChipType type,
                       IconSource avatar, QWidget *parent)
    : KeyboardFocusShown(parent), label_(label), onPressed_(std::move(onPressed)), type_(type),
      avatar_(std::move(avatar))
{
    // Mouse tracking delivers moves with no button held, which a delete chip needs to highlight
    // its icon. TabFocus leaves the focus where it was when the chip is clicked.
    ink_ = new Ink(this);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(type_ == ChipType::delete_);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(type_ == ChipType::action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The size hint measures the label in the theme's font, so a theme change needs a new layout
    // as well as a repaint.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString CommonChip::accessibleDetail() const
{
    return type_ == ChipType::delete_ ? appLocalizations().delete_() : QString();
}

// The one action offered, for a delete chip too; doAccessibleAction therefore ignores the name it
// is given.
QStringList CommonChip::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

QRectF CommonChip::labelRect() const
{
    // On a delete chip 100 wide without an avatar the label runs from 12 to 70, and the icon is
    // drawn from 74 to 92.
    qreal left = kEdgePadding;
    if (hasIcon(avatar_))
        left += kIconSize;
    left += kLabelPadding;
    qreal right = width() - kEdgePadding - kLabelPadding;
    if (type_ == ChipType::delete_)
        right -= kIconSize;
    return {left, 0, std::max<qreal>(0, right - left), qreal(height())};
}

QRectF CommonChip::deleteIconRect() const
{
    if (type_ != ChipType::delete_)
        return {};
    return {width() - kEdgePadding - kIconSize, (height() - kIconSize) / 2.0, kIconSize, kIconSize};
}

QSize CommonChip::sizeHint() const
{
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::labelLarge));
    // Rounding the text width up keeps the label from being short of a fraction of a pixel. A text
    // of 40.2 counts as 41, giving 65 for a plain chip and 83 with a delete icon.
    qreal width = 2 * kEdgePadding + 2 * kLabelPadding + std::ceil(metrics.horizontalAdvance(label_));
    if (hasIcon(avatar_))
        width += kIconSize;
    if (type_ == ChipType::delete_)
        width += kIconSize;
    return {int(std::ceil(width)), kChipHeight};
}

QSize CommonChip::minimumSizeHint() const
{
    // Leaves no width for the label, so a layout may squeeze it away entirely while the icons keep
    // their room.
    qreal width = 2 * kEdgePadding + 2 * kLabelPadding;
    if (hasIcon(avatar_))
        width += kIconSize;
    if (type_ == ChipType::delete_)
        width += kIconSize;
    return {int(width), kChipHeight};
}

bool CommonChip::hitsAction(const QPointF &pos) const
{
    if (type_ == ChipType::action)
        return rect().contains(pos.toPoint());
    // The slop makes an 18 square target 26 square; towards the label it covers just the padding
    // of 4, not the text.
    return deleteIconRect().adjusted(-kDeleteSlop, -kDeleteSlop, kDeleteSlop, kDeleteSlop).contains(pos);
}

void CommonChip::trigger()
{
    if (!onPressed_)
        return;
    // The callback may destroy the chip and onPressed_ with it; the local copy keeps the running
    // function alive. Nothing may touch members after this call, here or in the event handlers.
    auto onPressed = onPressed_;
    onPressed();
}

void CommonChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &colors = style::Theme::current().colors();
    // Inset by half a pixel so that an outline 1 wide lies wholly inside the widget and on whole
    // pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kChipRadius, kChipRadius);

    const QColor content = colors.onSurfaceVariant;
    // Ink and focus tint go down before the outline, icons and text, which would otherwise be
    // tinted over.
    if (type_ == ChipType::action)
        ink_->paint(painter, shape, content);
    const bool focused = focusShown();
    if (focused)
        painter.fillPath(shape, style::withOpacity(content, style::stateLayer::focus));
    painter.setPen(
        QPen(focused ? colors.onSurfaceVariant : colors.outlineVariant, style::size::outlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    if (hasIcon(avatar_))
        paintIconSource(painter, avatar_,
                        QRectF(kEdgePadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                        colors.primary);
    const QRectF area = labelRect();
    const TextBlock text = layoutTextBlock(label_, style::TextRole::labelLarge, area.width(), 1, false);
    paintTextBlock(painter, text,
                   QRectF(area.left(), (height() - text.height()) / 2.0, area.width(), text.height()),
                   type_ == ChipType::action ? colors.onSurface : colors.onSurfaceVariant);

    if (type_ == ChipType::delete_) {
        const QRectF icon = deleteIconRect();
        // The highlight is a circle 24 across, slightly smaller than the area that takes the
        // press.
        if (deleteHovered_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::withOpacity(content, style::stateLayer::hover));
            painter.drawEllipse(icon.adjusted(-3, -3, 3, 3));
        }
        paintIcon(painter, Icons::close, icon, content);
    }
}

void CommonChip::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent, so clicking the label of a delete chip still reaches
    // whatever holds it.
    if (event->button() != Qt::LeftButton || !hitsAction(event->position())) {
        event->ignore();
        return;
    }
    pressed_ = true;
    if (type_ == ChipType::action)
        ink_->press(event->position());
}

void CommonChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // State and ink are reset before the callback, which must come last as it may delete the chip.
    // Releasing off the target cancels the click.
    pressed_ = false;
    ink_->release();
    if (hitsAction(event->position()))
        trigger();
}

void CommonChip::mouseMoveEvent(QMouseEvent *event)
{
    if (type_ == ChipType::delete_) {
        const bool over = hitsAction(event->position());
        // Acts only when the pointer crosses the edge of the target, not on every move.
        if (over != deleteHovered_) {
            deleteHovered_ = over;
            setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CommonChip::keyPressEvent(QKeyEvent *event)
{
    // Delete and Backspace work on delete chips alone; an action chip passes them to the base
    // class.
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if ((type_ == ChipType::action && isActivationKey(event)) ||
        (type_ == ChipType::delete_ && (deleteKey || isActivationKey(event))))
        trigger();
    else
        QWidget::keyPressEvent(event);
}

void CommonChip::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(type_ == ChipType::action);
    QWidget::enterEvent(event);
}

void CommonChip::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    // No moves arrive once the pointer is outside, so the icon's highlight has to be cleared here.
    if (deleteHovered_) {
        deleteHovered_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}
