#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

// How a tile sits in a Grid: the columns it spans and, optionally, the rows. A tile without a row
// count is as high as it wants to be at its width; one with a row count gets rows as high as the
// column pitch (square cells).
struct GridItem
{
    // Columns spanned; fewer than 1 counts as 1, more than the grid has spans them all.
    int crossAxisCellCount = 1;
    std::optional<int> mainAxisCellCount{};

    bool operator==(const GridItem &) const = default;
};

// Where a grid puts its tiles at one width.
struct GridPlacement
{
    std::vector<QRectF> rects;
    // The height the tiles need; less than 0 when there are none (the spacing is taken off once).
    double height = 0;
};

// The masonry placement: each tile, in order, goes into the highest place where its columns are free,
// the leftmost of equally high places (heights within about a logical pixel count as equal).
// `ownHeight(index, width)` gives the height of a tile without a row count. A column count below 1
// counts as 1.
GridPlacement placeGridItems(double maxWidth, int crossAxisCount, double mainAxisSpacing,
                             double crossAxisSpacing, const std::vector<GridItem> &items,
                             const std::function<double(int index, double width)> &ownHeight);

// Tiles in a fixed number of equal columns, laid out downwards and left to right. The grid takes the
// width it is given and the height its tiles need; tiles keep their taps wherever they are drawn.
class Grid : public QWidget
{
    Q_OBJECT

  public:
    Grid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent = nullptr);

    // Takes `tile` over and places it after the others.
    void addItem(QWidget *tile, GridItem item);
    // Changes a tile's spans; lays out again only when they differ.
    void setItem(QWidget *tile, GridItem item);
    QList<QWidget *> tiles() const;
    GridItem itemOf(const QWidget *tile) const;

    int crossAxisCount() const { return m_crossAxisCount; }
    double mainAxisSpacing() const { return m_mainAxisSpacing; }
    double crossAxisSpacing() const { return m_crossAxisSpacing; }
    // Each lays out again only when the value differs.
    void setCrossAxisCount(int count);
    void setMainAxisSpacing(double spacing);
    void setCrossAxisSpacing(double spacing);
    // How many times a change asked for a new layout.
    int relayoutRequests() const { return m_relayoutRequests; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

  private:
    struct Entry
    {
        QPointer<QWidget> tile;
        GridItem item;
    };

    GridPlacement placement(double width) const;
    void placeTiles();
    void relayout();

    int m_crossAxisCount;
    double m_mainAxisSpacing;
    double m_crossAxisSpacing;
    QList<Entry> m_entries;
    int m_relayoutRequests = 0;
};
