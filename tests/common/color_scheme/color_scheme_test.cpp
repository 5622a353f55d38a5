/*
 * Checks the colour math and the schemes built from it, from the bottom up: conversion between
 * ARGB and hue, chroma and tone, the contrast ratio, then whole schemes derived from a seed. Exact
 * colours are pinned in tables that a loop walks under SCOPED_TRACE, so a failure names its row.
 * The other tests hold relations instead of values, such as contrast between pairs, order of
 * lightness or equality of whole schemes, over grids of seeds, variants and brightnesses. Tests
 * share no changing state, so they can run alone or in any order.
 */
#include "common/color_scheme.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// One opaque colour, written 0xAARRGGBB, and the coordinates it must read as. Hue is in degrees
// and tone runs from 0 for black to 100 for white.
struct HctCase
{
    QRgb argb;
    double hue;
    double chroma;
    double tone;
};

// Reference coordinates of the sRGB primaries and white under the default viewing conditions.
TEST(Hct, ReadsReferenceCoordinates)
{
    // The outer braces open the std::array and the inner ones its elements. The count is kept by
    // hand: a row too many does not compile, while a row too few leaves a zeroed case that the
    // loop would still test.
    const std::array<HctCase, 4> cases{{
        {0xFFFF0000, 27.408, 113.357, 53.233},
        {0xFF00FF00, 142.139, 108.410, 87.737},
        {0xFF0000FF, 282.788, 87.230, 32.302},
        {0xFFFFFFFF, 209.492, 2.869, 100.0},
    }};
    for (const HctCase &c : cases) {
        SCOPED_TRACE(QString::number(c.argb, 16).toStdString());
        const Hct hct = Hct::fromArgb(c.argb);
        // Hue is compared as a plain number, without wrapping at 360. That works here because the
        // reference hues lie well away from 0; a colour near hue 0 would need the remainder used
        // in the next test.
        EXPECT_NEAR(hct.hue, c.hue, 0.01);
        EXPECT_NEAR(hct.chroma, c.chroma, 0.01);
        EXPECT_NEAR(hct.tone, c.tone, 0.01);
    }
}

// Every requested hue and tone is met (chroma is lowered where sRGB cannot reach it; greys keep the
// few units of chroma CAM16 gives them), and a colour
// read back from its own coordinates is the same colour.
TEST(Hct, SolvesToTheRequestedToneAndRoundTrips)
{
    // The grid holds 24 hues, 5 chromas and 7 tones, 840 requests in all.
    for (int hue = 0; hue < 360; hue += 15) {
        for (double chroma : {0.0, 10.0, 40.0, 80.0, 150.0}) {
            for (double tone : {1.0, 10.0, 30.0, 50.0, 70.0, 90.0, 99.0}) {
                const QRgb argb = Hct::solve(hue, chroma, tone);
                const Hct back = Hct::fromArgb(argb);
                // ASSERT rather than EXPECT, so the first bad combination ends the test instead of
                // flooding the log with hundreds of similar failures.
                ASSERT_NEAR(back.tone, tone, 0.5) << hue << " " << chroma << " " << tone;
                // Only an upper bound: a request for chroma 150 may come back far lower. The slack
                // of 3 lets a request for 0 pass with the 2.869 that white has in the table above.
                ASSERT_LE(back.chroma, chroma + 3.0) << hue << " " << chroma << " " << tone;
                // Dark and greyish colours leave the hue coarse in 8-bit channels.
                if (back.chroma >= 16 && tone >= 20) {
                    // The remainder is the signed shortest way round the circle. For a requested
                    // hue of 0 and a result of 359 it gives -1, where a plain difference of 359
                    // would fail.
                    ASSERT_NEAR(std::remainder(back.hue - hue, 360.0), 0.0, 4.0)
                        << hue << " " << chroma << " " << tone;
                }
                // No tolerance here: coordinates read from an 8-bit colour must solve to exactly
                // the same bits, even where the first solve had to lower the chroma.
                ASSERT_EQ(Hct::solve(back.hue, back.chroma, back.tone), argb)
                    << hue << " " << chroma << " " << tone;
            }
        }
    }
}

// The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances. White on black gives
// 1.05 / 0.05 = 21 and equal colours give 1. The grey 0x77 has a luminance near 0.1845, so white
// on it gives 1.05 / 0.2345, about 4.48, just under the 4.5 demanded of schemes below.
TEST(Contrast, RatioFollowsRelativeLuminance)
{
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFFFFFFFF), 1.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFF777777, 0xFFFFFFFF), 4.48, 0.01);
    EXPECT_NEAR(lstarFromArgb(0xFF777777), 50.0, 0.5);
}

struct RoleCase
{
    const char *role;
    QRgb light;
    QRgb dark;
};

