#include "widgets/ring_raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The four channels of a premultiplied pixel times a / 255, rounded.
inline quint32 scaled(quint32 pixel, quint32 a)
{
    quint32 redBlue = (pixel & 0xff00ff) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ff) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

inline qreal clamp01(qreal value)
{
    return std::clamp<qreal>(value, 0, 1);
}

// The share of a pixel (dx, dy) away from a round end's centre that the end covers.
inline qreal capCoverage(qreal dx, qreal dy, qreal halfWidth)
{
    const qreal reach = halfWidth + 0.5;
    const qreal squared = dx * dx + dy * dy;
    return squared < reach * reach ? clamp01(reach - std::sqrt(squared)) : 0;
}

} // namespace

void drawRing(QImage &image, const QPointF &centre, qreal radius, qreal width, const QColor &color,
              const std::optional<RingArc> &arc)
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    const quint32 premultiplied = qPremultiply(color.rgba());
    if (qAlpha(premultiplied) == 0 || width <= 0 || radius <= 0 || image.isNull())
        return;
    const qreal half = width / 2;
    // Pixels whose centres lie between these two circles are touched by the stroke.
    const qreal outer = radius + half + 0.5;
    const qreal inner = std::max<qreal>(0, radius - half - 0.5);
    const qreal cx = centre.x();
    const qreal cy = centre.y();

    // The pixels the stroke may touch, from a box of its full circle or of its arc.
    qreal boxLeft = cx - outer, boxTop = cy - outer, boxRight = cx + outer, boxBottom = cy + outer;
    // The arc's ends and the directions they lie in.
    qreal startX = 0, startY = 0, endX = 0, endY = 0;
    if (arc) {
        startX = std::cos(arc->start);
        startY = std::sin(arc->start);
        endX = std::cos(arc->start + arc->sweep);
        endY = std::sin(arc->start + arc->sweep);
        qreal l = boxRight, t = boxBottom, r = boxLeft, b = boxTop;
        const auto include = [&](qreal x, qreal y, qreal reach) {
            l = std::min(l, x - reach);
            r = std::max(r, x + reach);
            t = std::min(t, y - reach);
            b = std::max(b, y + reach);
        };
        // The round ends, the outer corners of the arc's two ends and, where the arc passes through one, the
        // outermost point of an axis.
        for (const auto &[x, y] : {std::pair(startX, startY), std::pair(endX, endY)}) {
            include(cx + radius * x, cy + radius * y, half + 0.5);
            include(cx + outer * x, cy + outer * y, 0);
        }
        for (int quarter = 0; quarter < 4; ++quarter) {
            const qreal angle = quarter * M_PI / 2;
            qreal past = std::fmod(angle - arc->start, 2 * M_PI);
            if (past < 0)
                past += 2 * M_PI;
            if (past <= arc->sweep)
                include(cx + outer * std::cos(angle), cy + outer * std::sin(angle), 0);
        }
        boxLeft = std::max(boxLeft, l);
        boxTop = std::max(boxTop, t);
        boxRight = std::min(boxRight, r);
        boxBottom = std::min(boxBottom, b);
    }
    const int top = std::max(0, int(std::floor(boxTop)));
    const int bottom = std::min(image.height(), int(std::ceil(boxBottom)));
    const int left = std::max(0, int(std::floor(boxLeft)));
    const int right = std::min(image.width(), int(std::ceil(boxRight)));

    // A pixel at `distance` from the centre is covered by clamp01(outer - distance) less
    // clamp01(innerEdge - distance): its box across the stroke's two edges.
    const qreal innerEdge = radius - half + 0.5;
    const auto coverageAt = [&](qreal dx, qreal dy, qreal distance) {
        qreal covered = clamp01(outer - distance) - clamp01(innerEdge - distance);
        if (!arc)
            return covered;
        // Inside the arc's wedge (a sweep under half a turn): clockwise of its start, anticlockwise of its
        // end.
        const bool inside = startX * dy - startY * dx >= 0 && dx * endY - dy * endX >= 0;
        if (!inside)
            covered = 0;
        covered = std::max(covered, capCoverage(dx - radius * startX, dy - radius * startY, half));
        return std::max(covered, capCoverage(dx - radius * endX, dy - radius * endY, half));
    };

    for (int y = top; y < bottom; ++y) {
        const qreal dy = y + 0.5 - cy;
        const qreal dy2 = dy * dy;
        if (dy2 >= outer * outer)
            continue;
        const qreal outerX = std::sqrt(outer * outer - dy2);
        const qreal innerX = dy2 < inner * inner ? std::sqrt(inner * inner - dy2) : -1;
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // The pixels whose centres lie from `from` to `to`.
        const auto span = [&](qreal from, qreal to) {
            const int first = std::max(left, int(std::ceil(from - 0.5)));
            const int last = std::min(right - 1, int(std::floor(to - 0.5)));
            for (int x = first; x <= last; ++x) {
                const qreal dx = x + 0.5 - cx;
                const qreal covered = coverageAt(dx, dy, std::sqrt(dx * dx + dy2));
                const auto alpha = quint32(covered * 255 + 0.5);
                if (alpha == 0)
                    continue;
                const quint32 source = scaled(premultiplied, alpha);
                // Most pixels are still clear: nothing to blend with.
                line[x] = line[x] ? source + scaled(line[x], 255 - qAlpha(source)) : source;
            }
        };
        if (innerX < 0) {
            span(cx - outerX, cx + outerX);
        } else {
            span(cx - outerX, cx - innerX);
            span(cx + innerX, cx + outerX);
        }
    }
}
