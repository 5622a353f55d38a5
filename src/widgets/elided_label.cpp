#include "widgets/elided_label.h"

#include "widgets/elided_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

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
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + room.left() + room.right(), height};
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins room = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int inner = width - room.left() - room.right();
    const TextBlock block = layoutTextBlock(oneLineText(text()), font(), fontMetrics().height(), inner, m_maxLines);
    return int(std::ceil(std::max(block.height(), qreal(fontMetrics().height())))) + room.top() + room.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    if (m_maxLines > 1) {
        const TextBlock block =
            layoutTextBlock(oneLineText(text()), font(), fontMetrics().height(), area.width(), m_maxLines);
        setToolTip(block.elided ? plainToolTip(text()) : QString());
        const qreal top = (alignment() & Qt::AlignVCenter) ? area.top() + (area.height() - block.height()) / 2.0
                                                           : qreal(area.top());
        paintTextBlock(painter, block, QRectF(area.left(), top, area.width(), block.height()),
                       palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()),
                       alignment() & Qt::AlignHorizontal_Mask);
        return;
    }
    const QString line = oneLineText(text());
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    setToolTip(shown == text() ? QString() : plainToolTip(text()));
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}