// Reads a scheme's colour by the name of its field, through pointers to members, so that a table
// row can serve both as lookup key and as trace text. The map is built once, on the first call. A
// role used in a new row must be listed here first: at() throws std::out_of_range for an unknown
// name, which fails the test.
QRgb role(const ColorScheme &s, const std::string &name)
{
    static const std::map<std::string, QColor ColorScheme::*> members{
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"secondary", &ColorScheme::secondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"tertiary", &ColorScheme::tertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"error", &ColorScheme::error},
        {"surface", &ColorScheme::surface},
        {"onSurface", &ColorScheme::onSurface},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"inverseSurface", &ColorScheme::inverseSurface},
    };
    // rgba() keeps the alpha, so the comparisons also require the scheme's colours to be opaque.
    return (s.*members.at(name)).rgba();
}

// The tonal-spot scheme of pure blue, as the Material 3 colour system defines it.
TEST(ColorScheme, TonalSpotOfBlueMatchesTheReference)
{
    const ColorScheme light = colorSchemeFromSeed(0xFF0000FF, SchemeVariant::tonalSpot, Brightness::light);
    const ColorScheme dark = colorSchemeFromSeed(0xFF0000FF, SchemeVariant::tonalSpot, Brightness::dark);
    const std::array<RoleCase, 5> cases{{
        {"primary", 0xFF555992, 0xFFBEC2FF},
        {"primaryContainer", 0xFFE0E0FF, 0xFF3E4278},
        {"onPrimaryContainer", 0xFF11144B, 0xFFE0E0FF},
        {"surface", 0xFFFBF8FF, 0xFF131318},
        {"error", 0xFFBA1A1A, 0xFFFFB4AB},
    }};
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(c.role);
        // The value is streamed again in hex because gtest prints the unsigned integers in
        // decimal, which is hard to match with the table.
        EXPECT_EQ(role(light, c.role), c.light) << std::hex << role(light, c.role);
        EXPECT_EQ(role(dark, c.role), c.dark) << std::hex << role(dark, c.role);
    }
}
} // namespace

namespace {

struct VariantCase
{
    SchemeVariant variant;
    QRgb lightPrimary;
    QRgb darkPrimary;
};

// The default seed of the program in every variant; pinned so that a change to the colour math shows.
TEST(ColorScheme, DefaultSeedGivesStablePrimaryInEveryVariant)
{
    // Fidelity and content pin the same pair of primaries, so this table alone would not notice
    // one being swapped for the other; the next test pins content by its container.
    const std::array<VariantCase, 9> cases{{
        {SchemeVariant::tonalSpot, 0xFF3C6090, 0xFFA6C8FF},
        {SchemeVariant::fidelity, 0xFF005DAC, 0xFFA5C8FF},
        {SchemeVariant::monochrome, 0xFF000000, 0xFFFFFFFF},
        {SchemeVariant::neutral, 0xFF585F6B, 0xFFC0C7D5},
        {SchemeVariant::vibrant, 0xFF005FAF, 0xFFA5C8FF},
        {SchemeVariant::expressive, 0xFF3F692D, 0xFFA4D48C},
        {SchemeVariant::content, 0xFF005DAC, 0xFFA5C8FF},
        {SchemeVariant::rainbow, 0xFF1F5FA6, 0xFFA5C8FF},
        {SchemeVariant::fruitSalad, 0xFF006874, 0xFF4FD8EB},
    }};
    for (const VariantCase &c : cases) {
        SCOPED_TRACE(int(c.variant));
        EXPECT_EQ(colorSchemeFromSeed(0xFF1976D2, c.variant, Brightness::light).primary.rgba(),
                  c.lightPrimary);
        EXPECT_EQ(colorSchemeFromSeed(0xFF1976D2, c.variant, Brightness::dark).primary.rgba(), c.darkPrimary);
    }
}

// The content variant keeps the seed itself as the primary container, in both brightnesses.
TEST(ColorScheme, ContentVariantKeepsTheSeedAsPrimaryContainer)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const ColorScheme s = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, b);
        EXPECT_EQ(s.primaryContainer.rgba(), 0xFF1976D2u);
        EXPECT_EQ(s.onPrimaryContainer.rgba(), 0xFFFFFFFFu);
    }
    // The alpha of a stored colour does not change the scheme.
    EXPECT_EQ(colorSchemeFromSeed(0x001976D2, SchemeVariant::content, Brightness::light),
              colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::light));
}

