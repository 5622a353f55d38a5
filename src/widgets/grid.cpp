/*
 * Arranges tiles in equal columns, each tile going as high up as its span allows. placeGridItems
 * does the arithmetic without touching widgets, keeping one running bottom edge per column. Grid
 * feeds it the tiles that are not hidden, through placement, and uses the answer twice:
 * heightForWidth reports the height to the parent, and placeTiles moves the tiles. Both must pick
 * the same tiles in the same order, because rectangles are matched to tiles by index.
 */
#include "widgets/grid.h"

#include <QEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Column heights closer than this (about one logical pixel) count as equal.
constexpr double heightTolerance = 1.0000000001;
// The width a grid asks for before it has one of its own.
constexpr int hintWidthBeforeLayout = 320;

bool sameHeight(double a, double b)
{
    return std::abs(a - b) < heightTolerance;
}

struct Origin
{
    int crossAxisIndex = 0;
    // Infinity lets the first finite column height pass as an improvement.
    double mainAxisOffset = std::numeric_limits<double>::infinity();
};

// The lowest height at which `span` adjacent columns are free, and the leftmost such run.
Origin originFor(const std::vector<double> &offsets, int span)
{
    // Each column's bottom edge is tried as a height, and the inner loop looks for the leftmost
    // run of columns that end no lower. With offsets 100, 0, 50 and a span of 2, height 100 fits
    // at column 0, height 0 fits nowhere, and height 50 fits at column 1, which wins.
    const int n = int(offsets.size());
    Origin origin;
    for (int i = 0; i < n; ++i) {
        const double v = offsets[std::size_t(i)];
        // Of several columns free at the same height only the first is tried.
        if (!(origin.mainAxisOffset - v >= heightTolerance))
            continue;
        int start = 0;
        int collected = 0;
        // Stops as soon as the columns left are too few to complete the run.
        for (int j = 0; collected < span && j < n && n - j >= span - collected; ++j) {
            const double h = offsets[std::size_t(j)];
            if (h <= v || sameHeight(h, v)) {
                ++collected;
            } else {
                collected = 0;
                start = j + 1;
            }
        }
        if (collected == span)
            origin = Origin{start, v};
    }
    return origin;
}

// Any difference counts, a change from or to NaN included.
bool differs(double a, double b)
{
    // NaN is unequal to itself, so a plain comparison would report a change each time NaN is set
    // again.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) != std::isnan(b);
    return a != b;
}

} // namespace

GridPlacement placeGridItems(double maxWidth, int crossAxisCount, double mainAxisSpacing,
                             double crossAxisSpacing, const std::vector<GridItem> &items,
                             const std::function<double(int index, double width)> &ownHeight)
{
    // At least one column keeps the division below valid and the offsets non-empty for
    // max_element.
    const int n = std::max(1, crossAxisCount);
    std::vector<double> offsets(std::size_t(n), 0.0);
    // The pitch is a column plus one gap. For width 320, 4 columns and spacing 8 it is 82, so a
    // tile spanning one column is 74 wide and one spanning two is 156.
    const double pitch = (maxWidth + crossAxisSpacing) / n;
    GridPlacement result;
    result.rects.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const GridItem &item = items[index];
        const int span = std::clamp(item.crossAxisCellCount, 1, n);
        const double width = span * pitch - crossAxisSpacing;
        const double height = item.mainAxisCellCount ? *item.mainAxisCellCount * pitch - mainAxisSpacing
                                                     : (ownHeight ? ownHeight(int(index), width) : 0.0);
        const Origin origin = originFor(offsets, span);
        result.rects.emplace_back(origin.crossAxisIndex * pitch, origin.mainAxisOffset, width, height);
        // All spanned columns continue from the bottom of this tile, so a gap left above it in a
        // shorter column is not filled by later tiles.
        for (int column = origin.crossAxisIndex; column < origin.crossAxisIndex + span; ++column)
            offsets[std::size_t(column)] = origin.mainAxisOffset + height + mainAxisSpacing;
    }
    // Each tile added a spacing below itself; the last one is taken off here.
    result.height = *std::max_element(offsets.begin(), offsets.end()) - mainAxisSpacing;
    return result;
}

