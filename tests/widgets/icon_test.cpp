/*
 * Paints icons onto transparent images and judges the pixels that come out, by way of paintIcon,
 * an IconView or the QIcon form. painted() and rendered() deliver each picture in the same format,
 * and inkOf() boils it down to a pixel count, a bounding box and a colour verdict for the tests to
 * compare. The fixture skips its tests when the icon font is not loaded, and puts the shared theme
 * back after each of them, since a theme set by one test would otherwise reach the next.
 */
#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The view alone, on a transparent canvas (no window background).
QImage rendered(QWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Straight alpha: a half-covered pixel keeps the full colour instead of one darkened by its
    // coverage.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage painted(IconName name, const QRectF &rect, const QColor &color, QSize canvas)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, name, rect, color);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct PaintedInk
{
    int pixels = 0;
    // Starts null; uniting a null rectangle with a pixel gives just that pixel, so the first one
    // needs no special case.
    QRect bounds;
    // Holds for an image without ink too; the pixel count tells the two apart.
    bool allOfColor = true;
};

// Pixels with any coverage; the colour check ignores the faint antialiased rims.
PaintedInk inkOf(const QImage &image, const QColor &color)
{
    PaintedInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++ink.pixels;
            ink.bounds |= QRect(x, y, 1, 1);
            // Going through premultiplied alpha rounds the channels, more so the lower the alpha,
            // hence the slack of 2 per channel.
            if (pixel.alpha() > 200 && (std::abs(pixel.red() - color.red()) > 2 ||
                                        std::abs(pixel.green() - color.green()) > 2 ||
                                        std::abs(pixel.blue() - color.blue()) > 2))
                ink.allOfColor = false;
        }
    return ink;
}

class IconTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!iconFontLoaded())
            GTEST_SKIP() << "the Material Icons font is not installed (scripts/packages.txt)";
    }
    void TearDown() override { style::Theme::current().setData(saved); }

    // Read when the fixture is constructed, before SetUp, so TearDown has a theme to restore even
    // after a skip.
    style::ThemeData saved = style::Theme::current().data();
};

TEST_F(IconTest, KnownNamesPaintInkOfTheColourInsideTheirSquare)
{
    struct Case
    {
        IconName name;
        int size;
    };
    const Case cases[] = {{Icons::refresh, 24}, {Icons::arrow_back, 20}, {Icons::notifications_none, 18},
                          {Icons::rocket_launch, 47}, {Icons::check, 14}};
    const QColor color(0x21, 0x96, 0xF3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toString().toStdString());
        // The canvas leaves 4 px free on every side: for size 24 it is 32 wide and the square
        // covers 4 to 27. Ink that strays lands in that margin and widens the bounds, where a
        // tight canvas would clip it unnoticed.
        const QRect square(4, 4, c.size, c.size);
        const PaintedInk ink = inkOf(painted(c.name, square, color, QSize(c.size + 8, c.size + 8)), color);
        // A twelfth of the square as the least ink: 48 pixels at size 24, 16 at size 14.
        EXPECT_GT(ink.pixels, c.size * c.size / 12);
        EXPECT_TRUE(ink.allOfColor);
        EXPECT_TRUE(square.contains(ink.bounds)) << ink.bounds.x() << "," << ink.bounds.y() << " "
                                                 << ink.bounds.width() << "x" << ink.bounds.height();
    }
    // Different names are different pictures.
    EXPECT_NE(painted(Icons::refresh, QRect(0, 0, 24, 24), color, QSize(24, 24)),
              painted(Icons::close, QRect(0, 0, 24, 24), color, QSize(24, 24)));
}

