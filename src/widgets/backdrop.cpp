/*
 * Keeps the source's background under the last painted rectangle as an image, and asks the source
 * to draw it again only when the key or the source changes.
 */
#include "widgets/backdrop.h"

#include <QPainter>
#include <QWidget>

void Backdrop::setSource(BackdropSource *source)
{
    m_source = source;
    m_sourceWidget = source ? source->backdropWidget() : nullptr;
    // A new source may report the same generation as the old one, so the key alone would not
    // notice the change.
    m_picture = QImage();
    m_owner->setAttribute(Qt::WA_OpaquePaintEvent, hasSource());
}

void Backdrop::paint(QPainter &painter, const QRect &rect)
{
    const QRect part = rect & m_owner->rect();
    if (!hasSource() || part.isEmpty())
        return;
    const qreal ratio = m_owner->devicePixelRatioF();
    const Key key{.generation = m_source->backdropGeneration(),
                  .offset = m_owner->mapTo(m_sourceWidget, QPoint(0, 0)),
                  .part = part,
                  .ratio = ratio};
    if (key != m_key || m_picture.isNull()) {
        // Opaque, as the background is: the blit then copies rows rather than blending them.
        m_picture = QImage(part.size() * ratio, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(ratio);
        QPainter on(&m_picture);
        const QPoint at = key.offset + part.topLeft();
        // With the owner at (10, 20) and a part starting at (5, 0), source point (15, 20) lands on
        // the image's corner.
        on.translate(-QPointF(at));
        m_source->paintBackdrop(on, QRect(at, part.size()));
        m_key = key;
    }
    painter.save();
    // The part is in owner coordinates, so the caller's transform must not move it; its clip still
    // applies.
    painter.resetTransform();
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(part.topLeft(), m_picture);
    painter.restore();
}
