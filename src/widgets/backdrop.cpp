#include "widgets/backdrop.h"

#include <QPainter>
#include <QWidget>

void Backdrop::setSource(BackdropSource *source)
{
    m_source = source;
    m_sourceWidget = source ? source->backdropWidget() : nullptr;
    m_picture = QImage();
    m_owner->setAttribute(Qt::WA_OpaquePaintEvent, hasSource());
}

void Backdrop::paint(QPainter &painter, const QRect &rect)
{
    if (!hasSource())
        return;
    const qreal ratio = m_owner->devicePixelRatioF();
    const Key key{.generation = m_source->backdropGeneration(),
                  .offset = m_owner->mapTo(m_sourceWidget, QPoint(0, 0)),
                  .size = m_owner->size(),
                  .ratio = ratio};
    if (key != m_key || m_picture.isNull()) {
        // Opaque, as the background is: the blit then copies rows rather than blending them.
        m_picture = QImage(key.size * ratio, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(ratio);
        QPainter on(&m_picture);
        on.translate(-QPointF(key.offset));
        m_source->paintBackdrop(on, QRect(key.offset, key.size));
        m_key = key;
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect part = rect & m_owner->rect();
    painter.drawImage(part, m_picture, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    painter.restore();
}
