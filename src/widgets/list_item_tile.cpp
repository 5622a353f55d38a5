/*
 * Works out where the parts of a list row go and how tall or wide the row must be, then paints its
 * text. The space for the leading and trailing views is taken off the width first, the text is
 * broken into what remains, and the height follows from the text. Measuring the natural width uses
 * the same space rules, so both calculations agree. Apart from painting, the functions work purely
 * on their arguments and keep no state.
 */
#include "widgets/list_item_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Wide enough that text measured against it is not wrapped by the width.
constexpr qreal kUnbounded = 1e6;

// One positive dimension is enough: a 0 × 10 part still counts and takes its minimum room.
bool present(const QSizeF &size)
{
    return size.width() > 0 || size.height() > 0;
}

// The minimum applies before the gap is added: with the standard gap of 16, a width of 10 takes 24
// + 16 = 40 and a width of 40 takes 56.
qreal leadingExtent(const ListTileMetrics &metrics, const QSizeF &leadingSize)
{
    return present(leadingSize)
               ? std::max(listTile::minLeadingWidth, leadingSize.width()) + metrics.titleGap()
               : 0;
}

// Here the minimum includes the gap: a width of 10 gives 26 and is raised to 32, a width of 40
// takes 56.
qreal trailingExtent(const ListTileMetrics &metrics, const QSizeF &trailingSize)
{
    return present(trailingSize)
               ? std::max(listTile::minTrailingExtent, trailingSize.width() + metrics.titleGap())
               : 0;
}

// Top and bottom keep minPadding from the edge, or less if the room is short: in a space of 48
// with a padding of 12, a height of 24 starts 12 down, a height of 40 only 8. A part taller than
// the space overflows downwards for top, upwards for bottom and both ways for center.
qreal alignedTop(ListTileTitleAlignment alignment, qreal top, qreal space, qreal height, qreal minPadding)
{
    switch (alignment) {
    case ListTileTitleAlignment::top:
        return top + std::min(minPadding, std::max<qreal>(0, space - height));
    case ListTileTitleAlignment::bottom:
        return top + space - height - std::min(minPadding, std::max<qreal>(0, space - height));
    case ListTileTitleAlignment::center:
        break;
    }
    return top + (space - height) / 2.0;
}

} // namespace

ListTileLayout layoutListTile(const ListTileMetrics &metrics, qreal width, const QSizeF &leadingSize,
                              const QSizeF &trailingSize, const QString &title,
                              const std::optional<QString> &subtitle)
{
    ListTileLayout layout;
    const QMarginsF &padding = metrics.padding;
    const qreal contentLeft = padding.left();
    const qreal contentRight = width - padding.right();
    const qreal textLeft = contentLeft + leadingExtent(metrics, leadingSize);
    const qreal textRight = contentRight - trailingExtent(metrics, trailingSize);
    // A row too narrow for its views gets a text width of 0, not a negative one.
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);

    layout.titleText = layoutTextBlock(title, style::TextRole::bodyLarge, textWidth, metrics.titleMaxLines);
    if (subtitle)
        layout.subtitleText =
            layoutTextBlock(*subtitle, style::TextRole::bodyMedium, textWidth, metrics.subtitleMaxLines);

    // An empty title still holds its line, so a row never collapses.
    const qreal titleHeight = std::max(layout.titleText.height(), textLineHeight(style::TextRole::bodyLarge));
    const qreal subtitleHeight = subtitle ? layout.subtitleText.height() : 0;
    const qreal textHeight = titleHeight + subtitleHeight;
    const qreal standard =
        metrics.minTileHeight.value_or(subtitle ? listTile::twoLineHeight : listTile::oneLineHeight);
    // A 24 high title with 40 of subtitle and 12 of padding twice needs 88, which beats the
    // standard 64; a title alone needs 48 and just meets the standard.
    const qreal inner = std::max(standard, textHeight + 2 * metrics.minVerticalPadding);
    // Rounded up so that a whole-pixel row does not cut off its content.
    layout.height = std::ceil(inner + padding.top() + padding.bottom());

    const qreal top = padding.top();
    const qreal textTop =
        alignedTop(metrics.titleAlignment, top, inner, textHeight, metrics.minVerticalPadding);
    layout.title = QRectF(textLeft, textTop, textWidth, titleHeight);
    if (subtitle)
        layout.subtitle = QRectF(textLeft, textTop + titleHeight, textWidth, subtitleHeight);
    if (present(leadingSize)) {
        const qreal y =
            alignedTop(metrics.titleAlignment, top, inner, leadingSize.height(), metrics.minVerticalPadding);
        // Placed at its own size from the left edge, even when the room kept for it is wider.
        layout.leading = QRectF(QPointF(contentLeft, y), leadingSize);
    }
    if (present(trailingSize)) {
        const qreal y =
            alignedTop(metrics.titleAlignment, top, inner, trailingSize.height(), metrics.minVerticalPadding);
        // Flush with the right padding; spare room from the minimum extent falls between text and
        // view.
        layout.trailing = QRectF(QPointF(contentRight - trailingSize.width(), y), trailingSize);
    }
    return layout;
}

// Shares the extent functions with layoutListTile(), so a tile laid out at this width gives its
// text at least the width measured here. Rounding up keeps a fraction from being lost.
qreal naturalListTileWidth(const ListTileMetrics &metrics, const QSizeF &leadingSize,
                           const QSizeF &trailingSize, const QString &title,
                           const std::optional<QString> &subtitle)
{
    const TextBlock titleText =
        layoutTextBlock(title, style::TextRole::bodyLarge, kUnbounded, metrics.titleMaxLines);
    qreal text = titleText.width;
    if (subtitle)
        text = std::max(text, layoutTextBlock(*subtitle, style::TextRole::bodyMedium, kUnbounded,
                                              metrics.subtitleMaxLines)
                                  .width);
    return std::ceil(metrics.padding.left() + leadingExtent(metrics, leadingSize) + text +
                     trailingExtent(metrics, trailingSize) + metrics.padding.right());
}

void paintListTileText(QPainter &painter, const ListTileLayout &layout, const QColor &titleColor,
                       const QColor &subtitleColor)
{
    paintTextBlock(painter, layout.titleText, layout.title, titleColor);
    // layoutListTile() leaves this rectangle null when there is no subtitle.
    if (!layout.subtitle.isNull())
        paintTextBlock(painter, layout.subtitleText, layout.subtitle, subtitleColor);
}
