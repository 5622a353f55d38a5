/*
 * Paints small line icons in code and packs each into a QIcon at two pixel sizes. settingsIcon()
 * looks in a cache first and, on a miss, has drawnIcon() run the drawing once per size, with
 * drawIcon() choosing the shapes. All shapes use one 24-unit grid, and the painter's scale maps it
 * to pixels, so the drawing code never deals with the real size.
 */
#include "widgets/settings_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

// A new enumerator needs a case here: without one, nothing is painted and settingsIcon() caches a
// blank icon. Shapes must leave room for the stroke, which reaches 1 unit to either side of its
// line; the lowest circle of `hub` ends at 22.5 and so paints down to 23.5 of 24.
void drawIcon(QPainter &p, SettingsIcon icon)
{
    // The width is in grid units and scales with the painter: 2 pixels at 24, 4 at 48. The round
    // cap also turns each drawPoint() into a round dot 2 units across.
    QPen pen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case SettingsIcon::language:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case SettingsIcon::style: {
        p.drawRoundedRect(QRectF(4, 3, 16, 12), 2, 2);
        p.drawLine(QPointF(12, 15), QPointF(12, 21));
        p.drawLine(QPointF(4, 9), QPointF(20, 9));
        break;
    }
    case SettingsIcon::edit: {
        QPainterPath path;
        path.moveTo(4, 20);
        path.lineTo(4, 16);
        path.lineTo(15, 5);
        path.lineTo(19, 9);
        path.lineTo(8, 20);
        path.closeSubpath();
        p.drawPath(path);
        // Both ends lie on the long edges of the outline, where x + y is 20 on one side and 28 on
        // the other; moving the outline means moving this line too.
        p.drawLine(QPointF(13, 7), QPointF(17, 11));
        break;
    }
    case SettingsIcon::build:
        p.drawLine(QPointF(5, 19), QPointF(13, 11));
        p.drawEllipse(QRectF(12, 4, 8, 8));
        break;
    case SettingsIcon::settings: {
        p.drawEllipse(QRectF(9, 9, 6, 6));
        // Eight spokes 45 degrees apart around (12, 12), from radius 6 to radius 9: the first runs
        // from (18, 12) to (21, 12).
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    }
    case SettingsIcon::developerBoard:
        p.drawRoundedRect(QRectF(4, 5, 16, 14), 2, 2);
        p.drawRect(QRectF(8, 9, 5, 6));
        p.drawLine(QPointF(16, 9), QPointF(16, 15));
        break;
    case SettingsIcon::info:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case SettingsIcon::computer:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(7, 20), QPointF(17, 20));
        break;
    case SettingsIcon::timer:
        // The dial's centre is (12, 13), not the grid's centre, to leave room for the bar above;
        // the hand starts there.
        p.drawEllipse(QRectF(4, 5, 16, 16));
        p.drawLine(QPointF(12, 13), QPointF(12, 9));
        p.drawLine(QPointF(9, 2.5), QPointF(15, 2.5));
        break;
    case SettingsIcon::timeline: {
        QPainterPath path;
        path.moveTo(3, 17);
        path.lineTo(9, 11);
        path.lineTo(13, 15);
        path.lineTo(21, 7);
        p.drawPath(path);
        break;
    }
    case SettingsIcon::adjust:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(9, 9, 6, 6));
        break;
    case SettingsIcon::list:
        for (int y : {6, 12, 18}) {
            p.drawPoint(QPointF(5, y));
            p.drawLine(QPointF(9, y), QPointF(20, y));
        }
        break;
    case SettingsIcon::water: {
        // The right and left halves mirror each other about x = 12, so a control point at x has
        // its twin at 24 - x, as 17 and 7. Change them in pairs to keep the drop even.
        QPainterPath path;
        path.moveTo(12, 3);
        path.cubicTo(17, 9, 19, 12, 19, 15);
        path.cubicTo(19, 19, 16, 21, 12, 21);
        path.cubicTo(8, 21, 5, 19, 5, 15);
        path.cubicTo(5, 12, 7, 9, 12, 3);
        p.drawPath(path);
        break;
    }
    case SettingsIcon::hub:
        p.drawEllipse(QRectF(9, 9, 6, 6));
        for (const QPointF &end : {QPointF(5, 5), QPointF(19, 5), QPointF(12, 21)}) {
            // Starts each spoke 35 percent of the way out, just clear of the middle circle of
            // radius 3: towards (12, 21) that is (12, 15.15).
            p.drawLine(QPointF(12, 12) + (end - QPointF(12, 12)) * 0.35, end);
            p.drawEllipse(end, 1.5, 1.5);
        }
        break;
    case SettingsIcon::compress:
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(4, 14), QPointF(20, 14));
        p.drawLine(QPointF(9, 3), QPointF(12, 6));
        p.drawLine(QPointF(15, 3), QPointF(12, 6));
        p.drawLine(QPointF(9, 21), QPointF(12, 18));
        p.drawLine(QPointF(15, 21), QPointF(12, 18));
        break;
    case SettingsIcon::dns:
        p.drawRoundedRect(QRectF(3, 4, 18, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 13, 18, 7), 1.5, 1.5);
        p.drawPoint(QPointF(7, 7.5));
        p.drawPoint(QPointF(7, 16.5));
        break;
    case SettingsIcon::polymer: {
        QPainterPath path;
        path.moveTo(4, 12);
        path.lineTo(8, 5);
        path.lineTo(12, 12);
        path.lineTo(16, 19);
        path.lineTo(20, 12);
        path.lineTo(16, 5);
        p.drawPath(path);
        break;
    }
    case SettingsIcon::doubleArrow:
        // Each chevron is 6 wide, so the tips fall at x = 11 and x = 18.
        for (int x : {5, 12}) {
            p.drawLine(QPointF(x, 6), QPointF(x + 6, 12));
            p.drawLine(QPointF(x + 6, 12), QPointF(x, 18));
        }
        break;
    case SettingsIcon::memory:
        p.drawRect(QRectF(6, 6, 12, 12));
        p.drawRect(QRectF(9.5, 9.5, 5, 5));
        // Each pass draws one pin on each of the four sides, using `i` as x for the top and bottom
        // pins and as y for the side ones.
        for (int i : {9, 12, 15}) {
            p.drawLine(QPointF(i, 3), QPointF(i, 6));
            p.drawLine(QPointF(i, 18), QPointF(i, 21));
            p.drawLine(QPointF(3, i), QPointF(6, i));
            p.drawLine(QPointF(18, i), QPointF(21, i));
        }
        break;
    case SettingsIcon::key:
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        break;
    case SettingsIcon::books:
        p.drawRect(QRectF(4, 4, 4, 16));
        p.drawRect(QRectF(10, 4, 4, 16));
        p.drawLine(QPointF(16, 5), QPointF(20, 19));
        break;
    case SettingsIcon::rocket: {
        QPainterPath path;
        path.moveTo(12, 2);
        path.cubicTo(16, 6, 16, 12, 15, 16);
        path.lineTo(9, 16);
        path.cubicTo(8, 12, 8, 6, 12, 2);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 9), 1.5, 1.5);
        p.drawLine(QPointF(9, 16), QPointF(6, 20));
        p.drawLine(QPointF(15, 16), QPointF(18, 20));
        break;
    }
    case SettingsIcon::shield: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(19, 6);
        path.lineTo(19, 11);
        // These two curves mirror each other about x = 12 and meet in the lower tip at (12, 21).
        path.cubicTo(19, 16, 16, 19, 12, 21);
        path.cubicTo(8, 19, 5, 16, 5, 11);
        path.lineTo(5, 6);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case SettingsIcon::deleteOutline:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(15, 6));
        p.drawRect(QRectF(6, 6, 12, 15));
        break;
    case SettingsIcon::replay: {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This one starts at the top, 90 degrees, and sweeps 300, leaving a gap from 30 to 90
        // degrees at the upper right. The two strokes of the arrowhead meet at its start, (12, 5).
        p.drawArc(QRectF(4, 5, 16, 16), 90 * 16, 300 * 16);
        p.drawLine(QPointF(12, 5), QPointF(8, 2));
        p.drawLine(QPointF(12, 5), QPointF(8, 8));
        break;
    }
    case SettingsIcon::dragHandle:
        p.drawLine(QPointF(5, 9), QPointF(19, 9));
        p.drawLine(QPointF(5, 15), QPointF(19, 15));
        break;
    }
}

} // namespace

// Draws each icon on its first request and hands out the cached one afterwards, so what drawIcon()
// paints must depend on the enumerator alone. QPixmap belongs to the GUI thread and the cache
// takes no lock, so call this from that thread.
QIcon settingsIcon(SettingsIcon icon)
{
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(int(icon));
    if (found != cache.constEnd())
        return *found;
    const QIcon result = drawnIcon([icon](QPainter &painter) { drawIcon(painter, icon); });
    cache.insert(int(icon), result);
    return result;
}

// `draw` must hold a function, since calling an empty std::function throws. It runs twice, each
// time with a fresh painter, so it should paint the same picture on both runs.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QIcon result;
    for (const int side : {24, 48}) {
        QPixmap pixmap(side, side);
        // A new pixmap's content is undefined until filled, and the unpainted parts have to stay
        // see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The factor is 1 for the 24-pixel picture and 2 for the 48-pixel one.
        painter.scale(side / 24.0, side / 24.0);
        draw(painter);
        // Painting ends before the icon takes its copy, so the pixmap is not shared while a
        // painter is still active on it.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}
