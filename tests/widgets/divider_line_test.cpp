// Divider lines are whole device pixels: as thick wherever they stand, at any scale.
#include "widgets/list_section.h"
#include "widgets/style_tokens.h"
#include "widgets/widget_fixture.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A row that draws its own divider along its bottom edge, as list delegates and card rows do.
class SelfDividedRow : public QWidget
{
  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintRowDivider(painter, QRectF(rect()));
    }
};

// Rows with a line after each, of every kind a page uses (a divider between rows, one indented and paler,
// a row's own), the rows' heights chosen so that the lines stand at every fraction of a device pixel.
std::unique_ptr<QWidget> dividedColumn(int &lines)
{
    auto column = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(column.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lines = 0;
    for (const int height : {7, 8, 9, 10, 11, 13, 7, 9}) {
        auto *row = lines % 3 == 2 ? new SelfDividedRow : new QWidget;
        row->setFixedHeight(height);
        layout->addWidget(row);
        if (lines % 3 == 1) {
            auto *line = new ListDivider;
            line->setInsets(4, 0);
            line->setOpacity(0.6);
            layout->addWidget(line);
        } else if (lines % 3 == 0) {
            layout->addWidget(new ListDivider);
        }
        ++lines;
    }
    layout->addStretch(1);
    column->resize(60, 140);
    column->setAutoFillBackground(true);
    QPalette palette = column->palette();
    palette.setColor(QPalette::Window, Qt::white);
    column->setPalette(palette);
    return column;
}

// The runs of inked pixels down the middle of `image`, in device pixels.
QList<int> lineThicknesses(const QImage &image)
{
    QList<int> runs;
    int run = 0;
    const int x = image.width() / 2;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != QColor(Qt::white)) {
            ++run;
        } else if (run > 0) {
            runs.append(run);
            run = 0;
        }
    }
    return runs;
}

using DividerLineTest = WidgetTest;

TEST_F(DividerLineTest, LinesAreOneThicknessWhereverTheyStandAtAnyScale)
{
    int lines = 0;
    auto column = dividedColumn(lines);
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image(QSize(60, 140) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        column->render(&image);
        // As many device pixels as a logical pixel holds whole.
        EXPECT_EQ(lineThicknesses(image), QList<int>(lines, int(std::floor(ratio))));
    }
}

} // namespace