Grid::Grid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent)
    : QWidget(parent), m_crossAxisCount(crossAxisCount), m_mainAxisSpacing(mainAxisSpacing),
      m_crossAxisSpacing(crossAxisSpacing)
{
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Grid::addItem(QWidget *tile, GridItem item)
{
    if (!tile)
        return;
    // setParent hides the widget, so it has to be shown again, and before relayout, which skips
    // hidden tiles.
    tile->setParent(this);
    m_entries.append(Entry{tile, item});
    tile->show();
    relayout();
}

void Grid::setItem(QWidget *tile, GridItem item)
{
    for (Entry &entry : m_entries) {
        if (entry.tile == tile && entry.item != item) {
            entry.item = item;
            relayout();
        }
    }
}

QList<QWidget *> Grid::tiles() const
{
    QList<QWidget *> result;
    for (const Entry &entry : m_entries) {
        // A tile deleted elsewhere leaves its entry behind with a null pointer.
        if (entry.tile)
            result.append(entry.tile);
    }
    return result;
}

GridItem Grid::itemOf(const QWidget *tile) const
{
    for (const Entry &entry : m_entries) {
        if (entry.tile == tile)
            return entry.item;
    }
    // An unknown tile gets the default: one column and no row count.
    return {};
}

void Grid::setCrossAxisCount(int count)
{
    if (count == m_crossAxisCount)
        return;
    m_crossAxisCount = count;
    relayout();
}

void Grid::setMainAxisSpacing(double spacing)
{
    if (!differs(spacing, m_mainAxisSpacing))
        return;
    m_mainAxisSpacing = spacing;
    relayout();
}

void Grid::setCrossAxisSpacing(double spacing)
{
    if (!differs(spacing, m_crossAxisSpacing))
        return;
    m_crossAxisSpacing = spacing;
    relayout();
}

GridPlacement Grid::placement(double width) const
{
    std::vector<GridItem> items;
    std::vector<QWidget *> shown;
    for (const Entry &entry : m_entries) {
        // isHidden is true only for a tile hidden itself, so tiles count even while the grid is
        // not yet on screen.
        if (entry.tile && !entry.tile->isHidden()) {
            items.push_back(entry.item);
            shown.push_back(entry.tile);
        }
    }
    // The callback's index counts only the tiles collected here, so it looks them up in shown, not
    // in m_entries.
    return placeGridItems(width, m_crossAxisCount, m_mainAxisSpacing, m_crossAxisSpacing, items,
                          [&shown](int index, double tileWidth) -> double {
                              const QWidget *tile = shown[std::size_t(index)];
                              const int w = int(std::lround(tileWidth));
                              const int h = tile->hasHeightForWidth() ? tile->heightForWidth(w)
                                                                      : tile->sizeHint().height();
                              // Applied here because the height is worked out before the tile gets
                              // its geometry; a minimum of 40 turns a wanted 30 into 40.
                              return std::clamp(h, tile->minimumHeight(), tile->maximumHeight());
                          });
}

int Grid::heightForWidth(int width) const
{
    // Rounds up so that a fraction of a pixel is not cut off, and turns the negative height of an
    // empty grid into 0.
    return std::max(0, int(std::ceil(placement(width).height)));
}

QSize Grid::sizeHint() const
{
    const int width = std::max(hintWidthBeforeLayout, this->width());
    return {width, heightForWidth(width)};
}

QSize Grid::minimumSizeHint() const
{
    // Lets the parent shrink the grid below the size its tiles ask for.
    return {0, 0};
}

void Grid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

bool Grid::event(QEvent *event)
{
    // A tile that changed its own height asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        placeTiles();
    return QWidget::event(event);
}

void Grid::placeTiles()
{
    std::vector<QWidget *> shown;
    // Must filter exactly as placement does, or tiles would get each other's rectangles.
    for (const Entry &entry : m_entries) {
        if (entry.tile && !entry.tile->isHidden())
            shown.push_back(entry.tile);
    }
    const GridPlacement placed = placement(width());
    for (std::size_t i = 0; i < shown.size() && i < placed.rects.size(); ++i) {
        const QRectF &r = placed.rects[i];
        // Edges are rounded rather than sizes, so errors don't add up: three columns of 33.33
        // without spacing start at 0, 33 and 67 and end at 100. QRect includes its bottom-right
        // pixel, hence the 1 taken off below.
        const QPoint topLeft(int(std::lround(r.x())), int(std::lround(r.y())));
        const QPoint bottomRight(int(std::lround(r.right())), int(std::lround(r.bottom())));
        shown[i]->setGeometry(QRect(topLeft, bottomRight - QPoint(1, 1)));
    }
}

void Grid::relayout()
{
    // Counts changes to tiles or settings only; resizes and layout requests go straight to
    // placeTiles.
    ++m_relayoutRequests;
    // Tells the parent that the height may have changed. The tiles are still placed at once for
    // the present width, and a resize that follows places them again.
    updateGeometry();
    placeTiles();
}
