#include "widgets/elided_label.h"

#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <cmath>
#include <limits>

namespace {

QString cutAt(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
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
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(cutAt(text, 4 * oneLineChars), Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    const QString tip = plainToolTip(text);
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
    const QString description = oneLineText(text);
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

QString wrappableText(const QString &text, qsizetype maxChars)
{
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
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    if (text().size() <= oneLineChars)
        return QLabel::sizeHint();
    // (The label would measure the whole text.)
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return QSize(fontMetrics().horizontalAdvance(oneLineText(text())), fontMetrics().height())
        .grownBy(room);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const int height = text().size() <= oneLineChars ? QLabel::minimumSizeHint().height() : sizeHint().height();
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + room.left() + room.right(), height};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString line = oneLineText(text());
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    setPlainToolTip(this, shown == text() ? QString() : text());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}
