#include "widgets/transform_effect.h"

#include <QPainter>
#include <algorithm>

TransformEffect::TransformEffect(QObject *parent) : QGraphicsEffect(parent)
{
    setEnabled(false);
}

void TransformEffect::changed()
{
    // At rest the widget is drawn as if there were no effect at all. An effect in force, even one that
    // only hands its source on, makes QWidget::render() draw a nested widget away from its place: the
    // blurred copy of a page under a dialog would show it elsewhere.
    setEnabled(!isIdentity());
    update();
}

void TransformEffect::setOpacity(qreal opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    changed();
}

void TransformEffect::setScale(qreal scale)
{
    if (scale_ == scale)
        return;
    scale_ = scale;
    changed();
}

void TransformEffect::setTurns(qreal turns)
{
    if (turns_ == turns)
        return;
    turns_ = turns;
    changed();
}

void TransformEffect::setTranslation(const QPointF &translation)
{
    if (translation_ == translation)
        return;
    translation_ = translation;
    changed();
}

bool TransformEffect::isIdentity() const
{
    return opacity_ >= 1 && scale_ == 1 && turns_ == 0 && translation_.isNull();
}

void TransformEffect::draw(QPainter *painter)
{
    if (isIdentity()) {
        drawSource(painter);
        return;
    }
    const qreal opacity = std::clamp<qreal>(opacity_, 0, 1);
    if (opacity <= 0 || scale_ == 0)
        return;
    QPoint offset;
    const QPixmap pixmap =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity);
    QTransform transform;
    transform.translate(centre.x() + translation_.x(), centre.y() + translation_.y());
    transform.rotate(turns_ * 360.0);
    transform.scale(scale_, scale_);
    transform.translate(-centre.x(), -centre.y());
    painter->setWorldTransform(transform, true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
