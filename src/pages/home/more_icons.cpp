/*
 * Draws each symbol with plain QPainter strokes and fills in a coordinate system of 24 by 24
 * units. The painter's state is saved first and restored last, so the shift, scale, pen and brush
 * do not leak to the caller.
 */
#include "pages/home/more_icons.h"

#include <QPainter>
#include <QPainterPath>

void paintMoreIcon(QPainter &painter, MoreIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // The pen scales along: its width of 2 becomes 4 in a target 48 wide. A target that is not
    // square stretches the symbol.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);

    switch (icon) {
    case MoreIcon::wifiOff: {
        // Three arcs above a dot, crossed out.
        const QPointF centre(12, 20);
        for (const qreal radius : {5.0, 10.0, 15.0}) {
            const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
            QPainterPath arc;
            // Qt counts degrees anticlockwise from three o'clock, so 50 to 130 is an arc centred
            // on straight up.
            arc.arcMoveTo(box, 50);
            arc.arcTo(box, 50, 80);
            painter.drawPath(arc);
        }
        painter.setBrush(color);
        // The round dot is stroked as well as filled, which takes its radius from 1.3 to 2.3.
        painter.drawEllipse(centre - QPointF(0, 0.5), 1.3, 1.3);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    }
    case MoreIcon::apps:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int row = 0; row < 3; ++row) {
            // Squares start at 4, 10.5 and 17, the last ending at 20.5.
            for (int column = 0; column < 3; ++column)
                painter.drawRoundedRect(QRectF(4 + column * 6.5, 4 + row * 6.5, 3.5, 3.5), 0.8, 0.8);
        }
        break;
    case MoreIcon::link: {
        // Two rounded links, slanted, hooked into each other.
        painter.translate(12, 12);
        painter.rotate(-45);
        // The links overlap by one unit, from -0.5 to 0.5.
        painter.drawRoundedRect(QRectF(-10, -3.5, 10.5, 7), 3.5, 3.5);
        painter.drawRoundedRect(QRectF(-0.5, -3.5, 10.5, 7), 3.5, 3.5);
        painter.drawLine(QPointF(-4, 0), QPointF(4, 0));
        break;
    }
    case MoreIcon::imageNotSupported: {
        painter.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
        QPainterPath hills;
        hills.moveTo(6, 17.5);
        hills.lineTo(10, 12.5);
        hills.lineTo(13, 15.5);
        hills.lineTo(15.5, 13);
        hills.lineTo(18, 17.5);
        painter.drawPath(hills);
        painter.drawLine(QPointF(2.5, 2.5), QPointF(21.5, 21.5));
        break;
    }
    }
    painter.restore();
}
