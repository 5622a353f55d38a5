/*
 * Covers the empty-state views: recolouring of their pictures, loading and caching, layout of
 * picture and message, and the star badges. Pictures come through the shared IllustrationAssets
 * instance, whose loader a test can replace with serve to hand out a fixed picture or a missing
 * one. The test of the program's own states installs no loader, so it exercises the shipped files.
 * Expected colours are taken from the current scheme, and the recolouring checks compare SVG text
 * rather than pixels.
 */
#include "l10n/app_localizations.h"
#include "widgets/elided_text.h"
#include "widgets/empty_state.h"
#include "widgets/widget_fixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

class EmptyStateTest : public WidgetTest
{
  protected:
    // The loader is shared by the whole process and captures this fixture. It is dropped before
    // the fixture goes away, so that no later read reaches a destroyed list.
    ~EmptyStateTest() override { IllustrationAssets::instance().setLoader({}); }

    // Serves `svg` for every path and counts the reads.
    void serve(std::optional<QByteArray> svg)
    {
        // The picture is captured by value because the parameter ends with this call, while the
        // loader lives on. An empty optional plays the part of a missing file.
        IllustrationAssets::instance().setLoader([this, svg](const QString &path) {
            reads.append(path);
            return svg;
        });
    }

    // One entry per call of the loader, so its size tells a cached picture from one that was read
    // again.
    QStringList reads;
};

// Holds the four placeholder colours in upper case, the spelling that gets replaced. The opaque
// background covers the whole 100 by 50 area, which the pixel checks on scaling depend on.
const QByteArray kPlaceholders = QByteArrayLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50' viewBox='0 0 100 50'>"
    "<rect width='100' height='50' fill='#E8DEF8'/><circle cx='25' cy='25' r='20' fill='#6750A4'/>"
    "<rect x='60' width='20' height='50' fill='#FDF7FF' stroke='#C4C7C5'/></svg>");

TEST_F(EmptyStateTest, PlaceholdersTakeTheSchemeColoursAndNothingElseChanges)
{
    const ColorScheme &scheme = style::Theme::current().colors();
    // Gives lower-case digits without the leading #. The case matters to the replacement steps, as
    // the end of this test shows.
    EXPECT_EQ(illustrationColorHex(QColor(0x12, 0xAB, 0x0C)), QStringLiteral("12ab0c"));

    const QString recoloured = recolorIllustration(QString::fromLatin1(kPlaceholders), scheme);
    for (const char *placeholder : {"#E8DEF8", "#6750A4", "#FDF7FF", "#C4C7C5"})
        EXPECT_FALSE(recoloured.contains(QLatin1String(placeholder)));
    for (const QColor &color :
         {scheme.secondaryContainer, scheme.primary, scheme.surface, scheme.outlineVariant})
        EXPECT_TRUE(recoloured.contains(QLatin1Char('#') + illustrationColorHex(color)));

    // Lower-case spellings and texts without placeholders stay as they are.
    const QString lower = QStringLiteral("<rect fill='#e8def8'/>");
    EXPECT_EQ(recolorIllustration(lower, scheme), lower);
    const QString plain = QStringLiteral("<svg><rect fill='#123456'/></svg>");
    EXPECT_EQ(recolorIllustration(plain, scheme), plain);

    // A colour inserted by one step is never replaced by a later one: the primary is the next
    // placeholder in upper case here.
    ColorScheme tricky = scheme;
    // The same value as the #6750A4 placeholder. It is inserted as #6750a4, and since the search
    // respects case, the later step for primary does not match it.
    tricky.secondaryContainer = QColor(0x67, 0x50, 0xA4);
    EXPECT_EQ(recolorIllustration(QStringLiteral("#E8DEF8"), tricky), QStringLiteral("#6750a4"));
}

