/*
 * Checks how a colour text such as "#1976D2" becomes a 0xAARRGGBB number, and when that number
 * replaces the theme's own primary colour. parseOssPrimaryColor is tried alone first, with a
 * callback that collects its messages. The later tests pass a text and a ThemeProps to
 * resolveEffectivePrimaryColor, whose answer turns on whether the theme still counts as a factory
 * theme.
 */
#include "models/theme_props.h"

#include "config_printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ColourCase
{
    const char *text;
    std::optional<qint64> expected;
    bool logged;
};

TEST(ThemeColour, RemoteColourTexts)
{
    // Three digits are doubled and an opaque alpha goes in front, so "#08f" becomes 00 88 FF and
    // then 0xFF0088FF. Eight digits bring their own alpha. Blank text gives no colour without a
    // message, while unreadable text gives no colour and one message.
    const ColourCase cases[] = {
        {"1976D2", 0xFF1976D2, false},
        {"#1976D2", 0xFF1976D2, false},
        {"  #1976d2  ", 0xFF1976D2, false},
        {"FFF", 0xFFFFFFFF, false},
        {"#08f", 0xFF0088FF, false},
        {"FF795548", 0xFF795548, false},
        {"0xFF795548", 0xFF795548, false},
        {"0X1976D2", 0x1976D2, false}, // the number as it is: no alpha added
        {"#12345", std::nullopt, true},
        {"#1976G2", std::nullopt, true},
        {"##1976D2", std::nullopt, true},
        {"#", std::nullopt, true},
        {"0x", std::nullopt, true},
        {"0xZZ", std::nullopt, true},
        {"rgb(1,2,3)", std::nullopt, true},
        {"   ", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList lines;
        const auto colour = parseOssPrimaryColor(QString::fromUtf8(c.text),
                                                 [&lines](const QString &line) { lines.append(line); });
        EXPECT_EQ(colour, c.expected);
        if (c.logged)
            EXPECT_EQ(lines, QStringList{QStringLiteral("invalid OSS PrimaryColor, ignored: ") +
                                         QString::fromUtf8(c.text)});
        else
            EXPECT_TRUE(lines.isEmpty());
    }
    EXPECT_EQ(parseOssPrimaryColor(std::nullopt), std::nullopt);
}

TEST(ThemeColour, UntouchedThemeTakesTheRemoteColour)
{
    const QString yellow = QStringLiteral("#FFFF00");
    ThemeProps untouched;
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, untouched), 0xFFFFFF00);
    EXPECT_EQ(resolveEffectivePrimaryColor(std::nullopt, untouched), 0xFF1976D2);
    EXPECT_EQ(resolveEffectivePrimaryColor(QStringLiteral("nope"), untouched), 0xFF1976D2);

    // Mode, pure black and text scale do not count as touching the theme.
    ThemeProps styled;
    styled.themeMode = ThemeMode::dark;
    styled.pureBlack = true;
    styled.textScale = TextScale{true, 1.2};
    EXPECT_TRUE(isFactoryTheme(styled));
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, styled), 0xFFFFFF00);

    ThemeProps noColour;
    // An empty colour alone still lets the remote one in, and with no usable text 0xFF1976D2
    // stands in.
    noColour.primaryColor.reset();
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, noColour), 0xFFFFFF00);
    EXPECT_EQ(resolveEffectivePrimaryColor(QString(), noColour), 0xFF1976D2);
}

TEST(ThemeColour, TouchedThemeKeepsItsOwnColour)
{
    const QString yellow = QStringLiteral("#FFFF00");
    ThemeProps picked;
    picked.primaryColor = 0xFF795548;
    EXPECT_FALSE(isFactoryTheme(picked));
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, picked), 0xFF795548);

    ThemeProps variant;
    variant.schemeVariant = SchemeVariant::vibrant;
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, variant), 0xFF1976D2);

    ThemeProps palette;
    // Swapping the first two palette entries is what marks this theme as touched, since the reset
    // alone did not keep yellow out above. The empty colour then comes back as nullopt, with no
    // fallback.
    palette.primaryColors.move(0, 1);
    palette.primaryColor.reset();
    EXPECT_FALSE(isFactoryTheme(palette));
    EXPECT_EQ(resolveEffectivePrimaryColor(yellow, palette), std::nullopt);
}

} // namespace
