/*
 * Derives colours from a given one by changing its alpha, lowering its lightness or mixing it
 * towards black or white, and sorts colours into everyday names. Inputs are converted to the RGB
 * or HSL form that the arithmetic needs, so callers may pass a QColor in another colour model. The
 * functions share no state.
 */
#include "common/color_ext.h"

#include <algorithm>
#include <cmath>
#include <utility>

QColor ColorExtension::withAlpha(const QColor &color, int alpha)
{
    QColor result = color.toRgb();
    result.setAlpha(alpha);
    return result;
}

QString ColorExtension::hex(const QColor &color)
{
    return color.toRgb().name(QColor::HexRgb).toUpper();
}

QColor ColorExtension::darken(const QColor &color, int amount)
{
    if (amount < 1)
        return color;
    if (amount > 100)
        return QColor(0, 0, 0);
    const QColor hsl = color.toHsl();
    // The amount is taken off as points of lightness, not as a share of it: 10 turns 0.50 into
    // 0.40, and 0.05 into 0.
    const float lightness = std::clamp(hsl.lightnessF() - float(amount) / 100.0f, 0.0f, 1.0f);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

QColor ColorExtension::blendDarken(const QColor &color, bool darkTheme, double fraction)
{
    const QColor rgb = color.toRgb();
    const int target = darkTheme ? 255 : 0;
    // Channel by channel, truncated like the rest of the colour arithmetic; the target is opaque.
    auto mix = [fraction](int from, int to) {
        // With from 100, to 255 and fraction 0.1 the sum is 115.5, which is cut to 115. The clamp
        // catches fractions outside 0 to 1.
        return std::clamp(int(from + (to - from) * fraction), 0, 255);
    };
    return QColor(mix(rgb.red(), target), mix(rgb.green(), target), mix(rgb.blue(), target),
                  mix(rgb.alpha(), 255));
}

ColorExtension::Family ColorExtension::family(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const int r = rgb.red();
    const int g = rgb.green();
    const int b = rgb.blue();
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    const double chroma = (high - low) / 255.0;
    const double lightness = (high + low) / 510.0;
    const auto neutral = [lightness] {
        return lightness < 0.15 ? Family::black : lightness > 0.93 ? Family::white : Family::gray;
    };
    if (chroma < 0.04)
        return neutral();
    const double span = high - low;
    double hue = 0;
    // Red sits at 0 degrees, so g below b gives a negative angle; adding 360 before the remainder
    // turns -15 into 345.
    if (high == r)
        hue = std::fmod(60 * (g - b) / span + 360, 360);
    else if (high == g)
        hue = 60 * (b - r) / span + 120;
    else
        hue = 60 * (r - g) / span + 240;
    // This test must stand between the two neutral ones: at chroma 0.06 a hue of 210 is blue gray,
    // while a hue of 100 falls through to black, gray or white.
    if (chroma < 0.2 && hue >= 170 && hue < 260)
        return Family::blueGray;
    if (chroma < 0.08)
        return neutral();
    const bool warm = hue < 50 || hue >= 345;
    if (warm && lightness < 0.45 && chroma < 0.45)
        return Family::brown;
    // The upper end of each hue's band, in degrees; past the last, red again.
    static constexpr std::pair<double, Family> bands[] = {
        {8, Family::red},      {22, Family::deepOrange},  {40, Family::orange},      {50, Family::amber},
        {62, Family::yellow},  {80, Family::lime},        {105, Family::lightGreen}, {150, Family::green},
        {178, Family::teal},   {195, Family::cyan},       {205, Family::lightBlue},  {245, Family::blue},
        {258, Family::indigo}, {272, Family::deepPurple}, {310, Family::purple},     {345, Family::pink},
        {360, Family::red},
    };
    Family named = Family::red;
    for (const auto &[top, band] : bands) {
        // The bands are sorted by upper end, so the first one above the hue wins: 45 passes 40 and
        // stops at 50, amber.
        if (hue < top) {
            named = band;
            break;
        }
    }
    // A pale red is what everyone calls pink.
    return named == Family::red && lightness > 0.7 ? Family::pink : named;
}
