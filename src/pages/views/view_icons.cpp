/*
 * Draws each tool-page icon from lines, arcs and curves and offers it either straight on a painter
 * or as a QIcon. paintViewIcon maps the 24-unit grid onto the target rectangle and calls
 * strokeSymbol, which knows nothing of the real size. viewIcon takes the same path onto
 * transparent pixmaps, so both forms look alike. No state is kept between calls.
 */
#include "pages/views/view_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

// Expects a painter already scaled to the grid, and leaves its pen and brush changed;
// paintViewIcon restores them. The switch has no default, so a new ViewIcon value draws nothing
// until it gets a case here.
void strokeSymbol(QPainter &p, ViewIcon icon, const QColor &color)
{
    // The width is in grid units and scales with the icon: 1.8 becomes 3.6 pixels at 48.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ViewIcon::brightness: {
        p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        QPainterPath half;
        half.moveTo(12, 7.5);
        // Path angles are in degrees, counter-clockwise from three o'clock. From 90 a sweep of 180
        // runs over the left side, so the left half is filled. The path starts at the arc's own
        // first point, which avoids a stray joining line.
        half.arcTo(QRectF(7.5, 7.5, 9, 9), 90, 180);
        half.closeSubpath();
        p.setBrush(color);
        p.drawPath(half);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 8; ++i) {
            // Eight rays 45 degrees apart. As y grows downwards, i = 2 points down, from (12, 19)
            // to (12, 21.5).
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                       QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
        }
        break;
    }
    case ViewIcon::autoMode:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(9, 16), QPointF(12, 7.5));
        p.drawLine(QPointF(12, 7.5), QPointF(15, 16));
        p.drawLine(QPointF(10, 13.2), QPointF(14, 13.2));
        break;
    case ViewIcon::lightMode:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    case ViewIcon::darkMode: {
        QPainterPath moon;
        moon.moveTo(19.5, 14.5);
        // The first two curves run round the outer edge to the upper tip; the third comes back
        // along the inner edge to the start.
        moon.cubicTo(17.5, 20.5, 9.5, 21.5, 5.5, 16.5);
        moon.cubicTo(2, 12, 4.5, 5, 10.5, 3.8);
        moon.cubicTo(7.5, 8.5, 11, 16.5, 19.5, 14.5);
        moon.closeSubpath();
        p.drawPath(moon);
        break;
    }
    case ViewIcon::palette: {
        QPainterPath outline;
        outline.moveTo(12, 3);
        outline.cubicTo(17, 3, 21, 6.5, 21, 11);
        outline.cubicTo(21, 14, 18.5, 15, 16.5, 15);
        outline.lineTo(14.5, 15);
        outline.cubicTo(13, 15, 12.5, 16.8, 13.5, 18);
        outline.cubicTo(14.5, 19.5, 13.5, 21, 12, 21);
        outline.cubicTo(7, 21, 3, 17, 3, 12);
        outline.cubicTo(3, 7, 7, 3, 12, 3);
        p.drawPath(outline);
        // Set after the outline is drawn, so the outline stays hollow and just the dots are
        // filled.
        p.setBrush(color);
        for (const QPointF dot : {QPointF(7.5, 12), QPointF(9.5, 7.8), QPointF(14.5, 7.8), QPointF(17, 11.5)})
            p.drawEllipse(dot, 1.1, 1.1);
        break;
    }
    case ViewIcon::colorize: {
        p.drawLine(QPointF(5, 19), QPointF(13.5, 10.5));
        p.drawLine(QPointF(5, 19), QPointF(4.5, 19.5));
        QPainterPath head;
        // Built around its own origin so that it turns about its middle; rotated by 45 degrees it
        // lines up with the slanting handle.
        head.addRoundedRect(QRectF(-2, -4.5, 4, 9), 2, 2);
        p.save();
        p.translate(17, 7);
        p.rotate(45);
        p.setBrush(color);
        p.drawPath(head);
        // Undoes the shift and the turn before the cross line, which is given in plain grid units.
        p.restore();
        p.drawLine(QPointF(12, 9), QPointF(15, 12));
        break;
    }
    case ViewIcon::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case ViewIcon::replay: {
        // drawArc counts in sixteenths of a degree. Starting at 100 and sweeping 290 ends at 30,
        // which leaves a 70-degree opening at the upper right, with the arrowhead at the starting
        // end.
        p.drawArc(QRectF(5, 6, 14, 14), 100 * 16, 290 * 16);
        QPainterPath arrow;
        arrow.moveTo(12.5, 3.2);
        arrow.lineTo(9.5, 6);
        arrow.lineTo(12.5, 8.8);
        p.drawPath(arrow);
        break;
    }
    case ViewIcon::remove: {
        p.drawLine(QPointF(5, 6.5), QPointF(19, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(14.5, 6.5));
        QPainterPath bin;
        // Left open at the top, where the lid line at 6.5 closes it.
        bin.moveTo(6.5, 6.5);
        bin.lineTo(7.5, 20);
        bin.lineTo(16.5, 20);
        bin.lineTo(17.5, 6.5);
        p.drawPath(bin);
        p.drawLine(QPointF(10.2, 10), QPointF(10.2, 16.5));
        p.drawLine(QPointF(13.8, 10), QPointF(13.8, 16.5));
        break;
    }
    case ViewIcon::contrast: {
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath half;
        half.moveTo(12, 3.5);
        // The negative sweep runs clockwise, so here the right half is filled, opposite to the
        // brightness icon.
        half.arcTo(QRectF(3.5, 3.5, 17, 17), 90, -180);
        half.closeSubpath();
        p.setBrush(color);
        p.drawPath(half);
        break;
    }
    case ViewIcon::textFields:
        p.drawLine(QPointF(3.5, 5), QPointF(14.5, 5));
        p.drawLine(QPointF(9, 5), QPointF(9, 19));
        p.drawLine(QPointF(13.5, 11), QPointF(20.5, 11));
        p.drawLine(QPointF(17, 11), QPointF(17, 19));
        break;
    case ViewIcon::block:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        break;
    case ViewIcon::arrowUpward:
        p.drawLine(QPointF(12, 20), QPointF(12, 4.5));
        p.drawLine(QPointF(5.5, 11), QPointF(12, 4.5));
        p.drawLine(QPointF(18.5, 11), QPointF(12, 4.5));
        break;
    case ViewIcon::edit: {
        // Hides the outer `pen`, which does no harm because the painter holds its own copy of it.
        QPainterPath pen;
        pen.moveTo(4, 20);
        pen.lineTo(4.5, 16);
        pen.lineTo(15.5, 5);
        pen.lineTo(19, 8.5);
        pen.lineTo(8, 19.5);
        pen.closeSubpath();
        p.drawPath(pen);
        p.drawLine(QPointF(13.3, 7.2), QPointF(16.8, 10.7));
        break;
    }
    case ViewIcon::sync: {
        // The arcs cover 20 to 170 and 200 to 350 degrees, leaving two 30-degree gaps. The second
        // arrowhead is the first one mirrored through the centre (12, 12).
        p.drawArc(QRectF(5, 5, 14, 14), 20 * 16, 150 * 16);
        p.drawArc(QRectF(5, 5, 14, 14), 200 * 16, 150 * 16);
        p.drawLine(QPointF(5.4, 9.7), QPointF(3.2, 7.4));
        p.drawLine(QPointF(5.4, 9.7), QPointF(8.2, 8.6));
        p.drawLine(QPointF(18.6, 14.3), QPointF(20.8, 16.6));
        p.drawLine(QPointF(18.6, 14.3), QPointF(15.8, 15.4));
        break;
    }
    case ViewIcon::verified: {
        QPainterPath badge;
        for (int i = 0; i < 16; ++i) {
            // Sixteen points 22.5 degrees apart, turned back a quarter so that the first is at the
            // top, (12, 2.5). Radii alternate between 9.5 and 7.8, which gives eight teeth.
            const double a = i * M_PI / 8 - M_PI / 2;
            const double r = i % 2 ? 7.8 : 9.5;
            const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
            if (i == 0)
                badge.moveTo(pt);
            else
                badge.lineTo(pt);
        }
        badge.closeSubpath();
        p.drawPath(badge);
        p.drawLine(QPointF(8.5, 12.2), QPointF(11, 14.6));
        p.drawLine(QPointF(11, 14.6), QPointF(15.8, 9.6));
        break;
    }
    case ViewIcon::systemUpdate:
        p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2, 2);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 15));
        p.drawLine(QPointF(9, 12), QPointF(12, 15));
        p.drawLine(QPointF(15, 12), QPointF(12, 15));
        break;
    case ViewIcon::arrowForward:
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
        break;
    case ViewIcon::info:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.8), 0.9, 0.9);
        break;
    }
}

} // namespace

void paintViewIcon(QPainter &painter, ViewIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Shift first, then scale, so the corner itself is not scaled. For an 18 by 18 target at (10,
    // 11) the factor is 0.75 and the grid centre (12, 12) lands on (19, 20). A target that is not
    // square stretches the icon.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    strokeSymbol(painter, icon, color);
    painter.restore();
}

QIcon viewIcon(ViewIcon icon)
{
    QIcon result;
    // Two sizes let QIcon choose a sharper image for larger or high-density targets.
    for (const int side : {24, 48}) {
        QPixmap pixmap(side, side);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintViewIcon(painter, icon, QRectF(0, 0, side, side), Qt::black);
        // The painter has to let go of the pixmap before the icon takes a copy.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}
