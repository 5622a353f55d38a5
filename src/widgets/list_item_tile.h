#pragma once

#include "widgets/elided_text.h"

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

// The geometry of one list tile (leading view, title, optional subtitle, trailing view), computed
// without widgets so that the row widget and the item delegate of long lists lay rows out alike.
//
//   | padding | leading (≥ 24) | gap | title / subtitle | gap | trailing | padding |
//
// Height: the standard height (48 for one line, 64 with a subtitle) or the text plus the minimum
// vertical padding above and below, whichever is taller, plus the vertical padding.
namespace listTile {
inline constexpr qreal standardTitleGap = 16;
inline constexpr qreal minLeadingWidth = 24;
// The least room a trailing view takes, its gap included.
inline constexpr qreal minTrailingExtent = 32;
inline constexpr qreal oneLineHeight = 48;
inline constexpr qreal twoLineHeight = 64;
inline constexpr qreal iconSize = 24;
} // namespace listTile

// Where the title lines sit against the leading and trailing views.
enum class ListTileTitleAlignment { top, center, bottom };

struct ListTileMetrics
{
    QMarginsF padding{16, 0, 24, 0};
    // None: the standard gap.
    std::optional<qreal> horizontalTitleGap{};
    qreal minVerticalPadding = 12;
    // None: the standard height for one or two lines.
    std::optional<qreal> minTileHeight{};
    ListTileTitleAlignment titleAlignment = ListTileTitleAlignment::center;
    // 0: no limit.
    int titleMaxLines = 1;
    int subtitleMaxLines = 2;

    qreal titleGap() const { return horizontalTitleGap.value_or(listTile::standardTitleGap); }
};

struct ListTileLayout
{
    qreal height = 0;
    // Empty rectangles for absent parts.
    QRectF leading;
    QRectF title;
    QRectF subtitle;
    QRectF trailing;
    TextBlock titleText;
    TextBlock subtitleText;
};

// `leadingSize` / `trailingSize` empty (0 × 0) means the part is absent.
ListTileLayout layoutListTile(const ListTileMetrics &metrics, qreal width, const QSizeF &leadingSize,
                              const QSizeF &trailingSize, const QString &title,
                              const std::optional<QString> &subtitle);

// The width a tile needs to show everything on one line.
qreal naturalListTileWidth(const ListTileMetrics &metrics, const QSizeF &leadingSize,
                           const QSizeF &trailingSize, const QString &title,
                           const std::optional<QString> &subtitle);

// The title (body large) and subtitle (body medium) lines.
void paintListTileText(QPainter &painter, const ListTileLayout &layout, const QColor &titleColor,
                       const QColor &subtitleColor);
