/*
 * Tests grid placement at two levels: first the bare arithmetic, run over a table of cases with no
 * widget involved, then a Grid widget holding tiles of fixed height. The widget test depends on
 * its order: the grid is sized and shown, its request counter is read, and the later setters are
 * judged against that reading.
 */
#include "widget_fixture.h"
#include "widgets/grid.h"

#include <QApplication>
#include <limits>
#include <vector>

namespace {

struct PlacementCase
{
    const char *name;
    double width;
    int columns;
    // Passed for both directions, between columns and between rows.
    double spacing;
    // Each item is the columns it spans, then an optional row count; an empty one leaves the
    // height to ownHeights.
    std::vector<GridItem> items;
    // Heights of the tiles without a row count, in order.
    std::vector<double> ownHeights;
    std::vector<QRectF> rects;
    double height;
};

TEST(GridPlacement, PutsEachTileInTheHighestLeftmostFreePlace)
{
    const double w = 400;
    // Eight columns of (400 - 7 * 8) / 8 = 43: four of them with three gaps make a tile of 196,
    // and the next tile starts at 4 * (43 + 8) = 204.
    const double half = (w + 8) / 2;
    const double tile = (w - 8) / 2;
    const std::vector<PlacementCase> cases{
        {"four half-width tiles of their own heights",
         w,
         8,
         8,
         {{4, {}}, {4, {}}, {4, {}}, {4, {}}},
         {100, 60, 80, 50},
         {{0, 0, tile, 100}, {half, 0, tile, 60}, {half, 68, tile, 80}, {0, 108, tile, 50}},
         158},
        {"square cells beside a tall tile",
         72,
         2,
         0,
         {{1, 2}, {1, 1}, {1, 1}},
         {},
         {{0, 0, 36, 72}, {36, 0, 36, 36}, {36, 36, 36, 36}},
         72},
        {"a span wider than the grid spans it all", 100, 2, 0, {{5, {}}}, {30}, {{0, 0, 100, 30}}, 30},
        // Columns within the tolerance of each other count as level: the leftmost takes the tile.
        {"nearly level columns",
         100,
         2,
         0,
         {{1, {}}, {1, {}}, {1, {}}},
         {40.5, 40, 10},
         {{0, 0, 50, 40.5}, {50, 0, 50, 40}, {0, 40.5, 50, 10}},
         50.5},
        {"no tiles", 100, 8, 8, {}, {}, {}, -8},
        // A column count below 1 lays out one column.
        {"no columns", 100, 0, 8, {{1, {}}, {1, {}}}, {20, 30}, {{0, 0, 100, 20}, {0, 28, 100, 30}}, 58},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        // No case mixes tiles with and without a row count, so the index always matches
        // ownHeights.
        const GridPlacement placed =
            placeGridItems(c.width, c.columns, c.spacing, c.spacing, c.items,
                           [&c](int index, double) { return c.ownHeights[std::size_t(index)]; });
        // Stops here on a mismatch, since the loop below indexes both lists by the expected size.
        ASSERT_EQ(placed.rects.size(), c.rects.size());
        for (std::size_t i = 0; i < c.rects.size(); ++i) {
            EXPECT_NEAR(placed.rects[i].x(), c.rects[i].x(), 1e-9) << "tile " << i;
            EXPECT_NEAR(placed.rects[i].y(), c.rects[i].y(), 1e-9) << "tile " << i;
            EXPECT_NEAR(placed.rects[i].width(), c.rects[i].width(), 1e-9) << "tile " << i;
            EXPECT_NEAR(placed.rects[i].height(), c.rects[i].height(), 1e-9) << "tile " << i;
        }
        EXPECT_NEAR(placed.height, c.height, 1e-9);
    }
}

class GridTest : public WidgetTest
{
};

QWidget *fixedTile(int height)
{
    auto *tile = new QWidget;
    tile->setFixedHeight(height);
    return tile;
}

TEST_F(GridTest, PlacesItsTilesAndAsksForANewLayoutOnlyOnARealChange)
{
    QWidget host;
    Grid *grid = new Grid(8, 8, 8, &host);
    QWidget *first = fixedTile(100);
    QWidget *second = fixedTile(60);
    QWidget *third = fixedTile(80);
    grid->addItem(first, {4, {}});
    grid->addItem(second, {4, {}});
    grid->addItem(third, {4, {}});
    // The host has no layout, so the grid is sized by hand. A column is (408 - 56) / 8 = 44 wide,
    // four span 200, and the third tile goes under the shorter second one: 60 + 8 + 80 = 148.
    grid->resize(408, grid->heightForWidth(408));
    host.show();
    QApplication::processEvents();

    EXPECT_EQ(grid->heightForWidth(408), 148);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(second->geometry(), QRect(208, 0, 200, 60));
    EXPECT_EQ(third->geometry(), QRect(208, 68, 200, 80));

    // Read after the setup, whose own requests must not count.
    const int before = grid->relayoutRequests();
    grid->setCrossAxisCount(8);
    grid->setMainAxisSpacing(8);
    grid->setCrossAxisSpacing(8);
    grid->setItem(first, {4, {}});
    EXPECT_EQ(grid->relayoutRequests(), before);

    // NaN counts as a change, and so does leaving it.
    grid->setMainAxisSpacing(std::numeric_limits<double>::quiet_NaN());
    // NaN never equals itself, so a plain comparison would count this repeat too; only entering
    // and leaving NaN make the two requests.
    grid->setMainAxisSpacing(std::numeric_limits<double>::quiet_NaN());
    grid->setMainAxisSpacing(8);
    EXPECT_EQ(grid->relayoutRequests(), before + 2);

    // Spanning all eight columns pushes the second tile down to 100 + 8. The geometry is read
    // without running the event loop, so the tiles must already have moved.
    grid->setItem(first, {8, {}});
    EXPECT_EQ(grid->relayoutRequests(), before + 3);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 408, 100));
    EXPECT_EQ(second->geometry().topLeft(), QPoint(0, 108));
}

} // namespace
