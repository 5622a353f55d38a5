/*
 * Draws each AuthIcon with QPainter strokes and fills. paintAuthIcon() saves the painter, maps the
 * target rectangle onto a grid of 24 by 24 units, sets one round-capped pen and runs the case for
 * the icon, so the coordinates in the cases are grid units. arc() and polyline() build paths for
 * those strokes, while solid parts switch to a brush of the same colour inside their own save and
 * restore. Nothing is kept between calls.
 */
#include "pages/auth/auth_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Angles follow Qt: degrees from three o'clock, positive counter-clockwise on the screen, so a
// negative sweep runs clockwise. arcMoveTo() puts the path at the start of the arc; without it
// arcTo() would first draw a line from the path's origin.
QPainterPath arc(QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees)
{
    QPainterPath path;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, sweepDegrees);
    return path;
}

// The first point moves and the later ones draw, because a new path starts at (0, 0) and would
// otherwise gain a line from there. The path is left open: a closed shape repeats its first point
// or closes the result itself. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

} // namespace

void paintAuthIcon(QPainter &painter, AuthIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // The pen is not cosmetic, so its width scales too: on a 48 pixel square the factor is 2 and
    // the 2 unit stroke comes out 4 wide. A rectangle that is not square stretches the icon.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // The inner save and restore bring the outline pen and the empty brush back for the strokes
    // that follow. Without a pen the dot keeps its exact radius instead of growing by half a
    // stroke.
    auto dot = [&](QPointF centre, qreal radius) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, radius, radius);
        painter.restore();
    };

    // There is no default, so an enumerator added without a case here would draw nothing.
    switch (icon) {
    case AuthIcon::eye:
    case AuthIcon::eyeOff: {
        QPainterPath lid;
        lid.moveTo(2, 12);
        // A quadratic curve gets halfway to its control point: with ends at y 12 and controls at 2
        // and 22 the lids peak at 7 and 17, which leaves room for the iris of radius 3.
        lid.quadTo(12, 2, 22, 12);
        lid.quadTo(12, 22, 2, 12);
        painter.drawPath(lid);
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AuthIcon::eyeOff)
            painter.drawLine(QPointF(4, 3), QPointF(20, 21));
        break;
    }
    case AuthIcon::translate:
        painter.drawPath(polyline({{3, 6}, {12, 6}}));
        painter.drawPath(polyline({{7.5, 4}, {7.5, 6}}));
        painter.drawPath(polyline({{10, 6}, {9, 9.5}, {6.5, 13}, {3.5, 15}}));
        painter.drawPath(polyline({{6, 9}, {8.5, 12.5}, {11, 14}}));
        painter.drawPath(polyline({{12, 21}, {16.5, 10}, {21, 21}}));
        painter.drawPath(polyline({{13.6, 17.5}, {19.4, 17.5}}));
        break;
    case AuthIcon::palette: {
        QPainterPath body;
        body.moveTo(12, 3);
        body.cubicTo(6.5, 3, 3, 7, 3, 12);
        body.cubicTo(3, 17, 7, 21, 12, 21);
        body.cubicTo(13.5, 21, 14, 20, 13.3, 18.8);
        body.cubicTo(12.6, 17.5, 13.4, 16, 15, 16);
        body.lineTo(17, 16);
        body.cubicTo(19.5, 16, 21, 14.5, 21, 12);
        body.cubicTo(21, 7, 17, 3, 12, 3);
        painter.drawPath(body);
        dot({7.5, 11.5}, 1.4);
        dot({10, 7.5}, 1.4);
        dot({14.5, 7.5}, 1.4);
        dot({17, 11.5}, 1.4);
        break;
    }
    case AuthIcon::headset:
        // Clockwise from nine o'clock over the top to three o'clock, ending at y 12, where both
        // ear pieces begin.
        painter.drawPath(arc({12, 12}, 8, 180, -180));
        painter.drawRoundedRect(QRectF(3.5, 12, 4, 6.5), 1.2, 1.2);
        painter.drawRoundedRect(QRectF(16.5, 12, 4, 6.5), 1.2, 1.2);
        painter.drawPath(polyline({{18.5, 18.5}, {18.5, 20}, {13.5, 21}}));
        break;
    case AuthIcon::refresh:
        // Runs counter-clockwise from 45 to 335 degrees, leaving a gap of 70 degrees on the right,
        // with the arrow head at its upper end.
        painter.drawPath(arc({12, 12}, 7.5, 45, 290));
        painter.drawPath(polyline({{18.5, 3.5}, {18.5, 7.5}, {14.5, 7.5}}));
        break;
    case AuthIcon::shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 19.8, 12, 21.5);
        shield.cubicTo(7.5, 19.8, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        painter.drawPath(shield);
        painter.drawPath(polyline({{8.5, 12}, {11, 14.5}, {15.5, 9.5}}));
        break;
    }
    case AuthIcon::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(4, 19, 2.5, 17, 2.5, 15);
        cloud.cubicTo(2.5, 12.8, 4.2, 11.2, 6.3, 11);
        cloud.cubicTo(7, 7.5, 9.5, 5.5, 12.5, 5.5);
        cloud.cubicTo(16, 5.5, 18.5, 8, 19, 11);
        cloud.cubicTo(21, 11.3, 22, 13, 22, 15);
        cloud.cubicTo(22, 17.2, 20.3, 19, 18, 19);
        cloud.closeSubpath();
        painter.drawPath(cloud);
        painter.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case AuthIcon::errorOutline:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        // The line's round cap reaches y 14 and the dot begins at 15.2, so the two stay apart.
        dot({12, 16.5}, 1.3);
        break;
    case AuthIcon::settingsSuggest:
        painter.drawEllipse(QPointF(10, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Eight teeth 45 degrees apart, from radius 5.5 to 7.5 round (10, 12): the first runs
            // from (15.5, 12) to (17.5, 12).
            const qreal a = qDegreesToRadians(45.0 * i);
            painter.drawLine(QPointF(10 + 5.5 * qCos(a), 12 + 5.5 * qSin(a)),
                             QPointF(10 + 7.5 * qCos(a), 12 + 7.5 * qSin(a)));
        }
        painter.drawPath(polyline({{19, 3}, {19.7, 5.3}, {22, 6}, {19.7, 6.7}, {19, 9}, {18.3, 6.7}, {16, 6},
                                   {18.3, 5.3}, {19, 3}}));
        break;
    case AuthIcon::login:
        painter.drawPath(polyline({{13, 4}, {19, 4}, {19, 20}, {13, 20}}));
        painter.drawLine(QPointF(4, 12), QPointF(14, 12));
        painter.drawPath(polyline({{10.5, 8}, {14.5, 12}, {10.5, 16}}));
        break;
    case AuthIcon::personAdd:
        painter.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        painter.drawPath(arc({9, 20}, 6, 0, 180));
        painter.drawLine(QPointF(19, 7), QPointF(19, 13));
        painter.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case AuthIcon::help: {
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath hook;
        hook.moveTo(9.2, 9.5);
        hook.cubicTo(9.2, 7.8, 10.5, 6.8, 12, 6.8);
        hook.cubicTo(13.7, 6.8, 14.8, 7.9, 14.8, 9.3);
        hook.cubicTo(14.8, 11.2, 12, 11.5, 12, 13.8);
        painter.drawPath(hook);
        dot({12, 17}, 1.3);
        break;
    }
    case AuthIcon::brightnessAuto:
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawPath(polyline({{8.8, 16}, {12, 7.5}, {15.2, 16}}));
        painter.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case AuthIcon::lightMode:
        painter.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            painter.drawLine(QPointF(12 + 7 * qCos(a), 12 + 7 * qSin(a)),
                             QPointF(12 + 9 * qCos(a), 12 + 9 * qSin(a)));
        }
        break;
    case AuthIcon::darkMode: {
        QPainterPath moon;
        moon.moveTo(20, 14.5);
        moon.cubicTo(18.8, 15, 17.5, 15.3, 16, 15.3);
        moon.cubicTo(11.5, 15.3, 8.7, 12.5, 8.7, 8);
        moon.cubicTo(8.7, 6.5, 9, 5.2, 9.5, 4);
        moon.cubicTo(6, 5.3, 3.5, 8.7, 3.5, 12.5);
        moon.cubicTo(3.5, 17.2, 7.3, 20.5, 12, 20.5);
        moon.cubicTo(15.8, 20.5, 18.8, 18, 20, 14.5);
        painter.drawPath(moon);
        break;
    }
    case AuthIcon::contrast: {
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath half;
        half.moveTo(12, 3);
        // Clockwise from the top through three o'clock to the bottom; closing the path adds the
        // vertical diameter, so the right half is filled.
        half.arcTo(QRectF(3, 3, 18, 18), 90, -180);
        half.closeSubpath();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(half);
        painter.restore();
        break;
    }
    case AuthIcon::tune:
        painter.drawLine(QPointF(3, 6), QPointF(21, 6));
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
        painter.drawLine(QPointF(3, 18), QPointF(21, 18));
        dot({15, 6}, 2.3);
        dot({8, 12}, 2.3);
        dot({13, 18}, 2.3);
        break;
    case AuthIcon::chevronRight:
        painter.drawPath(polyline({{9, 5}, {16, 12}, {9, 19}}));
        break;
    case AuthIcon::check:
        painter.drawPath(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}));
        break;
    case AuthIcon::back:
        painter.drawLine(QPointF(4.5, 12), QPointF(20, 12));
        painter.drawPath(polyline({{11, 5}, {4, 12}, {11, 19}}));
        break;
    case AuthIcon::lockReset: {
        // A padlock inside an open circular arrow.
        painter.drawPath(arc({12, 12}, 9, 200, -290));
        // The arrow head sits near the arc's start at 200 degrees; the arc runs clockwise from
        // there to the bottom and leaves the lower left open.
        painter.drawPath(polyline({{1.8, 10.2}, {3.6, 13.2}, {6.4, 11}}));
        painter.drawRoundedRect(QRectF(8.5, 11, 7, 5.5), 1, 1);
        painter.drawPath(arc({12, 11}, 2.2, 0, 180));
        break;
    }
    case AuthIcon::arrowDropDown: {
        QPainterPath triangle = polyline({{7, 10}, {17, 10}, {12, 15}});
        triangle.closeSubpath();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(triangle);
        painter.restore();
        break;
    }
    }
    // Undoes the translation, scale, pen and render hint, so the caller's painter is as it was.
    painter.restore();
}
