#pragma once

#include "models/config.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <optional>

// One display as the window placement sees it, in logical pixels. The visible area is the part not
// covered by panels and docks; a display that cannot tell its visible size is measured by its
// physical size over its scale factor.
struct DisplayInfo
{
    std::optional<QPointF> visiblePosition{};
    std::optional<QSizeF> visibleSize{};
    QSizeF size{};
    std::optional<double> scaleFactor{};

    bool operator==(const DisplayInfo &) const = default;
};

namespace WindowPlacement {

inline constexpr QSize minimumSize{380, 400};

// The display's visible rectangle; none when it has no visible position.
std::optional<QRectF> visibleRect(const DisplayInfo &display);

// Where to put the window's top-left corner: the stored position when it lies inside some display's
// visible area (left and top edges included, right and bottom excluded); none when it is unset, is
// (0, 0) or lies on no display, and the window is then centred.
std::optional<QPoint> restoredPosition(const WindowProps &props, const QList<DisplayInfo> &displays);

// The top-left corner that centres a window of `windowSize` inside `area`.
QPoint centredPosition(const QSize &windowSize, const QRect &area);

// The top-left corner that moves `window` the least way inside `area`; a window larger than the area
// keeps its top-left corner (and so its header) on it.
QPoint keptInside(const QRect &window, const QRect &area);

// The size to open with: the stored size (750 x 600 when it has no area), never below the minimum and,
// given the visible area of the screen it opens on, never larger than that area: a size stored at another
// scale or on a larger screen, or the default on a small screen at a high scale, would open past its
// edges.
QSize initialSize(const WindowProps &props, const std::optional<QRect> &area = std::nullopt);

// The minimum size on a screen whose visible area may be smaller than it.
QSize minimumSizeWithin(const QRect &area);

} // namespace WindowPlacement