// Text and icons stay readable on their surfaces for the picker's colours and extreme seeds, in every
// variant and both brightnesses.
TEST(ColorScheme, OnColoursKeepReadableContrast)
{
    // Ten seeds, nine variants and two brightnesses make 180 schemes, each checked on 13 pairs.
    const std::array<QRgb, 10> seeds{0xFF1976D2, 0xFF795548, 0xFFD8C0C3, 0xFFFFFF00, 0xFFBBC9CC,
                                     0xFFABD397, 0xFF665390, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000};
    // The variants are listed by hand, so one added to the enum is not covered until it is added
    // here.
    const std::array<SchemeVariant, 9> variants{
        SchemeVariant::tonalSpot, SchemeVariant::fidelity, SchemeVariant::monochrome,
        SchemeVariant::neutral,   SchemeVariant::vibrant,  SchemeVariant::expressive,
        SchemeVariant::content,   SchemeVariant::rainbow,  SchemeVariant::fruitSalad};
    // 4.5 is the WCAG AA minimum for normal text. The pair goes into the message because the trace
    // names only the scheme, and EXPECT lets the other pairs of that scheme still be reported.
    auto check = [](const QColor &fg, const QColor &bg, const char *pair) {
        EXPECT_GE(contrastRatio(fg.rgba(), bg.rgba()), 4.5) << pair;
    };
    for (QRgb seed : seeds) {
        for (SchemeVariant variant : variants) {
            for (Brightness b : {Brightness::light, Brightness::dark}) {
                SCOPED_TRACE(QStringLiteral("seed %1 variant %2 dark %3")
                                 .arg(seed, 8, 16)
                                 .arg(int(variant))
                                 .arg(b == Brightness::dark)
                                 .toStdString());
                const ColorScheme s = colorSchemeFromSeed(seed, variant, b);
                check(s.onPrimary, s.primary, "onPrimary");
                check(s.onPrimaryContainer, s.primaryContainer, "onPrimaryContainer");
                check(s.onSecondary, s.secondary, "onSecondary");
                check(s.onSecondaryContainer, s.secondaryContainer, "onSecondaryContainer");
                check(s.onTertiary, s.tertiary, "onTertiary");
                check(s.onTertiaryContainer, s.tertiaryContainer, "onTertiaryContainer");
                check(s.onError, s.error, "onError");
                check(s.onErrorContainer, s.errorContainer, "onErrorContainer");
                check(s.onSurface, s.surface, "onSurface");
                // The highest container is nearer to the text in lightness than the lowest one, in
                // both brightnesses, which makes it the harder background.
                check(s.onSurface, s.surfaceContainerHighest, "onSurface on highest container");
                check(s.onSurfaceVariant, s.surface, "onSurfaceVariant");
                check(s.onInverseSurface, s.inverseSurface, "onInverseSurface");
                check(s.primary, s.surface, "primary on surface");
            }
        }
    }
}

// The bounds are L* values from 0 to 100. Light needs a surface above 95 with text below 15, dark
// a surface below 10 with text above 85, which leaves at least 75 units between text and surface.
TEST(ColorScheme, DarkAndLightSitAtOppositeEnds)
{
    for (SchemeVariant variant :
         {SchemeVariant::content, SchemeVariant::tonalSpot, SchemeVariant::monochrome}) {
        const ColorScheme light = colorSchemeFromSeed(0xFF795548, variant, Brightness::light);
        const ColorScheme dark = colorSchemeFromSeed(0xFF795548, variant, Brightness::dark);
        EXPECT_FALSE(light.isDark());
        EXPECT_TRUE(dark.isDark());
        EXPECT_GT(lstarFromArgb(light.surface.rgba()), 95);
        EXPECT_LT(lstarFromArgb(dark.surface.rgba()), 10);
        EXPECT_LT(lstarFromArgb(light.onSurface.rgba()), 15);
        EXPECT_GT(lstarFromArgb(dark.onSurface.rgba()), 85);
        EXPECT_GT(lstarFromArgb(dark.primary.rgba()), lstarFromArgb(light.primary.rgba()));
        // Containers step away from the surface in order.
        EXPECT_GT(lstarFromArgb(light.surfaceContainerLowest.rgba()),
                  lstarFromArgb(light.surfaceContainerHighest.rgba()));
        EXPECT_LT(lstarFromArgb(dark.surfaceContainerLowest.rgba()),
                  lstarFromArgb(dark.surfaceContainerHighest.rgba()));
    }
}

TEST(ColorScheme, PureBlackDarkensOnlySurfaceAndContainer)
{
    const ColorScheme dark = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::dark);
    EXPECT_EQ(toPureBlack(dark, false), dark);
    const ColorScheme black = toPureBlack(dark, true);
    EXPECT_EQ(black.surface.rgba(), 0xFF000000u);
    // lightnessF is the HSL lightness from 0 to 1, not L*. The tolerance absorbs rounding to 8-bit
    // channels, where one step is about 0.004.
    EXPECT_NEAR(black.surfaceContainer.lightnessF(), dark.surfaceContainer.lightnessF() - 0.05, 0.01);
    // With the two changed fields put back, the copy must equal the original. Any other field that
    // toPureBlack touched would break the equality, without each one being listed here.
    ColorScheme rest = black;
    rest.surface = dark.surface;
    rest.surfaceContainer = dark.surfaceContainer;
    EXPECT_EQ(rest, dark);
}

} // namespace
