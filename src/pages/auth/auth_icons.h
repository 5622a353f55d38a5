#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The icons of the sign-in pages, drawn as outlines on a 24-unit grid scaled to the target square, so
// they take any colour the header band or the theme asks for.
enum class AuthIcon {
    eye,
    eyeOff,
    translate,
    palette,
    headset,
    refresh,
    shield,
    cloudOff,
    errorOutline,
    settingsSuggest,
    login,
    personAdd,
    help,
    brightnessAuto,
    lightMode,
    darkMode,
    contrast,
    tune,
    chevronRight,
    check,
    back,
    lockReset,
    arrowDropDown,
};

void paintAuthIcon(QPainter &painter, AuthIcon icon, const QRectF &rect, const QColor &color);
