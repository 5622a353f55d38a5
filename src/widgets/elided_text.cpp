/*
 * Breaks plain text into lines for a given width, cuts what does not fit, and paints the result.
 * layoutTextBlock splits the text at its line breaks, wraps each paragraph with QTextLayout, and
 * hands the last permitted line to an eliding helper when text is left over. The TextBlock carries
 * its font and line height with it, so paintTextBlock needs no second layout. The functions that
 * take a TextAdvance stand apart: they find the end of a single line by measuring prefixes with
 * the caller's function.
 */
#include "widgets/elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The source line from `from` on, elided to fit `width`.
QString elideRest(const QString &text, int from, const QFontMetricsF &metrics, qreal width)
{
    QString rest = text.mid(from);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    rest = rest.trimmed();
    const QString elided = metrics.elidedText(rest + kEllipsis, Qt::ElideRight, std::max<qreal>(width, 0));
    // elidedText keeps a text that fits unchanged: the appended mark then shows the cut itself.
    return elided.isEmpty() ? kEllipsis : elided;
}

// The source line from `from` on, cut after the last word that fits `width` with the mark; empty when
// not even the first word does. `more`: text follows the line, so it ends in the mark even when it fits.
QString elideBetweenWords(const QString &text, int from, const QFontMetricsF &metrics, qreal width, bool more)
{
    QString rest = text.mid(from);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    rest = rest.trimmed();
    if (!more && metrics.horizontalAdvance(rest) <= width)
        return rest;
    const qreal room = width - metrics.horizontalAdvance(kEllipsis);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, rest);
    QString kept;
    // For "red green blue" the heads tried are "red", "red green" and the whole text; if only the
    // last is too wide, the result is "red green…". Trimming keeps the space before a break out of
    // both the measurement and the result.
    for (qsizetype at = breaks.toNextBoundary(); at > 0; at = breaks.toNextBoundary()) {
        const QString head = rest.left(at).trimmed();
        if (metrics.horizontalAdvance(head) > room)
            break;
        kept = head;
    }
    return kept.isEmpty() ? QString() : kept + kEllipsis;
}

} // namespace

// The binary search in partition_point relies on widths that do not shrink as the prefix grows;
// about ten measurements settle a text of 1000 characters. With characters 10 wide and a width of
// 35 the result is 3. An empty text, or one whose first character is too wide, gives 0.
qsizetype longestFittingPrefix(const QString &text, qreal width, const TextAdvance &advance)
{
    // The places a line may end, one after every character, none inside a surrogate pair.
    std::vector<qsizetype> ends;
    ends.reserve(size_t(text.size()));
    for (qsizetype at = 1; at <= text.size(); ++at)
        if (at == text.size() || !text.at(at - 1).isHighSurrogate())
            ends.push_back(at);
    // The first end past the width; the one before it is the last that fits.
    const auto past = std::partition_point(ends.cbegin(), ends.cend(),
                                           [&](qsizetype end) { return advance(text.left(end)) <= width; });
    return past == ends.cbegin() ? 0 : *(past - 1);
}

qsizetype lineEndAtSpace(const QString &text, qreal width, const TextAdvance &advance)
{
    const qsizetype fits = longestFittingPrefix(text, width, advance);
    if (fits >= text.size())
        return text.size();
    // Index `fits` exists because the whole text did not fit, and a space there means the words
    // before it fit whole. For "foo bar baz" with eight characters fitting, index 8 is "b" and
    // index 7 a space, so the result is 7.
    for (qsizetype at = fits; at > 0; --at) {
        if (text.at(at).isSpace()) {
            qsizetype end = at;
            while (end > 0 && text.at(end - 1).isSpace())
                --end;
            // Spaces at the very start have no word before them, so they do not count as a line
            // end.
            if (end > 0)
                return end;
        }
    }
    return 0;
}

qreal textLineHeight(style::TextRole role)
{
    const style::Theme &theme = style::Theme::current();
    return std::max(theme.lineHeight(role), QFontMetricsF(theme.font(role)).height());
}

