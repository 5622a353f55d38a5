/*
 * Draws a pill-shaped button in one of three looks and works out its size from the label, the
 * theme's font and whether it stands in a compact theme. Pointer events go to the ink object,
 * which paints the interaction layers, and then on to QAbstractButton, which does the clicking.
 * Measuring and painting take their padding from the same method, so the label gets the room that
 * was reserved for it.
 */
#include "widgets/dialog_text_button.h"

#include "widgets/common_min_button_theme.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/style_tokens.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr int kHeight = 40;
constexpr int kMinWidth = 64;
constexpr int kDialogTextButtonHorizontalPadding = 12;
constexpr int kFilledHorizontalPadding = 24;
} // namespace

DialogTextButton::DialogTextButton(const QString &text, QWidget *parent)
    : DialogTextButton(text, Look::text, parent)
{
}

DialogTextButton::DialogTextButton(const QString &text, Look look, QWidget *parent)
    : KeyboardFocusShown(parent), look_(look)
{
    setText(text);
    ink_ = new Ink(this);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Layouts give the button exactly its size hint, so whatever changes the hint must call
    // updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A new theme may bring another label font, so the button is measured again as well as
    // repainted.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

int DialogTextButton::horizontalPadding() const
{
    // Looked up on each call and not stored, because a new parent can change the answer.
    if (CommonMinFilledButtonTheme::of(this))
        return CommonMinFilledButtonTheme::density().horizontalPadding;
    return look_ == Look::text ? kDialogTextButtonHorizontalPadding : kFilledHorizontalPadding;
}

QSize DialogTextButton::sizeHint() const
{
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::labelLarge));
    // Rounded up so that a fractional width is not cut: 50.2 reserves 51.
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text())));
    // A compact theme takes its density off the least size, in each direction.
    const int shrink =
        CommonMinFilledButtonTheme::of(this) ? CommonMinFilledButtonTheme::density().densityAdjust : 0;
    // Outside a compact theme a label 30 wide in the text look needs 30 + 24 = 54 and gets the
    // least width, 64; one 60 wide gets 84, or 108 when filled. The adjustment is added, so it has
    // to be negative to shrink: -8 would give a least width of 56 and a height of 32.
    return {std::max(kMinWidth + shrink, textWidth + 2 * horizontalPadding()), kHeight + shrink};
}

QSize DialogTextButton::minimumSizeHint() const
{
    return sizeHint();
}

void DialogTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QColor content = colors.primary;
    // Zero alpha stands for "no container" in the checks below, which keeps the text look without
    // a pill when it is disabled too.
    QColor container = Qt::transparent;
    if (look_ == Look::filled) {
        content = colors.onPrimary;
        container = colors.primary;
    } else if (look_ == Look::tonal) {
        content = colors.onSecondaryContainer;
        container = colors.secondaryContainer;
    }
    if (!isEnabled()) {
        content = style::withOpacity(colors.onSurface, style::stateLayer::disabledContent);
        if (container.alpha() > 0)
            container = style::withOpacity(colors.onSurface, style::stateLayer::disabledContainer);
    }
    const QRectF bounds = QRectF(rect());
    // Half the shorter side makes the ends fully round: a button of 84 by 40 gets a radius of 20.
    const qreal radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (container.alpha() > 0)
        painter.fillPath(shape, container);
    // The focus look and the ink go over the container and under the label; a disabled button
    // shows neither.
    if (isEnabled()) {
        if (focusShown())
            paintFocusLook(painter, bounds, radius, content, container);
        ink_->paint(painter, shape, content);
    }
    painter.setPen(content);
    painter.setFont(theme.font(style::TextRole::labelLarge));
    const int padding = horizontalPadding();
    painter.drawText(bounds.adjusted(padding, 0, -padding, 0), Qt::AlignCenter, text());
}

void DialogTextButton::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DialogTextButton::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DialogTextButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        ink_->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void DialogTextButton::mouseReleaseEvent(QMouseEvent *event)
{
    ink_->release();
    QAbstractButton::mouseReleaseEvent(event);
}

void DialogTextButton::changeEvent(QEvent *event)
{
    // Taken into a compact theme (or out of one), it takes that theme's size.
    if (event->type() == QEvent::ParentChange)
        updateGeometry();
    // Clears the hover state on disabling, so that enabling the button again does not bring back
    // an old hover layer.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ink_->setHovered(false);
    QAbstractButton::changeEvent(event);
}
