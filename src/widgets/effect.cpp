/*
 * Shrinks a child to 0.95 once a left press has been held long enough, runs a callback at that
 * moment and brings the child back to full size on release. The event filter starts and cancels
 * the timer, the timer and the release set a target scale, and the animation feeds the steps in
 * between to the child's transform effect.
 */
#include "widgets/effect.h"

#include "widgets/style_tokens.h"
#include "widgets/transform_effect.h"

#include <QEvent>
#include <QMouseEvent>

using style::motion::Curve;
using style::motion::transform;

EffectGestureDetector::EffectGestureDetector(QWidget *child, std::function<void()> onLongPress,
                                             QWidget *parent)
    : QWidget(parent), child_(child), onLongPress_(std::move(onLongPress)),
      animation_(style::motion::shortDuration)
{
    child_->setParent(this);
    effect_ = new TransformEffect(child_);
    child_->setGraphicsEffect(effect_);
    child_->installEventFilter(this);
    // Presses on the child's own children reach it through the child.
    for (QWidget *inner : child_->findChildren<QWidget *>())
        inner->installEventFilter(this);
    // Starts at the end of a run, where currentScale() equals the target.
    animation_.setValue(1.0);
    connect(&animation_, &Animation::valueChanged, this, [this] {
        if (effect_)
            effect_->setScale(currentScale());
    });
    child_->show();
}

qreal EffectGestureDetector::currentScale() const
{
    // Eased progress of 0.5 on the way from 1.0 to 0.95 gives 0.975.
    return from_ + (target_ - from_) * transform(Curve::easeOut, animation_.value());
}

QSize EffectGestureDetector::sizeHint() const
{
    return child_ ? child_->sizeHint() : QSize();
}

void EffectGestureDetector::setTarget(qreal scale)
{
    if (scale == target_)
        return;
    // Must be read before the target changes, since currentScale() uses both ends; a release
    // halfway through the shrink then carries on from the scale on screen without a jump.
    from_ = currentScale();
    target_ = scale;
    animation_.forward(0);
}

void EffectGestureDetector::onPress()
{
    longPress_ = appClock().start(longPressTimeout, [this] {
        setTarget(0.95);
        if (onLongPress_)
            onLongPress_();
    });
}

void EffectGestureDetector::onRelease()
{
    // A release before the timeout cancels the timer, so neither the shrink nor the callback
    // happens; with the target still at 1.0 the next call does nothing.
    longPress_.cancel();
    setTarget(1.0);
}

bool EffectGestureDetector::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            onPress();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            onRelease();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        // The pointer left before the press counted: no long press.
        if (longPress_.isActive())
            longPress_.cancel();
        break;
    default:
        break;
    }
    // Never consumed: taps reach the child.
    return false;
}

void EffectGestureDetector::resizeEvent(QResizeEvent *event)
{
    // No layout manages the child, so it is stretched over the whole widget here.
    if (child_)
        child_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

qreal proxyDecoratorScale(qreal animationValue)
{
    // Grows from 1.0 at value 0 to 1.02 at value 1.
    return 1.0 + 0.02 * transform(Curve::easeInOut, animationValue);
}
