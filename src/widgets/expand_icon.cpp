/*
 * Draws the expand arrow and turns it about its centre. setExpand() runs the controller towards 1
 * or 0, each value change asks for a repaint, and paintEvent() takes the angle from turns().
 */
#include "widgets/expand_icon.h"

#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QPainter>

CommonExpandIcon::CommonExpandIcon(bool expand, QWidget *parent)
    : QWidget(parent), expand_(expand), controller_(style::motion::shortDuration)
{
    // Set directly, so an icon made expanded starts at rest instead of animating.
    controller_.setValue(expand ? 1.0 : 0.0);
    connect(&controller_, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonExpandIcon::setExpand(bool expand)
{
    if (expand == expand_)
        return;
    expand_ = expand;
    if (expand)
        controller_.forward();
    else
        controller_.reverse();
}

qreal CommonExpandIcon::turns() const
{
    return 0.5 * style::motion::transform(style::motion::Curve::fastOutSlowIn, controller_.value());
}

void CommonExpandIcon::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void CommonExpandIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // Moves the centre to the origin, rotates, then moves back; otherwise the arrow would swing
    // around the widget's corner.
    painter.translate(square.center());
    painter.rotate(turns() * 360.0);
    painter.translate(-square.center());
    paintIcon(painter, Icons::expand_more, square,
               color_.value_or(style::Theme::current().colors().onSurfaceVariant));
}
