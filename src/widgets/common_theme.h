#pragma once

#include "common/color_scheme.h"

#include <QColor>
#include <QHash>
#include <QString>

// Two shades of the current scheme that cards and tiles share, computed once per theme, and the text
// scale in use. The theme manager makes a new object whenever the theme changes.
class CommonTheme
{
  public:
    CommonTheme(ColorScheme scheme, double textScale);

    double textScale() const { return textScale_; }
    const ColorScheme &scheme() const { return scheme_; }

    // The secondary container (secondary when it has none) blended 20 % towards white on a dark
    // theme, towards black on a light one.
    QColor darken2SecondaryContainer() const;
    // The primary container (primary when it has none) blended likewise by 30 %.
    QColor darken3PrimaryContainer() const;

  private:
    ColorScheme scheme_;
    double textScale_;
    mutable QHash<QString, QColor> cache_;
};
