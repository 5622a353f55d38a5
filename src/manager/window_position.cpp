/*
 * Works out a window's opening size and top-left corner from its stored geometry and the displays,
 * in logical pixels. Each display is first reduced to one visible rectangle, and the stored corner
 * is kept only if it falls inside one of them; otherwise the caller centres the window. Nothing
 * here holds state or moves a window, so the caller applies the results.
 */
#include "manager/window_position.h"

#include <algorithm>
#include <cmath>

namespace WindowPlacement {

std::optional<QRectF> visibleRect(const DisplayInfo &display)
{
    if (!display.visiblePosition)
        return std::nullopt;
    double width = 0;
    double height = 0;
    if (display.visibleSize) {
        width = display.visibleSize->width();
        height = display.visibleSize->height();
    } else {
        // A missing, zero or negative scale counts as 1, which keeps the divisions below defined;
        // 3840 x 2160 at scale 2 gives 1920 x 1080.
        const double scale = display.scaleFactor.value_or(1.0) > 0 ? display.scaleFactor.value_or(1.0) : 1.0;
        width = display.size.width() / scale;
        height = display.size.height() / scale;
    }
    return QRectF(*display.visiblePosition, QSizeF(width, height));
}

std::optional<QPoint> restoredPosition(const WindowProps &props, const QList<DisplayInfo> &displays)
{
    const double x = props.left.value_or(0);
    const double y = props.top.value_or(0);
    if (x == 0 && y == 0)
        return std::nullopt;
    for (const DisplayInfo &display : displays) {
        const auto rect = visibleRect(display);
        if (!rect)
            continue;
        // QRectF::contains includes the right and bottom edges; a point there belongs to the next
        // display, so test the half-open rectangle by hand.
        if (x >= rect->left() && x < rect->left() + rect->width() && y >= rect->top() &&
            y < rect->top() + rect->height())
            return QPoint(int(std::lround(x)), int(std::lround(y)));
    }
    return std::nullopt;
}

QPoint centredPosition(const QSize &windowSize, const QRect &area)
{
    // A window larger than the area keeps its top-left corner (and so its header) on the display.
    return QPoint(area.x() + std::max(0, (area.width() - windowSize.width()) / 2),
                  area.y() + std::max(0, (area.height() - windowSize.height()) / 2));
}

QPoint keptInside(const QRect &window, const QRect &area)
{
    // The near edge is applied last, so it wins when both cannot hold. In an area from 0 to 1000,
    // a window 300 wide at 900 moves to 700, while one 1200 wide gets -200 and then 0.
    const int x = std::max(area.left(), std::min(window.left(), area.left() + area.width() - window.width()));
    const int y = std::max(area.top(), std::min(window.top(), area.top() + area.height() - window.height()));
    return QPoint(x, y);
}

QSize minimumSizeWithin(const QRect &area)
{
    return area.isEmpty() ? minimumSize : minimumSize.boundedTo(area.size());
}

QSize initialSize(const WindowProps &props, const std::optional<QRect> &area)
{
    const QSizeF stored = WindowPropsExt::size(props);
    const QSize rounded(int(std::lround(stored.width())), int(std::lround(stored.height())));
    if (!area || area->isEmpty())
        return rounded.expandedTo(minimumSize);
    // An area of 1280 x 300 lowers the minimum to 380 x 300, and a stored 750 x 600 then opens at
    // 750 x 300.
    return rounded.expandedTo(minimumSizeWithin(*area)).boundedTo(area->size());
}

} // namespace WindowPlacement
