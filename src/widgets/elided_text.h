#pragma once

#include "widgets/style_tokens.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;

// A plain text broken into lines for one width: wrapped at word boundaries (or anywhere inside a word
// longer than the line), line breaks kept, at most `maxLines` lines, the last one ending in "…" when
// text was left over. Rows and cards size themselves from it and paint it, so what is measured is
// what is drawn.
struct TextBlock
{
    QStringList lines;
    QFont font;
    qreal lineHeight = 0;
    // The widest line as laid out.
    qreal width = 0;
    // True when text was cut.
    bool elided = false;

    QSizeF size() const { return {width, lineHeight * qreal(lines.size())}; }
    qreal height() const { return lineHeight * qreal(lines.size()); }
    bool isEmpty() const { return lines.isEmpty(); }
};

// Where a text too long for its lines is cut.
enum class TextCut {
    // Anywhere, as much as fits.
    anywhere,
    // After the last word that fits whole (between the characters of a text without spaces, where lines
    // may break); a line without room for one word is left out. For short texts such as a field's hint,
    // where half a word reads as a typing error.
    betweenWords,
};

// maxLines 0: as many lines as the text needs. A width of 0 or less still yields lines (cut to "…").
// `wrap` false keeps every source line on one line, eliding it at the width.
TextBlock layoutTextBlock(const QString &text, const QFont &font, qreal lineHeight, qreal maxWidth,
                          int maxLines, bool wrap = true, TextCut cut = TextCut::anywhere);
// The same in a role of the type scale (its line height, or the font's when that is taller).
TextBlock layoutTextBlock(const QString &text, style::TextRole role, qreal maxWidth, int maxLines,
                          bool wrap = true);

// Measures a text in the font it is drawn in.
using TextAdvance = std::function<qreal(const QString &)>;
// The most characters from the start of `text` that fit `width` (never between the halves of a surrogate
// pair): where a line that may break anywhere ends.
qsizetype longestFittingPrefix(const QString &text, qreal width, const TextAdvance &advance);
// Where the first line of `text`, at most `width` wide, ends when lines break at spaces only (never inside
// a token such as "i/o" or a host name): the length of the line, the space after it left out; the whole
// text when it fits; 0 when not even its first word does.
qsizetype lineEndAtSpace(const QString &text, qreal width, const TextAdvance &advance);

// The line height a role is laid out with.
qreal textLineHeight(style::TextRole role);

// Draws the lines from the top of `rect`, each aligned horizontally by `alignment`.
void paintTextBlock(QPainter &painter, const TextBlock &block, const QRectF &rect, const QColor &color,
                    Qt::Alignment alignment = Qt::AlignLeft);
