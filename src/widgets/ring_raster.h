#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <optional>

// A part of a circle: from `start` over `sweep` radians (less than a half turn), clockwise on screen from
// three o'clock, with round ends.
struct RingArc
{
    qreal start = 0;
    qreal sweep = 0;
};

// Strokes a circle of `radius`, `width` wide, or the arc of it, in `color` onto `image`
// (Format_ARGB32_Premultiplied), source over. Centre, radius and width are in the image's own pixels,
// whatever its device pixel ratio. Each pixel takes the share of it that the stroke covers, from its
// distance to the stroke's edges: the look of a pen of that width with round caps, at a small part of
// the cost of stroking one through a painter, which flattens the circle into many short lines and blends
// them span by span.
void drawRing(QImage &image, const QPointF &centre, qreal radius, qreal width, const QColor &color,
              const std::optional<RingArc> &arc = std::nullopt);
