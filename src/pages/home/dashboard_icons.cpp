/*
 * Draws the start page's icons as vector shapes in a grid of 24 by 24 units. paintDashboardIcon()
 * maps that grid onto the target rectangle, sets a round pen and no fill, and then draws the shape
 * chosen by the switch. The helper functions give or draw their shapes in the same grid units and
 * rely on that mapping. Icons that need a fill or a thinner stroke change the pen and brush
 * themselves, and the closing restore() undoes this for the caller.
 */
#include "pages/home/dashboard_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QPainterPath boltPath()
{
    QPainterPath path;
    path.moveTo(13.5, 2);
    path.lineTo(5, 13.5);
    path.lineTo(11, 13.5);
    path.lineTo(10, 22);
    path.lineTo(19, 10);
    path.lineTo(13, 10);
    path.closeSubpath();
    return path;
}

// The control points sit 0.18 of the radius from the centre on each axis. A factor of 0.5 would
// make the sides straight; a smaller one pulls them inwards. For a radius of 8 the offset is 1.44.
QPainterPath sparklePath(QPointF centre, qreal radius)
{
    // Four points with concave sides, like a twinkle.
    QPainterPath path;
    const qreal c = radius * 0.18;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + c, centre.y() - c, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + c, centre.y() + c, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - c, centre.y() + c, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - c, centre.y() - c, centre.x(), centre.y() - radius);
    path.closeSubpath();
    return path;
}

// The shaft and the head are separate open strokes, so the caller's brush must be empty or the
// head would fill in. The upward form mirrors the downward one about y = 12: 4 becomes 20, 19
// becomes 5.
void arrow(QPainter &painter, bool down)
{
    QPainterPath path;
    if (down) {
        path.moveTo(12, 4);
        path.lineTo(12, 19);
        path.moveTo(6, 13);
        path.lineTo(12, 19);
        path.lineTo(18, 13);
    } else {
        path.moveTo(12, 20);
        path.lineTo(12, 5);
        path.moveTo(6, 11);
        path.lineTo(12, 5);
        path.lineTo(18, 11);
    }
    painter.drawPath(path);
}

} // namespace

void paintDashboardIcon(QPainter &painter, DashboardIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Comes after the translation, as the other order would scale the offset too. The pen scales
    // with the grid: in a 48-pixel square its width of 2 is drawn 4 wide.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);

    // Each enumerator has its own case and there is no default, so a value without a case draws
    // nothing.
    switch (icon) {
    case DashboardIcon::bellOutline: {
        QPainterPath bell;
        bell.moveTo(6, 17);
        bell.lineTo(6, 11);
        bell.cubicTo(6, 7.4, 8.4, 5, 12, 5);
        bell.cubicTo(15.6, 5, 18, 7.4, 18, 11);
        bell.lineTo(18, 17);
        bell.moveTo(4, 17);
        bell.lineTo(20, 17);
        painter.drawPath(bell);
        painter.drawLine(QPointF(12, 2.8), QPointF(12, 5));
        QPainterPath clapper;
        clapper.moveTo(10, 20);
        clapper.quadTo(12, 22, 14, 20);
        painter.drawPath(clapper);
        break;
    }
    case DashboardIcon::menuOpen: {
        painter.drawLine(QPointF(3, 6), QPointF(15, 6));
        painter.drawLine(QPointF(3, 12), QPointF(12, 12));
        painter.drawLine(QPointF(3, 18), QPointF(15, 18));
        QPainterPath chevron;
        chevron.moveTo(20.5, 8.5);
        chevron.lineTo(17, 12);
        chevron.lineTo(20.5, 15.5);
        painter.drawPath(chevron);
        break;
    }
    case DashboardIcon::bolt:
        // The outline has the fill's colour: it rounds the corners and makes the shape 0.6 units
        // larger all round.
        painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(boltPath());
        break;
    case DashboardIcon::rocketLaunch: {
        // A rocket leaning to the upper right, with fins and a flame below the body.
        painter.save();
        // Moves the origin to the middle of the grid so that the rotation turns the rocket about
        // its centre. The shape is defined upright, nose at (0, -10); 45 degrees clockwise brings
        // the nose to about (19, 5).
        painter.translate(12, 12);
        painter.rotate(45);
        QPainterPath body;
        body.moveTo(0, -10);
        body.cubicTo(3.6, -7, 4, -2.5, 3.4, 3.5);
        body.lineTo(-3.4, 3.5);
        body.cubicTo(-4, -2.5, -3.6, -7, 0, -10);
        body.closeSubpath();
        painter.drawPath(body);
        painter.drawEllipse(QPointF(0, -3.5), 1.4, 1.4);
        QPainterPath fins;
        fins.moveTo(-3.4, 0.5);
        fins.lineTo(-6.2, 4);
        fins.lineTo(-6.2, 6);
        fins.lineTo(-3.4, 3.5);
        fins.moveTo(3.4, 0.5);
        fins.lineTo(6.2, 4);
        fins.lineTo(6.2, 6);
        fins.lineTo(3.4, 3.5);
        painter.drawPath(fins);
        painter.drawLine(QPointF(0, 6.2), QPointF(0, 9.5));
        painter.restore();
        break;
    }
    case DashboardIcon::refresh: {
        QPainterPath ring;
        const QRectF box(5, 5, 14, 14);
        // Places the start on the arc; without it arcTo() would first draw a line from the path's
        // origin. Angles run counter-clockwise from three o'clock, so the sweep goes from 40 to
        // 330 degrees and leaves a gap of 70 on the right, with the arrow head near its upper end.
        ring.arcMoveTo(box, 40);
        ring.arcTo(box, 40, 290);
        painter.drawPath(ring);
        QPainterPath head;
        head.moveTo(19.5, 3.5);
        head.lineTo(19.5, 8.5);
        head.lineTo(14.5, 8.5);
        painter.drawPath(head);
        break;
    }
    case DashboardIcon::check: {
        QPainterPath path;
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        painter.drawPath(path);
        break;
    }
    case DashboardIcon::arrowDownward:
        arrow(painter, true);
        break;
    case DashboardIcon::arrowUpward:
        arrow(painter, false);
        break;
    case DashboardIcon::sparkle:
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(sparklePath(QPointF(10, 13), 8));
        painter.drawPath(sparklePath(QPointF(18.5, 5.5), 3.2));
        break;
    case DashboardIcon::globe: {
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        // Same height as the outer circle but narrower, so it touches it at top and bottom like a
        // pair of meridians.
        painter.drawEllipse(QPointF(12, 12), 4, 9);
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
        QPainterPath lat;
        // Both parallels bend towards the equator, and their ends lie about 8.5 from the centre,
        // just inside the circle of radius 9.
        lat.moveTo(4.8, 7.5);
        lat.quadTo(12, 9.5, 19.2, 7.5);
        lat.moveTo(4.8, 16.5);
        lat.quadTo(12, 14.5, 19.2, 16.5);
        painter.drawPath(lat);
        break;
    }
    }
    painter.restore();
}
