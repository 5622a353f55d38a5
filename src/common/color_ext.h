#pragma once

#include <QColor>
#include <QString>

// Translucent variants replace the alpha channel with fixed values (opacity10 is 15 of 255, not 26).
namespace ColorExtension {
QColor withAlpha(const QColor &color, int alpha);
inline QColor opacity0(const QColor &color)
{
    return withAlpha(color, 0);
}
inline QColor opacity10(const QColor &color)
{
    return withAlpha(color, 15);
}
inline QColor opacity15(const QColor &color)
{
    return withAlpha(color, 38);
}
inline QColor opacity30(const QColor &color)
{
    return withAlpha(color, 77);
}
inline QColor opacity38(const QColor &color)
{
    return withAlpha(color, 97);
}
inline QColor opacity50(const QColor &color)
{
    return withAlpha(color, 128);
}
inline QColor opacity60(const QColor &color)
{
    return withAlpha(color, 153);
}
inline QColor opacity80(const QColor &color)
{
    return withAlpha(color, 204);
}

// "#RRGGBB", upper case, alpha dropped.
QString hex(const QColor &color);
// HSL lightness lowered by amount percent; below 1 unchanged, above 100 black.
QColor darken(const QColor &color, int amount = 10);
// Mixed towards white on a dark theme, towards black on a light one; 0 = unchanged, 1 = white/black.
QColor blendDarken(const QColor &color, bool darkTheme, double fraction);
} // namespace ColorExtension
