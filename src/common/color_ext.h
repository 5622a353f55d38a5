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

// The everyday name of a colour: the hues of the Material palette, brown, the greys, black and white.
enum class Family {
    black,
    white,
    gray,
    blueGray,
    brown,
    red,
    deepOrange,
    orange,
    amber,
    yellow,
    lime,
    lightGreen,
    green,
    teal,
    cyan,
    lightBlue,
    blue,
    indigo,
    deepPurple,
    purple,
    pink,
};
// What a user would call `color` (its alpha is not looked at): by its hue, a pale red read as pink, a
// dark and dull warm hue as brown, a dull blue or cyan as blue gray, and next to no hue as black, gray or
// white by its lightness.
Family family(const QColor &color);
// HSL lightness lowered by amount percent; below 1 unchanged, above 100 black.
QColor darken(const QColor &color, int amount = 10);
// Mixed towards white on a dark theme, towards black on a light one; 0 = unchanged, 1 = white/black.
QColor blendDarken(const QColor &color, bool darkTheme, double fraction);
} // namespace ColorExtension
