/*
 * Splits a text into plain and emoji runs and shows it as one wrapped widget in which the emoji
 * runs have their own font. One regular expression finds the runs, which become QTextLayout format
 * ranges, so text and emoji share the same line breaking. measure() and paintEvent() each build
 * that layout: a change to wrapping, formats or line height in one must be made in the other, or
 * the size hints no longer match the painted lines. text_ and spans_ describe the same string and
 * must change together.
 */
#include "widgets/emoji_text.h"

#include "widgets/elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace {

const QString kEmojiTextEllipsis = QStringLiteral("\u2026");

// Code points shown as emoji (pictographs, symbols with an emoji presentation, dingbats).
const char *const kEmojiCodePoint =
    "[\\x{00A9}\\x{00AE}\\x{203C}\\x{2049}\\x{2122}\\x{2139}\\x{2194}-\\x{2199}"
    "\\x{21A9}\\x{21AA}\\x{231A}\\x{231B}\\x{2328}\\x{23CF}\\x{23E9}-\\x{23F3}"
    "\\x{23F8}-\\x{23FA}\\x{24C2}\\x{25AA}\\x{25AB}\\x{25B6}\\x{25C0}"
    "\\x{25FB}-\\x{25FE}\\x{2600}-\\x{27BF}\\x{2934}\\x{2935}\\x{2B05}-\\x{2B07}"
    "\\x{2B1B}\\x{2B1C}\\x{2B50}\\x{2B55}\\x{3030}\\x{303D}\\x{3297}\\x{3299}"
    "\\x{1F000}-\\x{1F1E5}\\x{1F200}-\\x{1FAFF}]";

QString patternText()
{
    const QString element = QStringLiteral("%1[\\x{FE0E}\\x{FE0F}]?[\\x{1F3FB}-\\x{1F3FF}]?")
                                .arg(QString::fromLatin1(kEmojiCodePoint));
    const QString keycap = QStringLiteral("[#*0-9]\\x{FE0F}?\\x{20E3}");
    const QString flag = QStringLiteral("[\\x{1F1E6}-\\x{1F1FF}]{1,2}");
    const QString tagged = QStringLiteral("\\x{1F3F4}[\\x{E0020}-\\x{E007E}]+\\x{E007F}");
    const QString sequence = QStringLiteral("%1(?:\\x{200D}%1)*").arg(element);
    // Alternatives are tried from left to right. The tagged form must come before the general
    // sequence, because its first code point matches there too and would leave the tag characters
    // behind as plain text. A digit without the keycap mark matches nothing and stays plain.
    return QStringLiteral("%1|%2|%3|%4").arg(keycap, tagged, flag, sequence);
}

QList<QTextLayout::FormatRange> emojiFormats(const QList<EmojiSpan> &spans, const QFont &base)
{
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const EmojiSpan &span : spans) {
        if (span.emoji) {
            QTextLayout::FormatRange range;
            range.start = at;
            range.length = int(span.text.size());
            range.format.setFont(emojiFont(base));
            formats.append(range);
        }
        // Positions count UTF-16 units and rely on the runs covering the text without gaps. Runs
        // of "Hi ", an emoji of two units and "!" give one range that starts at 3 and is 2 long.
        at += int(span.text.size());
    }
    return formats;
}

} // namespace

const QRegularExpression &emojiPattern()
{
    static const QRegularExpression pattern(patternText(), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<EmojiSpan> emojiSpans(const QString &text)
{
    QList<EmojiSpan> spans;
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator matches = emojiPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() == 0)
            continue;
        // Two emoji side by side leave nothing between them, so no empty plain run is added.
        if (cursor < match.capturedStart())
            spans.append({text.mid(cursor, match.capturedStart() - cursor), false});
        spans.append({match.captured(), true});
        cursor = match.capturedEnd();
    }
    if (cursor < text.size())
        spans.append({text.mid(cursor), false});
    return spans;
}

QFont emojiFont(const QFont &base)
{
    QFont font = base;
    QStringList families{QStringLiteral("Twemoji"), QStringLiteral("Noto Color Emoji")};
    // The base families stay at the end for characters the emoji fonts lack; a font that lists
    // none contributes its single family name.
    families.append(base.families().isEmpty() ? QStringList{base.family()} : base.families());
    font.setFamilies(families);
    return font;
}

