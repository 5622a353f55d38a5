#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The few interface glyphs the shared components draw themselves (outline style, on a 24-unit grid
// scaled to the target square), so they follow the theme colours and stay sharp at any scale.
enum class Glyph {
    back,
    close,
    search,
    settings,
    expandMore,
    check,
    menu,
};

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color);
