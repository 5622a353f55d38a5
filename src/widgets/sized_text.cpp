/*
 * Measures and draws text at fractional pixel sizes through one shared scale factor, so that
 * measured and painted widths agree.
 */
#include "widgets/sized_text.h"

#include "widgets/style_tokens.h"

#include <QFontInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>

qreal textSizeScale(const QFont &font)
{
    const qreal asked = style::textPixelSize(font);
    if (font.pixelSize() > 0 || asked <= 0)
        return 1;
    const int made = QFontInfo(font).pixelSize();
    // Asked for 10.5 with faces made at 11, the factor is about 0.955.
    return made > 0 ? asked / made : 1;
}

SizedFontMetrics::SizedFontMetrics(const QFont &font) : m_metrics(font), m_scale(textSizeScale(font)) {}

void drawSizedText(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    const qreal scale = textSizeScale(painter.font());
    if (std::abs(scale - 1) < 1e-6) {
        painter.drawText(rect, flags, text);
        return;
    }
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(scale, scale);
    // The rectangle is divided by the scale because the painter multiplies it back.
    painter.drawText(QRectF(0, 0, rect.width() / scale, rect.height() / scale), flags, text);
    painter.restore();
}

qreal textSizeToFit(qreal size, qreal width, qreal room, qreal least)
{
    if (width <= room || width <= 0)
        return size;
    // Size 14, width 120 and room 90 give 10.5. The inner min keeps the bounds in order, which
    // std::clamp requires, when `least` exceeds `size`.
    return std::clamp(size * std::max<qreal>(room, 0) / width, std::min(least, size), size);
}
