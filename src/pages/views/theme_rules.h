#pragma once

#include "models/theme_props.h"

#include <QtGlobal>
#include <optional>

// The arithmetic and the edits of the theme view, apart from its widgets.
namespace ThemeRules {

// The colour grid: at least three columns, one more for every 96 of width; tiles 16 apart.
inline constexpr double gridGap = 16;
inline constexpr double gridTileTarget = 96;
inline constexpr int gridMinColumns = 3;

int gridColumns(double width);
// The side of one square tile in a grid `width` wide.
double gridTileSide(double width);

// The colour the grid marks as chosen: the colour in effect while the theme is untouched (`effective`,
// remote colour included), else the stored one (none = follow the desktop's accent colour).
std::optional<qint64> currentColor(const ThemeProps &props, const std::optional<qint64> &effective);

// Appends `color` to the offered colours; nothing when it is already offered. The chosen colour stays.
std::optional<ThemeProps> addColor(ThemeProps props, qint64 color);

// Removes the first occurrence of `color`. When it was the chosen colour, the default blue is chosen if
// it is still offered, else no fixed colour.
ThemeProps deleteColor(ThemeProps props, qint64 color);

// The default blue, the seven factory colours and the content variant; mode, pure black and text
// scale stay.
ThemeProps resetColors(ThemeProps props);

// The percentage shown beside the text-scale slider: "100%" for 1.0.
QString textScalePercent(double scale);

} // namespace ThemeRules
