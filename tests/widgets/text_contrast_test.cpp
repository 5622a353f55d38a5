#include "widget_fixture.h"

#include "common/color_scheme.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <array>

namespace {

using namespace style::textContrast;

constexpr std::array<SchemeVariant, 9> kVariants{
    SchemeVariant::tonalSpot, SchemeVariant::fidelity, SchemeVariant::monochrome,
    SchemeVariant::neutral,   SchemeVariant::vibrant,  SchemeVariant::expressive,
    SchemeVariant::content,   SchemeVariant::rainbow,  SchemeVariant::fruitSalad};

// The default seed, the colour picker's end colours and seeds at the edges of the colour space.
constexpr std::array<QRgb, 8> kSeeds{fallbackSeedColor, 0xFF795548, 0xFFD8C0C3, 0xFFFFFF00,
                                     0xFF665390,        0xFF000000, 0xFFFFFFFF, 0xFFFF0000};

// Every text/background pair of the tokens keeps its contrast in light and in dark (pure black too), in
// every scheme variant.
TEST(TextContrast, EveryPairKeepsItsContrastInEveryScheme)
{
    for (const bool dark : {false, true}) {
        const QList<Pair> list = pairs(dark);
        ASSERT_FALSE(list.isEmpty());
        for (const QRgb seed : kSeeds) {
            for (const SchemeVariant variant : kVariants) {
                const ColorScheme base =
                    colorSchemeFromSeed(seed, variant, dark ? Brightness::dark : Brightness::light);
                for (const bool pureBlack : {false, true}) {
                    if (pureBlack && !dark)
                        continue;
                    const ColorScheme scheme = toPureBlack(base, pureBlack);
                    for (const Pair &pair : list) {
                        EXPECT_GE(ratio(pair, scheme), pair.minimum)
                            << pair.name << (dark ? (pureBlack ? ", pure black" : ", dark") : ", light") << ", seed "
                            << std::hex << seed << std::dec << ", variant " << int(variant);
                    }
                }
            }
        }
    }
}

// Contrast is measured on what the eye gets: a translucent text over a translucent layer over its base.
TEST(TextContrast, TranslucentColoursAreCompositedBeforeMeasuring)
{
    ColorScheme scheme;
    scheme.onSurface = QColor(0, 0, 0);
    scheme.surface = QColor(255, 255, 255);
    scheme.surfaceContainer = QColor(0, 0, 0);
    const Pair opaque{"opaque", {&ColorScheme::onSurface}, {&ColorScheme::surface}, &ColorScheme::surface, body};
    EXPECT_NEAR(ratio(opaque, scheme), 21.0, 1e-6);
    // Black text at half strength (alpha 128 of 255) on white: the grey 127 on white.
    const Pair faint{"faint", {&ColorScheme::onSurface, 0.5}, {&ColorScheme::surface}, &ColorScheme::surface,
                     body};
    EXPECT_NEAR(ratio(faint, scheme), contrastRatio(0xFF7F7F7F, 0xFFFFFFFF), 1e-6);
    // A black layer at half strength on white is the background the text is measured on.
    const Pair layered{"layered", {&ColorScheme::surface}, {&ColorScheme::surfaceContainer, 0.5},
                       &ColorScheme::surface, body};
    EXPECT_NEAR(ratio(layered, scheme), contrastRatio(0xFFFFFFFF, 0xFF7F7F7F), 1e-6);
}

using ThemePaletteTest = WidgetTest;

// A text that sets no colour of its own reads in the theme's role colours: the application palette
// follows the theme, so a plain label is on-surface on surface in the dark theme too.
TEST_F(ThemePaletteTest, TheApplicationPaletteFollowsTheTheme)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        style::ThemeData data;
        data.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content,
                                          dark ? Brightness::dark : Brightness::light);
        style::Theme::current().setData(data);
        QLabel label(QStringLiteral("Plain"));
        const QPalette palette = label.palette();
        EXPECT_EQ(palette.color(QPalette::WindowText), data.colors.onSurface);
        EXPECT_EQ(palette.color(QPalette::Window), data.colors.surface);
        EXPECT_EQ(palette.color(QPalette::Text), data.colors.onSurface);
        EXPECT_EQ(palette.color(QPalette::HighlightedText), data.colors.onPrimary);
        EXPECT_GE(contrastRatio(palette.color(QPalette::WindowText).rgba(), palette.color(QPalette::Window).rgba()),
                  body);
    }
}

} // namespace
