/*
 * Paints the feedback layers of a widget: a steady tint under the pointer and a ripple that grows
 * from the press point. The host reports events through setHovered(), press() and release(), which
 * start three animations; each step asks the host to update, and the host's paint event calls
 * paint(), which reads their current values.
 */
#include "widgets/ink.h"

#include "widgets/style_tokens.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

using namespace std::chrono_literals;

Ink::Ink(QWidget *host)
    : QObject(host), host_(host), hover_(style::motion::fast), spread_(style::motion::standardDuration),
      fade_(style::motion::standardDuration)
{
    for (Animation *animation : {&hover_, &spread_, &fade_})
        connect(animation, &Animation::valueChanged, this, [this] { repaint(); });
    // A fade of 1 means an invisible ripple, so nothing is drawn before the first press.
    fade_.setValue(1);
}

void Ink::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    if (hovered)
        hover_.forward();
    else
        hover_.reverse();
}

void Ink::press(const QPointF &pos)
{
    pressed_ = true;
    origin_ = pos;
    // Back to full strength, so a new press shows even while the last ripple is fading.
    fade_.setValue(0);
    spread_.forward(0);
}

void Ink::release()
{
    if (!pressed_)
        return;
    pressed_ = false;
    // Let the ripple finish spreading while it fades.
    fade_.forward(0);
}

void Ink::cancel()
{
    // Drops the ripple at once, where release() lets it fade; hover is untouched.
    pressed_ = false;
    spread_.setValue(0);
    fade_.setValue(1);
    repaint();
}

void Ink::paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const
{
    const qreal hoverOpacity = style::stateLayer::hover * hover_.value();
    const qreal rippleOpacity = style::stateLayer::pressed * (1.0 - fade_.value());
    if (hoverOpacity <= 0 && rippleOpacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The ripple outgrows the shape, so the clip keeps it inside.
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    if (hoverOpacity > 0) {
        painter.setBrush(style::withOpacity(color, hoverOpacity));
        painter.drawPath(shape);
    }
    if (rippleOpacity > 0) {
        const QRectF bounds = shape.boundingRect();
        // Far enough to cover the farthest corner from the press point.
        qreal reach = 0;
        for (const QPointF &corner :
             {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
            reach = std::max(reach, std::hypot(corner.x() - origin_.x(), corner.y() - origin_.y()));
        // Pressing the centre of a 40 by 40 shape gives a reach of about 28.3, the distance to a
        // corner.
        const qreal radius =
            reach * style::motion::transform(style::motion::Curve::decelerate, spread_.value());
        painter.setBrush(style::withOpacity(color, rippleOpacity));
        painter.drawEllipse(origin_, radius, radius);
    }
    painter.restore();
}

void Ink::repaint()
{
    if (host_)
        host_->update();
}
