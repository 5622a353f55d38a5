/*
 * Computes the tile grid of the theme view and derives changed theme records. The edits take the
 * record by value and return the copy, so nothing is stored until the caller writes it.
 */
#include "pages/views/theme_rules.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace ThemeRules {

int gridColumns(double width)
{
    return std::max(gridMinColumns, int(std::ceil(std::max(0.0, width) / gridTileTarget)));
}

double gridTileSide(double width)
{
    const int columns = gridColumns(width);
    // A width of 400 gives ceil(400 / 96) = 5 columns and a side of (400 - 4 * 16) / 5 = 67.2.
    return std::max(0.0, (width - (columns - 1) * gridGap) / columns);
}

std::optional<qint64> currentColor(const ThemeProps &props, const std::optional<qint64> &effective)
{
    return isFactoryTheme(props) ? effective : props.primaryColor;
}

std::optional<ThemeProps> addColor(ThemeProps props, qint64 color)
{
    if (props.primaryColors.contains(color))
        return std::nullopt;
    props.primaryColors.append(color);
    return props;
}

ThemeProps deleteColor(ThemeProps props, qint64 color)
{
    props.primaryColors.removeOne(color);
    // The list is already shortened here, so deleting the default colour itself, when listed once,
    // leaves no fixed colour.
    if (props.primaryColor == color)
        props.primaryColor = props.primaryColors.contains(defaultPrimaryColor) ? std::optional<qint64>(defaultPrimaryColor)
                                                                               : std::nullopt;
    return props;
}

ThemeProps resetColors(ThemeProps props)
{
    props.primaryColor = defaultPrimaryColor;
    props.primaryColors = defaultPrimaryColors();
    props.schemeVariant = SchemeVariant::content;
    return props;
}

QString textScalePercent(double scale)
{
    return QString::number(qRound64(scale * 100)) + QStringLiteral("%");
}

} // namespace ThemeRules