EmojiText::EmojiText(const QString &text, style::TextRole role, std::optional<int> maxLines,
                     TextOverflow overflow, QWidget *parent)
    : QWidget(parent), text_(text), role_(role), maxLines_(maxLines), overflow_(overflow),
      spans_(emojiSpans(text))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The font and line height come from the theme, so a change can alter the size as well as the
    // look. Passing `this` as context ends the connection with the widget.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void EmojiText::setText(const QString &text)
{
    if (text_ == text)
        return;
    text_ = text;
    spans_ = emojiSpans(text);
    updateGeometry();
    update();
}

void EmojiText::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

EmojiText::Laid EmojiText::measure(qreal width) const
{
    Laid laid;
    if (text_.isEmpty())
        return laid;
    const QFont font = style::Theme::current().font(role_);
    QString shown = text_;
    // QTextLayout breaks a line at U+2028 but not at "\n". Both are one unit long, so the format
    // positions still fit.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setFormats(emojiFormats(spans_, font));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 0));
        ++laid.lines;
        laid.width = std::max(laid.width, line.naturalTextWidth());
    }
    layout.endLayout();
    // `lines` counts past the limit too, because isTruncated compares the two. Five lines with a
    // maximum of three give 3 shown and, at a line height of 20, a height of 60. A negative
    // maximum counts as 0.
    laid.shown = maxLines_ ? std::min(laid.lines, std::max(*maxLines_, 0)) : laid.lines;
    laid.height = laid.shown * textLineHeight(role_);
    return laid;
}

int EmojiText::shownLineCount() const
{
    return measure(width()).shown;
}

bool EmojiText::isTruncated() const
{
    const Laid laid = measure(width());
    return laid.shown < laid.lines;
}

QSize EmojiText::sizeHint() const
{
    // At this width, only the text's own line breaks end a line in ordinary use, not wrapping.
    const Laid natural = measure(1e6);
    return {int(std::ceil(natural.width)), int(std::ceil(natural.height))};
}

QSize EmojiText::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

int EmojiText::heightForWidth(int width) const
{
    return int(std::ceil(measure(width).height));
}

void EmojiText::paintEvent(QPaintEvent *)
{
    if (text_.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(color_.value_or(palette().color(QPalette::WindowText)));
    const QFont font = style::Theme::current().font(role_);
    const qreal lineHeight = textLineHeight(role_);
    QString shown = text_;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setFormats(emojiFormats(spans_, font));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    const int limit = maxLines_ ? std::max(*maxLines_, 0) : std::numeric_limits<int>::max();
    const QFontMetricsF metrics(font);
    const qreal ellipsisWidth = metrics.horizontalAdvance(kEmojiTextEllipsis);
    layout.beginLayout();
    int count = 0;
    bool truncated = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The check comes after the line is created, since only an existing line beyond the limit
        // proves that text is left over.
        if (count == limit) {
            truncated = true;
            break;
        }
        line.setLineWidth(width());
        // Lines sit a fixed line height apart, each centred in its box, so a taller emoji font
        // does not push the following lines down and the height from measure() holds.
        line.setPosition(QPointF(0, count * lineHeight + (lineHeight - line.height()) / 2.0));
        ++count;
    }
    layout.endLayout();
    // With a limit of 0 there is no last line, and lineAt(count - 1) would ask for index -1.
    if (!truncated || overflow_ == TextOverflow::clip || count == 0) {
        layout.draw(&painter, QPointF());
        return;
    }
    // The last shown line makes room for the ellipsis.
    const QTextLine last = layout.lineAt(count - 1);
    const qreal lastTop = (count - 1) * lineHeight;
    painter.save();
    painter.setClipRect(QRectF(0, 0, width(), lastTop));
    layout.draw(&painter, QPointF());
    painter.restore();
    const qreal room = std::max<qreal>(0, width() - ellipsisWidth);
    painter.save();
    painter.setClipRect(QRectF(0, lastTop, room, lineHeight));
    last.draw(&painter, QPointF());
    painter.restore();
    painter.setFont(font);
    const qreal end = std::min(last.naturalTextWidth(), room);
    painter.drawText(QPointF(end, lastTop + (lineHeight - metrics.height()) / 2.0 + metrics.ascent()),
                     kEmojiTextEllipsis);
}

void EmojiText::changeEvent(QEvent *event)
{
    // Without a colour of its own the text is painted in the palette's, so a new palette needs a
    // repaint but no new layout.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
