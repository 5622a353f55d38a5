#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>

class QPainter;

// Text in a font whose size lies between whole pixels (style::setTextPixelSize with 10.5 or 13 × 0.95).
// The toolkit makes a font's faces at a whole number of pixels, a point size included, so such a text is
// laid out in the font as the faces are made and drawn scaled to the size the font asks for: the faces
// render their outlines at that size. For a font of a whole size both are the plain metrics and drawing.

// The factor from the size `font`'s faces are made at to the size it asks for (1 for a whole size).
qreal textSizeScale(const QFont &font);

// The metrics of `font` at the size it asks for.
class SizedFontMetrics
{
  public:
    explicit SizedFontMetrics(const QFont &font);

    qreal scale() const { return m_scale; }
    qreal horizontalAdvance(const QString &text) const { return m_metrics.horizontalAdvance(text) * m_scale; }
    qreal height() const { return m_metrics.height() * m_scale; }
    qreal ascent() const { return m_metrics.ascent() * m_scale; }
    QString elidedText(const QString &text, Qt::TextElideMode mode, qreal width) const
    {
        return m_metrics.elidedText(text, mode, width / m_scale);
    }

  private:
    QFontMetricsF m_metrics;
    qreal m_scale;
};

// QPainter::drawText(rect, flags, text) with the painter's font at the size it asks for.
void drawSizedText(QPainter &painter, const QRectF &rect, int flags, const QString &text);

// The size, between `least` and `size`, at which a text that is `width` wide at `size` fits `room`: `size`
// itself when it fits. A label too long for a place that cannot grow (a tab, a button's column) is set
// smaller this way before it is cut.
qreal textSizeToFit(qreal size, qreal width, qreal room, qreal least);
