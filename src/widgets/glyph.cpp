/*
 * Strokes small line icons with a painter. paintGlyph maps a 24-unit square onto the target
 * rectangle, so each case can use fixed coordinates, and it puts the painter's state back at the
 * end. Only the cog has its outline computed, by settingsPath.
 */
#include "widgets/glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QPainterPath settingsPath()
{
    // A cog: eight teeth around a ring, with a round hole.
    QPainterPath path;
    const QPointF c(12, 12);
    const int teeth = 8;
    const qreal outer = 10.2, inner = 7.6;
    for (int i = 0; i < teeth * 4; ++i) {
        // Four points make one tooth, 11.25 degrees apart: point 0 lies on the inner radius, 1 and
        // 2 on the outer one, 3 on the inner one again. The first point is therefore (19.6, 12).
        const qreal angle = (qreal(i) / (teeth * 4)) * 2 * M_PI;
        const bool high = (i % 4) == 1 || (i % 4) == 2;
        const qreal r = high ? outer : inner;
        const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    path.addEllipse(c, 3.2, 3.2);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

} // namespace

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Scaling comes after the move, so the offset itself is not scaled. The pen scales too: in a
    // 48-pixel square its width of 2 becomes 4 pixels. A target that is not square stretches the
    // glyph.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::back: {
        QPainterPath path;
        path.moveTo(20, 12);
        path.lineTo(4.5, 12);
        path.moveTo(11, 5);
        path.lineTo(4, 12);
        path.lineTo(11, 19);
        painter.drawPath(path);
        break;
    }
    case Glyph::close:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::search:
        painter.drawEllipse(QPointF(10, 10), 6, 6);
        painter.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Glyph::settings:
        // Replaces the common pen with a thinner one. The teeth reach 10.2 units from the centre,
        // and half the pen adds 0.9, which stays inside the 12 available.
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(settingsPath());
        break;
    case Glyph::expandMore: {
        QPainterPath path;
        path.moveTo(6, 9.5);
        path.lineTo(12, 15.5);
        path.lineTo(18, 9.5);
        painter.drawPath(path);
        break;
    }
    case Glyph::check: {
        QPainterPath path;
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        painter.drawPath(path);
        break;
    }
    case Glyph::menu:
        painter.drawLine(QPointF(4, 7), QPointF(20, 7));
        painter.drawLine(QPointF(4, 12), QPointF(20, 12));
        painter.drawLine(QPointF(4, 17), QPointF(20, 17));
        break;
    }
    painter.restore();
}
