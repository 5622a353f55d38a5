// Pictures keep their size on the page at every scale and are decoded at that size times the device pixel
// ratio. The tests named "AtEveryScale" also run under a scale factor of 2 (tests/CMakeLists.txt).
#include "support/run_task.h"
#include "widgets/network_image.h"
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace picturescale {
namespace {

// Bounded: a picture that never arrives fails the test instead of holding it.
bool waitFor(const std::function<bool()> &done)
{
    return testsupport::runUntil(done, std::chrono::seconds(20));
}

QString pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x3f, 0x51, 0xb5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

QString svgOf(int width, int height)
{
    const QString svg = u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                        "<circle cx=\"%3\" cy=\"%3\" r=\"%3\" fill=\"teal\"/></svg>"_s.arg(width)
                            .arg(height)
                            .arg(std::min(width, height) / 2);
    return u"data:image/svg+xml;base64,"_s + QString::fromLatin1(svg.toUtf8().toBase64());
}

// The boxes the document lays the view's pictures out in, in order.
QList<QSizeF> pictureBoxes(const RichHtmlView &view)
{
    QList<QSizeF> boxes;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextImageFormat image = it.fragment().charFormat().toImageFormat(); image.isValid())
                boxes.append(QSizeF(image.width(), image.height()));
    return boxes;
}

TEST(PictureDecodeSize, IsTheShownSizeTimesTheRatioAndNeverEnlargesPixels)
{
    using Fit = DecodeTarget::Fit;
    constexpr qreal inf = std::numeric_limits<qreal>::infinity();
    const struct
    {
        const char *name;
        QSize natural;
        DecodeTarget target;
        bool scalable;
        QSize expected;
    } cases[] = {
        {"a picture narrower than its column keeps its pixels", {640, 240}, {Fit::column, {900, 0}, 2}, false, {640, 240}},
        {"a drawing narrower than its column is drawn at the ratio", {120, 40}, {Fit::column, {900, 0}, 2}, true, {240, 80}},
        {"a picture wider than its column: the column times the ratio", {2000, 500}, {Fit::column, {400, 0}, 2}, false, {800, 200}},
        {"at 150 %", {2000, 500}, {Fit::column, {400, 0}, 1.5}, false, {600, 150}},
        {"a drawing wider than its column", {1000, 100}, {Fit::column, {400, 0}, 2}, true, {800, 80}},
        {"a tile's icon, covering 58 x 58 at 200 %", {400, 300}, {Fit::cover, {58, 58}, 2}, false, {155, 116}},
        {"a small drawing covering the tile", {24, 24}, {Fit::cover, {58, 58}, 2}, true, {116, 116}},
        {"a small picture covering the tile keeps its pixels", {24, 24}, {Fit::cover, {58, 58}, 2}, false, {24, 24}},
        {"contained in a box", {400, 200}, {Fit::contain, {100, 100}, 1}, false, {100, 50}},
        {"a banner's height alone", {1200, 400}, {Fit::cover, {0, 145}, 2}, false, {870, 290}},
        {"a device width alone (what a number asks)", {640, 240}, DecodeTarget(320), false, {320, 120}},
        {"no bound", {640, 240}, DecodeTarget(0), true, {640, 240}},
        {"an unbounded column", {640, 240}, {Fit::column, {inf, 0}, 1}, false, {640, 240}},
        {"a drawing past the largest side", {3000, 1000}, {Fit::column, {0, 0}, 2}, true, {4096, 1365}},
        {"an empty picture", {0, 0}, {Fit::column, {400, 0}, 2}, false, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodedPictureSize(c.natural, c.target, c.scalable), c.expected) << c.name;
}

// A picture 640 wide stands 640 wide on the page at 100 % and at 200 %, and a drawing is decoded at its size
// on the page times the device pixel ratio; one wider than the column is made narrower to it, and decoded
// at the column's width in device pixels.
TEST(RichHtmlPictures, KeepTheirSizeOnThePageAtEveryScale)
{
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.resize(900, 200);
    view.show();
    view.setContent(u"<p>a</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">"_s.arg(pngOf(640, 240), svgOf(120, 40),
                                                                                       pngOf(3000, 600)));
    ASSERT_TRUE(waitFor([&] { return view.images().size() == 3; }));
    ASSERT_TRUE(waitFor([&] {
        for (const auto &image : view.images())
            if (image.state != RichHtmlView::ImageState::loaded)
                return false;
        const QList<QSizeF> boxes = pictureBoxes(view);
        return boxes.size() == 3 && std::none_of(boxes.cbegin(), boxes.cend(), [](const QSizeF &box) {
                   return box.height() == RichHtmlView::loadingBoxHeight;
               });
    }));
    const qreal ratio = view.devicePixelRatioF();
    const QList<QSizeF> boxes = pictureBoxes(view);
    EXPECT_EQ(boxes[0], QSizeF(640, 240)) << "at " << ratio;
    EXPECT_EQ(boxes[1], QSizeF(120, 40)) << "at " << ratio;
    const qreal column = boxes[2].width();
    EXPECT_LE(column, 900);
    EXPECT_GT(column, 800);
    EXPECT_NEAR(boxes[2].height(), column / 5, 0.5);

    EXPECT_EQ(view.images()[0].image.size(), QSize(640, 240)) << "its own pixels, never more";
    EXPECT_EQ(view.images()[1].image.size(), (QSizeF(120, 40) * ratio).toSize());
    EXPECT_NEAR(view.images()[2].image.width(), column * ratio, 1.5);
}

// Panel pictures take the box they are shown in: a drawing is drawn for it at the device pixel ratio, and
// drawn again, sharp, when the box grows; a large picture is decoded no larger than the box needs.
TEST(NetworkImagePictures, AreDecodedForTheirBoxAtEveryScale)
{
    QWidget host;
    host.resize(400, 400);
    NetworkImage icon(&host);
    icon.setFit(NetworkImage::Fit::cover);
    icon.setGeometry(0, 0, 58, 58);
    icon.setSource(svgOf(24, 24));
    NetworkImage banner(&host);
    banner.setFit(NetworkImage::Fit::fill);
    banner.setGeometry(0, 100, 300, 100);
    banner.setSource(pngOf(2400, 800));
    host.show();
    const qreal ratio = icon.devicePixelRatioF();
    ASSERT_TRUE(waitFor([&] {
        return icon.state() == NetworkImage::State::loaded && banner.state() == NetworkImage::State::loaded;
    }));
    EXPECT_EQ(icon.image().size(), (QSizeF(58, 58) * ratio).toSize());
    EXPECT_EQ(banner.image().size(), (QSizeF(300, 100) * ratio).toSize());

    icon.resize(116, 116);
    EXPECT_TRUE(waitFor([&] { return icon.image().size() == (QSizeF(116, 116) * ratio).toSize(); }))
        << icon.image().width();
    EXPECT_EQ(icon.state(), NetworkImage::State::loaded) << "the smaller copy stays shown meanwhile";
}

} // namespace
} // namespace picturescale
