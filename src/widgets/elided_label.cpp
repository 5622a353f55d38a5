/*
 * Shows plain text in limited room, ends it in "…" when it does not fit, and prepares long texts
 * for tool tips and wrapping labels. Long texts are shortened by character count first, so that
 * measuring them stays cheap. A label of one line then elides through the font metrics; with more
 * lines it works from a TextBlock, which isElided, heightForWidth and paintEvent each build anew
 * through layoutLines. The label's tool tip is brought up to date while painting.
 */
#include "widgets/elided_label.h"

#include "widgets/elided_text.h"

#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString cutAt(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    // With a limit of 1024, a high surrogate at index 1023 has its other half at 1024, so the cut
    // moves back to 1023 and drops the pair whole.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

} // namespace

QString oneLineText(const QString &text)
{
    return cutAt(text, oneLineChars);
}

QString plainToolTip(const QString &text)
{
    // convertFromPlainText wraps even an empty text in a paragraph, which would leave a tip that
    // is not empty.
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(cutAt(text, 4 * oneLineChars), Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    const QString tip = plainToolTip(text);
    // paintEvent comes through here on each paint, so both properties are set only when they
    // differ.
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
    const QString description = oneLineText(text);
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

QString wrappableText(const QString &text, qsizetype maxChars)
{
    // The infinite width turns measuring off, so the default font's metrics are passed but not
    // used.
    return wrappableText(text, maxChars, QFontMetricsF(QFont()), std::numeric_limits<qreal>::infinity());
}

QString wrappableText(const QString &text, qsizetype maxChars, const QFontMetricsF &metrics, qreal width)
{
    constexpr int breakEvery = 128;
    const QString cut = cutAt(text, maxChars);
    const bool measured = std::isfinite(width);
    QString out;
    out.reserve(cut.size() + cut.size() / breakEvery + 1);
    // The characters and width of the run since the last chance to break.
    int run = 0;
    qreal runWidth = 0;
    QHash<QString, qreal> advances;
    // Breaks go between characters as the reader sees them, never inside one (a letter and its marks, an
    // emoji of several code points).
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, cut);
    for (qsizetype start = 0, end = characters.toNextBoundary(); end > start;
         start = end, end = characters.toNextBoundary()) {
        const QStringView character = QStringView(cut).mid(start, end - start);
        // A place where the line can break already, including a zero-width space in the source,
        // starts both counts again.
        if (character.front().isSpace() || character.front() == QChar(0x200B)) {
            run = 0;
            runWidth = 0;
        } else {
            qreal advance = 0;
            if (measured) {
                // Measured as text (a character alone would leave out the font's letter spacing), once
                // per character.
                const QString key = character.toString();
                auto known = advances.constFind(key);
                if (known == advances.cend())
                    known = advances.insert(key, metrics.horizontalAdvance(key));
                advance = *known;
            }
            // (A pixel to spare: the laid-out line places its glyphs a little differently from the sum.)
            if (run > 0 && (run >= breakEvery || runWidth + advance > width - 1)) {
                // With characters 10 wide and a width of 100, nine fill 90 and the tenth would
                // reach 100, past 99, so the break goes in before it. Unmeasured, 300 characters
                // get breaks after 128 and 256. The first character of a run gets none, even when
                // it alone is wider than the line.
                out += QChar(0x200B);
                run = 0;
                runWidth = 0;
            }
            ++run;
            runWidth += advance;
        }
        out += character;
    }
    return out;
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets a layout squeeze the label below its size hint, which is when eliding sets in.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setMaximumLineCount(int lines)
{
    lines = std::max(1, lines);
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(lines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

// A font with negative leading has a line spacing below its height, so the larger of the two is
// taken. Rounding up keeps several lines on whole pixels.
qreal ElidedLabel::lineHeight() const
{
    const QFontMetricsF metrics(font());
    return std::ceil(std::max(metrics.lineSpacing(), metrics.height()));
}

TextBlock ElidedLabel::layoutLines(int width) const
{
    // However long the text, only what its lines can show is laid out.
    return layoutTextBlock(wrappableText(text(), m_maxLines * oneLineChars), font(), lineHeight(), width,
                           m_maxLines);
}

bool ElidedLabel::isElided() const
{
    const int width = contentsRect().width();
    if (m_maxLines > 1)
        return layoutLines(width).elided;
    // The comparison is with the full text: one of 2000 characters counts as cut at any width,
    // because oneLineText has shortened it already.
    return fontMetrics().elidedText(oneLineText(text()), Qt::ElideRight, width) != text();
}

int ElidedLabel::heightForWidth(int width) const
{
    if (m_maxLines <= 1)
        return QLabel::heightForWidth(width);
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int inner = width - room.left() - room.right();
    // An empty text lays out to no lines, yet keeps the height of one. Two lines of 20 with 4
    // above and below give 48.
    const int shown = std::max<int>(1, int(layoutLines(inner).lines.size()));
    return int(std::ceil(shown * lineHeight())) + room.top() + room.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    if (m_maxLines > 1) {
        // As wide as the text on one line; as high as it is there.
        const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLineText(text()))));
        // Further lines are left to heightForWidth, since their number depends on the width
        // granted.
        return {width + room.left() + room.right(), int(lineHeight()) + room.top() + room.bottom()};
    }
    if (text().size() <= oneLineChars)
        return QLabel::sizeHint();
    // (The label would measure the whole text.)
    return QSize(fontMetrics().horizontalAdvance(oneLineText(text())), fontMetrics().height()).grownBy(room);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + room.left() + room.right();
    if (m_maxLines > 1)
        return {width, int(lineHeight()) + room.top() + room.bottom()};
    const int height = text().size() <= oneLineChars ? QLabel::minimumSizeHint().height() : sizeHint().height();
    return {width, height};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    if (m_maxLines > 1) {
        const TextBlock block = layoutLines(area.width());
        setPlainToolTip(this, block.elided ? text() : QString());
        const Qt::Alignment align = alignment();
        QRectF box(area);
        // A block 40 high in an area of 60 starts 10 down when centred and 20 down at the bottom.
        // QRect::bottom() is the last row inside the area, hence the + 1.
        if (align & Qt::AlignVCenter)
            box.setTop(area.top() + (area.height() - block.height()) / 2);
        else if (align & Qt::AlignBottom)
            box.setTop(area.bottom() + 1 - block.height());
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        paintTextBlock(painter, block, box, palette().color(group, foregroundRole()),
                       align & Qt::AlignHorizontal_Mask);
        return;
    }
    const QString line = oneLineText(text());
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    setPlainToolTip(this, shown == text() ? QString() : text());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}