TEST_F(IconTest, GlyphsLandOnWholePixelsOfTheirGrid)
{
    // "remove" is a bar 14 wide and 2 high in the middle of the 24 grid: at 24 px its rows are solid and
    // the rows beside them empty, also when the square is asked for at a fractional place.
    for (const QRectF rect : {QRectF(0, 0, 24, 24), QRectF(0.4, 0.3, 24, 24)}) {
        const QImage image = painted(Icons::remove, rect, Qt::black, QSize(24, 24));
        // The bar covers columns 5 to 18, as (24 - 14) / 2 = 5; one column at each end is left
        // out. Its rows are 11 and 12, as (24 - 2) / 2 = 11.
        for (int x = 6; x < 18; ++x) {
            EXPECT_GE(image.pixelColor(x, 11).alpha(), 240) << x;
            EXPECT_GE(image.pixelColor(x, 12).alpha(), 240) << x;
            EXPECT_LE(image.pixelColor(x, 10).alpha(), 15) << x;
            EXPECT_LE(image.pixelColor(x, 13).alpha(), 15) << x;
        }
    }
}

TEST_F(IconTest, NameTheFontLacksDrawsTheStandInBox)
{
    const IconName missing = u"no_such_icon_anywhere";
    EXPECT_FALSE(iconFontHas(missing));
    EXPECT_TRUE(iconFontHas(Icons::refresh));
    // A plain word that is no ligature is not taken letter by letter either.
    EXPECT_FALSE(iconFontHas(u"hello"));
    const QColor color(Qt::red);
    const QImage image = painted(missing, QRect(0, 0, 24, 24), color, QSize(24, 24));
    const PaintedInk ink = inkOf(image, color);
    EXPECT_GT(ink.pixels, 20);
    EXPECT_TRUE(ink.allOfColor);
    EXPECT_EQ(image.pixelColor(12, 12).alpha(), 0); // an outline, hollow inside
}

TEST_F(IconTest, EveryNameTheViewsUseIsInTheFont)
{
    // Gathers the missing names first, so that one run reports them all.
    QStringList lacking;
    for (const IconName name : allIconNames())
        if (!iconFontHas(name))
            lacking << name.toString();
    EXPECT_TRUE(lacking.isEmpty()) << lacking.join(u' ').toStdString();
    // The list is kept in alphabetical order, so a name is looked for and added in one place (the globe,
    // spelt apart, comes last).
    QList<IconName> listed = allIconNames();
    listed.removeLast();
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST_F(IconTest, ViewFollowsItsRoleAndTheThemeAtOnce)
{
    style::ThemeData light = saved;
    light.colors = colorSchemeFromSeed(0xFF6750A4, SchemeVariant::tonalSpot, Brightness::light);
    style::Theme::current().setData(light);

    // The view is given a role, a pointer to a member of ColorScheme, and not a colour, so the
    // same view can follow a change of scheme.
    IconView view(Icons::settings, 24, &ColorScheme::primary);
    EXPECT_EQ(view.size(), QSize(24, 24));
    PaintedInk ink = inkOf(rendered(view), light.colors.primary);
    EXPECT_GT(ink.pixels, 40);
    EXPECT_TRUE(ink.allOfColor);

    style::ThemeData dark = light;
    dark.colors = colorSchemeFromSeed(0xFF6750A4, SchemeVariant::tonalSpot, Brightness::dark);
    style::Theme::current().setData(dark);
    // With equal primaries the last check would pass for a view that never changed its colour.
    ASSERT_NE(dark.colors.primary, light.colors.primary);
    // No events are processed since the theme was set, so a view that waited for the event loop to
    // take the new colour would fail here.
    ink = inkOf(rendered(view), dark.colors.primary);
    EXPECT_TRUE(ink.allOfColor);
}

TEST_F(IconTest, ImageFormIsBlackAtTheAskedSize)
{
    const QIcon icon = materialIcon(Icons::check);
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 24, 40}) {
        // The ratio of 1.0 makes the pixmap's pixels equal the asked size, whatever the screen's
        // own scale.
        const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(side, side));
        const PaintedInk ink = inkOf(image, Qt::black);
        EXPECT_GT(ink.pixels, side);
        EXPECT_TRUE(ink.allOfColor);
    }
}

} // namespace
