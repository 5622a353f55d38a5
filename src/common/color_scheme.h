#pragma once

#include "enums/enums.h"

#include <QColor>
#include <QtGui/qrgb.h>
#include <optional>

// The program's colour scheme: the colour roles of the Material 3 design, generated from one seed
// colour through tonal palettes in the HCT colour space (hue and chroma of CAM16, tone = L* of
// CIELAB). Everything here is view-free so it can be checked without a display.

enum class Brightness { light, dark };

struct ColorScheme
{
    Brightness brightness = Brightness::light;

    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor inversePrimary;
    QColor primaryFixed;
    QColor primaryFixedDim;
    QColor onPrimaryFixed;
    QColor onPrimaryFixedVariant;

    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor secondaryFixed;
    QColor secondaryFixedDim;
    QColor onSecondaryFixed;
    QColor onSecondaryFixedVariant;

    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor tertiaryFixed;
    QColor tertiaryFixedDim;
    QColor onTertiaryFixed;
    QColor onTertiaryFixedVariant;

    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;

    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor surfaceTint;

    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;

    bool isDark() const { return brightness == Brightness::dark; }

    bool operator==(const ColorScheme &) const = default;
};

// The scheme made from `seed` (ARGB; alpha ignored) for the given variant and brightness, at the
// standard contrast level.
ColorScheme colorSchemeFromSeed(QRgb seed, SchemeVariant variant, Brightness brightness);

// The pure-black form of a dark scheme: a black surface and the surface container darkened by 5 HSL
// lightness points, so cards stay apart from the page. Unchanged when `pureBlack` is false.
ColorScheme toPureBlack(const ColorScheme &scheme, bool pureBlack);

// The seed used when neither the settings nor the desktop give one.
inline constexpr QRgb fallbackSeedColor = 0xFF1976D2;

// Colour arithmetic shared with the tests: the HCT coordinates of a colour and the colour of given
// HCT coordinates (the closest colour inside sRGB with that hue and tone, chroma lowered as needed).
struct Hct
{
    double hue = 0;
    double chroma = 0;
    double tone = 0;

    static Hct fromArgb(QRgb argb);
    QRgb toArgb() const;
    static QRgb solve(double hue, double chroma, double tone);
};

// `design` turned toward the hue of `source` by half their hue difference, at most 15 degrees, its
// chroma and tone kept: fixed signal colours (a green, an orange) then sit well beside a scheme.
QRgb harmonize(QRgb design, QRgb source);

// The contrast ratio of two colours after WCAG (1 … 21), from their relative luminance.
double contrastRatio(QRgb a, QRgb b);
// L* of CIELAB for a colour, 0 … 100.
double lstarFromArgb(QRgb argb);
// How far apart two colours are in CIELAB (D65): about 2 is the least a person sees side by side.
double labDistance(QRgb a, QRgb b);
