#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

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

QString wrappableText(const QString &text, qsizetype maxChars)
{
    constexpr int breakEvery = 128;
    const QString cut = cutAt(text, maxChars);
    QString out;
    out.reserve(cut.size() + cut.size() / breakEvery + 1);
    int run = 0;
    for (const QChar c : cut) {
        if (c.isSpace() || c == QChar(0x200B)) {
            run = 0;
        } else if (!c.isLowSurrogate() && ++run > breakEvery) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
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
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, height};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString line = oneLineText(text());
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    setToolTip(shown == text() ? QString() : plainToolTip(text()));
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}
