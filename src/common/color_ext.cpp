#include "common/color_ext.h"

#include <algorithm>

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
    const float lightness = std::clamp(hsl.lightnessF() - float(amount) / 100.0f, 0.0f, 1.0f);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

QColor ColorExtension::blendDarken(const QColor &color, bool darkTheme, double fraction)
{
    const QColor rgb = color.toRgb();
    const int target = darkTheme ? 255 : 0;
    // Channel by channel, truncated like the rest of the colour arithmetic; the target is opaque.
    auto mix = [fraction](int from, int to) {
        return std::clamp(int(from + (to - from) * fraction), 0, 255);
    };
    return QColor(mix(rgb.red(), target), mix(rgb.green(), target), mix(rgb.blue(), target),
                  mix(rgb.alpha(), 255));
}
