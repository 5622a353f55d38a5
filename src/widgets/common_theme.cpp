/*
 * Derives two container shades from the colour scheme when they are first asked for and keeps them
 * in a cache keyed by name. Nothing here empties that cache, so the shades hold only for the
 * scheme given at construction.
 */
#include "widgets/common_theme.h"

#include "common/color_ext.h"

CommonTheme::CommonTheme(ColorScheme scheme, double textScale)
    : scheme_(std::move(scheme)), textScale_(textScale)
{
}

QColor CommonTheme::darken2SecondaryContainer() const
{
    const QString key = QStringLiteral("darken2SecondaryContainer");
    if (const auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    const QColor base = scheme_.secondaryContainer.isValid() ? scheme_.secondaryContainer : scheme_.secondary;
    const QColor color = ColorExtension::blendDarken(base, scheme_.isDark(), 0.2);
    cache_.insert(key, color);
    return color;
}

QColor CommonTheme::darken3PrimaryContainer() const
{
    // Both shades share one cache, so each needs a key of its own; a repeated key would return the
    // other method's colour.
    const QString key = QStringLiteral("darken3PrimaryContainer");
    if (const auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    const QColor base = scheme_.primaryContainer.isValid() ? scheme_.primaryContainer : scheme_.primary;
    const QColor color = ColorExtension::blendDarken(base, scheme_.isDark(), 0.3);
    cache_.insert(key, color);
    return color;
}