TEST_F(EmptyStateTest, ThemeChangesRedrawWithoutReadingTheFileAgain)
{
    serve(kPlaceholders);
    ThemeAwareSvg first(QStringLiteral("assets/images/empty/test.svg"));
    ThemeAwareSvg second(QStringLiteral("assets/images/empty/test.svg"));
    // Two widgets with the same path share a single read. The count must still be 1 after the
    // theme change, which shows that the redraw starts from the kept source.
    EXPECT_EQ(reads.size(), 1);
    ASSERT_EQ(first.status(), ThemeAwareSvg::Status::ready);
    EXPECT_EQ(first.sizeHint(), QSize(200, 200));
    const QString light = first.renderedSvg();

    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(0xFF4CAF50, SchemeVariant::tonalSpot, Brightness::dark);
    // Both widgets exist by now, so the change has to reach them while they live; the recoloured
    // text is read right after it.
    style::Theme::current().setData(dark);
    EXPECT_NE(first.renderedSvg(), light);
    EXPECT_TRUE(first.renderedSvg().contains(QLatin1Char('#') + illustrationColorHex(dark.colors.primary)));
    EXPECT_EQ(reads.size(), 1);

    // Scaled to fit the 200 × 200 box and centred: the 2:1 picture fills the width.
    first.resize(200, 200);
    QImage image(first.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With only DrawChildren set, the window background is left out. Otherwise it could fill the
    // transparent image and make the check above the picture meaningless.
    first.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The 100 by 50 picture doubles to 200 by 100 and starts at (200 - 100) / 2 = 50. So y = 40
    // lies above it and y = 100 inside.
    EXPECT_EQ(qAlpha(image.pixel(100, 40)), 0);
    EXPECT_GT(qAlpha(image.pixel(100, 100)), 0);
}

TEST_F(EmptyStateTest, AMissingPictureShowsTheErrorIconAndTheMessageStays)
{
    serve(std::nullopt);
    NullStatus status(QStringLiteral("No data"), new DataEmptyIllustration);
    auto *illustration = qobject_cast<EmptyIllustration *>(status.illustration());
    ASSERT_NE(illustration, nullptr);
    EXPECT_EQ(illustration->picture()->status(), ThemeAwareSvg::Status::failed);
    // The failed picture shrinks the illustration from its usual 200 by 200 to the size of the
    // icon, yet the label still gets its room.
    EXPECT_EQ(illustration->sizeHint(), QSize(24, 24));
    status.resize(400, 400);
    EXPECT_GT(status.labelRect().height(), 0);
    EXPECT_EQ(status.label(), QStringLiteral("No data"));
}

TEST_F(EmptyStateTest, TheProgramsEmptyStatesUseTheirPicturesBadgesAndTexts)
{
    const ColorScheme &scheme = style::Theme::current().colors();
    struct Case
    {
        // A function rather than a widget, so each state is built inside the loop and destroyed
        // before the next one.
        std::function<NullStatus *()> make;
        QString asset;
        QColor badge;
        int points;
        QString label;
    };
    const std::vector<Case> cases{
        {[] { return proxiesNullStatus(); }, QStringLiteral("assets/images/empty/proxy.svg"),
         scheme.secondaryContainer, 12, QStringLiteral("No Proxies at the moment")},
        {[] { return scriptsNullStatus(); }, QStringLiteral("assets/images/empty/script.svg"),
         scheme.secondaryContainer, 3, QStringLiteral("No Script at the moment")},
        {[] { return logsNullStatus(); }, QStringLiteral("assets/images/empty/log.svg"),
         scheme.primaryContainer, 5, QStringLiteral("No Logs at the moment")},
        // The added-rules view says "Smart", the name the rule key carries.
        {[] { return rulesNullStatus(); }, QStringLiteral("assets/images/empty/rule.svg"),
         scheme.secondaryContainer, 7, QStringLiteral("No Smart at the moment")},
        {[] { return dataNullStatus(); }, QStringLiteral("assets/images/empty/data.svg"),
         scheme.secondaryContainer, 3, QStringLiteral("No data")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asset.toStdString());
        // The maker returns a bare pointer to a widget without a parent, so the caller has to own
        // it.
        std::unique_ptr<NullStatus> status(c.make());
        auto *illustration = qobject_cast<EmptyIllustration *>(status->illustration());
        ASSERT_NE(illustration, nullptr);
        EXPECT_EQ(illustration->picture()->assetPath(), c.asset);
        EXPECT_EQ(illustration->badgeColor(), c.badge);
        EXPECT_EQ(illustration->star().points, c.points);
        EXPECT_EQ(status->label(), c.label);
        // The shipped picture loads and draws.
        EXPECT_EQ(illustration->picture()->status(), ThemeAwareSvg::Status::ready);
    }
    std::unique_ptr<NullStatus> rules(rulesNullStatus());
    EXPECT_EQ(rules->contentsMargins(), QMargins(16, 12, 16, 24));
}

TEST_F(EmptyStateTest, TheRunSitsAThirdOfTheWayDownWithTheMessageBelowThePicture)
{
    serve(kPlaceholders);
    NullStatus status(QStringLiteral("No Logs at the moment"), new LogEmptyIllustration);
    status.resize(600, 800);
    status.show();
    QApplication::processEvents();
    const QRect picture = status.illustration()->geometry();
    const QRectF label = status.labelRect();
    EXPECT_EQ(picture.size(), QSize(200, 200));
    // QRect counts whole pixels: 200 wide from x = 200 ends at 399, and (200 + 399) / 2 is cut to
    // 299. The label uses QRectF, so its centre is compared with 300.
    EXPECT_EQ(picture.center().x(), 299);
    // QRect::bottom() is the last row inside the picture, so one is added to get the edge from
    // which the gap of 16 is measured.
    EXPECT_NEAR(label.top() - (picture.bottom() + 1), 16, 1);
    EXPECT_NEAR(label.center().x(), 300, 1);
    const qreal content = 200 + 16 + label.height();
    // The space left over is split 0.375 above and the rest below. With a label 24 high the
    // content is 240, so the picture starts at 560 * 0.375 = 210.
    EXPECT_NEAR(picture.top(), (800 - content) * 0.375, 1);

    // The message wraps rather than being cut.
    status.setLabel(QStringLiteral("No Logs at the moment, and a few more words to wrap"));
    status.resize(160, 800);
    // Anything above one and a half line heights means at least two lines, without fixing where
    // the text breaks.
    EXPECT_GT(status.labelRect().height(), textLineHeight(style::TextRole::titleMedium) * 1.5);
}

TEST_F(EmptyStateTest, StarBadgesHaveTheirPointsAndStayInTheirBox)
{
    const QRectF box(0, 0, 200, 200);
    for (const StarShape &shape : {StarShape{5, 0.8, 0.7, 0.1, 0, 0.5}, StarShape{12, 0.8, 0.5, 0.4, 0, 0.6},
                                 StarShape{3, 1.0, 0.3, 0.5, 0, 0.2}, StarShape{7, 0.3, 0.9, 0.1, 0, 0}}) {
        const QPainterPath star = starPath(box, shape);
        // Half a pixel of slack on each side allows for rounding in the curves. Containing the
        // centre also shows that the outline encloses an area around it.
        EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(star.boundingRect()));
        EXPECT_TRUE(star.contains(box.center()));
    }
    // The first point faces up: the top centre is inside a sharp star, its valleys are not.
    const QPainterPath sharp = starPath(box, StarShape{5, 0.4, 0, 0, 0, 0});
    // The centre is (100, 100), so this point is 97 straight up, close to the tip. The next one is
    // about 85 away and 21 degrees off vertical, in the gap before the next of five points 72
    // degrees apart.
    EXPECT_TRUE(sharp.contains(QPointF(100, 3)));
    EXPECT_FALSE(sharp.contains(QPointF(130, 20)));
}

} // namespace
