#include "widgets/dialog_text_button.h"

#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr int kHeight = 40;
constexpr int kMinWidth = 64;
constexpr int kDialogTextButtonHorizontalPadding = 12;
} // namespace

DialogTextButton::DialogTextButton(const QString &text, QWidget *parent) : KeyboardFocusShown(parent)
{
    setText(text);
    ink_ = new Ink(this);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QSize DialogTextButton::sizeHint() const
{
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::labelLarge));
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text())));
    return {std::max(kMinWidth, textWidth + 2 * kDialogTextButtonHorizontalPadding), kHeight};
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
    const QColor content =
        isEnabled() ? theme.colors().primary
                    : style::withOpacity(theme.colors().onSurface, style::stateLayer::disabledContent);
    const QRectF bounds = QRectF(rect());
    const qreal radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (isEnabled()) {
        if (focusShown())
            paintFocusLook(painter, bounds, radius, content);
        ink_->paint(painter, shape, content);
    }
    painter.setPen(content);
    painter.setFont(theme.font(style::TextRole::labelLarge));
    painter.drawText(bounds.adjusted(kDialogTextButtonHorizontalPadding, 0, -kDialogTextButtonHorizontalPadding, 0), Qt::AlignCenter, text());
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
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ink_->setHovered(false);
    QAbstractButton::changeEvent(event);
}
