#pragma once

#include "common/color_scheme.h"
#include "enums/enums.h"
#include "widgets/icon.h"

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <optional>
#include <variant>

class QPainter;

// The drawing shared by cards, card-like rows and the item delegates of long lists, so a row painted by a
// delegate looks exactly like the same row built as a widget.

// Corner radii of a rounded-superellipse outline, clockwise from the top left.
struct CornerRadii
{
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    static CornerRadii all(qreal radius) { return {radius, radius, radius, radius}; }
    // Rounded top, square bottom, and the reverse.
    static CornerRadii top(qreal radius) { return {radius, radius, 0, 0}; }
    static CornerRadii bottom(qreal radius) { return {0, 0, radius, radius}; }

    bool operator==(const CornerRadii &) const = default;
};

// A rectangle with continuous (superellipse-like) corners: each corner eases into its edges a little
// before a circular arc of the same radius would. A radius of 0 gives a square corner; radii are
// clamped so that neighbouring corners never overlap.
QPainterPath continuousRectPath(const QRectF &rect, const CornerRadii &radii);

// An icon handed to a card header or a row end: one of the drawn glyphs or an image icon, tinted.
using IconSource = std::variant<std::monostate, IconName, QIcon>;
bool hasIcon(const IconSource &icon);
void paintIconSource(QPainter &painter, const IconSource &icon, const QRectF &rect, const QColor &color);

// What decides the look of a card.
struct CardState
{
    CommonCardType type = CommonCardType::plain;
    bool selected = false;
    bool warning = false;
    // Without a tap action a card is a disabled button.
    bool enabled = true;
    // Hovered, focused or pressed.
    bool active = false;

    bool operator==(const CardState &) const = default;
};

struct CardColors
{
    QColor background;
    // Text and the ripple.
    QColor foreground;
    QColor icon;
    // One logical pixel wide; none: no border.
    std::optional<QColor> border{};

    bool operator==(const CardColors &) const = default;
};

CardColors resolveCardColors(const CardState &state, const ColorScheme &scheme);

// Fills the card's outline with its background and strokes its border just inside the outline.
void paintCardSurface(QPainter &painter, const QRectF &rect, const CornerRadii &radii,
                      const CardColors &colors);

// The card radius when none is given.
inline constexpr qreal defaultCardRadius = 14;