// The font and height are read from the current theme now and stored in the block, so a later
// theme change needs a new layout.
TextBlock layoutTextBlock(const QString &text, style::TextRole role, qreal maxWidth, int maxLines, bool wrap)
{
    return layoutTextBlock(text, style::Theme::current().font(role), textLineHeight(role), maxWidth, maxLines,
                           wrap);
}

TextBlock layoutTextBlock(const QString &text, const QFont &font, qreal lineHeight, qreal maxWidth,
                          int maxLines, bool wrap, TextCut cut)
{
    TextBlock block;
    block.font = font;
    block.lineHeight = lineHeight;
    if (text.isEmpty())
        return block;
    const QFontMetricsF metrics(font);
    const qreal width = std::max<qreal>(maxWidth, 0);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));

    auto full = [&] { return maxLines > 0 && block.lines.size() >= maxLines; };
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs[p];
        if (full()) {
            block.elided = true;
            break;
        }
        if (!wrap || paragraph.isEmpty()) {
            const QString line = cut == TextCut::betweenWords
                                     ? elideBetweenWords(paragraph, 0, metrics, width, false)
                                     : metrics.elidedText(paragraph, Qt::ElideRight, width);
            block.elided = block.elided || line != paragraph;
            // With betweenWords, a line too narrow for its first word is dropped, while a blank
            // source line stays as spacing.
            if (!line.isEmpty() || paragraph.isEmpty() || cut == TextCut::anywhere)
                block.lines.append(line);
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what fills the line, so it must come before textStart() and
            // textLength() are read.
            line.setLineWidth(width);
            const int start = line.textStart();
            const int end = start + line.textLength();
            const bool lastAllowed = maxLines > 0 && block.lines.size() == maxLines - 1;
            const bool moreText = end < paragraph.size() || p + 1 < paragraphs.size();
            // With a maximum of 2, this holds at the second line, when one is stored. The helper
            // gets the paragraph from this line's start, not just the wrapped piece, so the cut
            // can reach past the wrap point into the next word.
            if (lastAllowed && moreText) {
                const QString last = cut == TextCut::betweenWords
                                         ? elideBetweenWords(paragraph, start, metrics, width, true)
                                         : elideRest(paragraph, start, metrics, width);
                if (!last.isEmpty())
                    block.lines.append(last);
                block.elided = true;
                break;
            }
            block.lines.append(paragraph.mid(start, end - start).trimmed());
        }
        layout.endLayout();
        if (block.elided)
            break;
    }
    // Measured from the stored strings, since trimming and eliding have changed them. A widest
    // line of 80.3 becomes 81, capped at the width allowed.
    for (const QString &line : std::as_const(block.lines))
        block.width = std::max(block.width, metrics.horizontalAdvance(line));
    block.width = std::min(std::ceil(block.width), std::max(width, 0.0) + 0.0);
    if (maxWidth <= 0)
        block.width = 0;
    return block;
}

void paintTextBlock(QPainter &painter, const TextBlock &block, const QRectF &rect, const QColor &color,
                    Qt::Alignment alignment)
{
    if (block.lines.isEmpty())
        return;
    painter.save();
    painter.setFont(block.font);
    painter.setPen(color);
    const QFontMetricsF metrics(block.font);
    // Glyphs sit centred in the line box of the type scale.
    const qreal inset = (block.lineHeight - metrics.height()) / 2.0;
    qreal top = rect.top();
    for (const QString &line : block.lines) {
        const qreal advance = metrics.horizontalAdvance(line);
        qreal x = rect.left();
        if (alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - advance) / 2.0;
        else if (alignment & Qt::AlignRight)
            x = rect.right() - advance;
        // drawText takes the baseline, hence the ascent. A line height of 24 with a font height of
        // 20 leaves 2 above the glyphs. No clip is set here, so lines past the bottom of the rect
        // are drawn too.
        painter.drawText(QPointF(x, top + inset + metrics.ascent()), line);
        top += block.lineHeight;
    }
    painter.restore();
}
