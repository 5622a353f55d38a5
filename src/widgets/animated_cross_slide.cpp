#include "widgets/animated_cross_slide.h"

#include "widgets/style_tokens.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <cmath>

using style::motion::Curve;
using style::motion::transform;

AnimatedCrossSlide::AnimatedCrossSlide(QWidget *firstChild, QWidget *secondChild, CrossSlideState state,
                                       QWidget *parent)
    : QWidget(parent), first_(firstChild), second_(secondChild), state_(state),
      controller_(style::motion::mediumDuration), size_(style::motion::mediumDuration)
{
    first_->setParent(this);
    second_->setParent(this);
    // Created showing the second child: shown at once, without animation.
    controller_.setValue(state == CrossSlideState::showSecond ? 1.0 : 0.0);
    size_.setValue(1.0);
    heightTo_ = heightFrom_ = childHeight(topChild());
    connect(&controller_, &Animation::valueChanged, this, [this] { relayout(); });
    connect(&controller_, &Animation::statusChanged, this, [this] { relayout(); });
    connect(&size_, &Animation::valueChanged, this, [this] { updateGeometry(); });
    // The two run side by side; whichever ends last brings the children to rest.
    connect(&size_, &Animation::finished, this, [this] { relayout(); });
    relayout();
}

QWidget *AnimatedCrossSlide::topChild() const
{
    const Animation::Status status = controller_.status();
    const bool secondOnTop = status == Animation::Status::forward || status == Animation::Status::completed;
    return secondOnTop ? second_ : first_;
}

qreal AnimatedCrossSlide::firstOpacity() const
{
    return 1.0 - transform(Curve::linear, controller_.value());
}

qreal AnimatedCrossSlide::secondOpacity() const
{
    return transform(Curve::easeOut, controller_.value());
}

void AnimatedCrossSlide::setState(CrossSlideState state)
{
    if (state == state_)
        return;
    state_ = state;
    // The height runs from what is shown now to the incoming child.
    heightFrom_ = height();
    if (state == CrossSlideState::showSecond) {
        controller_.forward();
        heightTo_ = childHeight(second_);
    } else {
        controller_.reverse();
        heightTo_ = childHeight(first_);
    }
    size_.forward(0);
    relayout();
}

int AnimatedCrossSlide::childHeight(QWidget *child) const
{
    if (!child)
        return 0;
    const int w = width() > 0 ? width() : child->sizeHint().width();
    return child->hasHeightForWidth() ? child->heightForWidth(w) : child->sizeHint().height();
}

QSize AnimatedCrossSlide::sizeHint() const
{
    const int w =
        std::max(first_ ? first_->sizeHint().width() : 0, second_ ? second_->sizeHint().width() : 0);
    const qreal t = transform(Curve::linear, size_.value());
    const int h = int(std::lround(heightFrom_ + (heightTo_ - heightFrom_) * t));
    return {w, h};
}

QSize AnimatedCrossSlide::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void AnimatedCrossSlide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool AnimatedCrossSlide::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A child changed its size: the resting height follows it.
        if (!size_.isAnimating())
            heightFrom_ = heightTo_ = childHeight(topChild());
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

void AnimatedCrossSlide::relayout()
{
    if (!first_ || !second_)
        return;
    const int w = width();
    QWidget *top = topChild();
    QWidget *bottom = top == first_ ? second_.data() : first_.data();
    // The top child sizes the box; the bottom one is pinned to its left, top and right edges.
    first_->setGeometry(int(std::lround(firstShift() * w)), 0, w, childHeight(first_));
    second_->setGeometry(int(std::lround(secondShift() * w)), 0, w, childHeight(second_));
    if (isAnimating()) {
        setLayers(true);
        firstOpacity_->setOpacity(std::clamp(firstOpacity(), 0.0, 1.0));
        secondOpacity_->setOpacity(std::clamp(secondOpacity(), 0.0, 1.0));
        first_->show();
        second_->show();
    } else {
        // At rest the shown child is fully opaque and the other fully transparent: both draw without
        // an off-screen layer. A child that slides something itself would otherwise nest its layers
        // inside ours, which painting cannot take.
        setLayers(false);
        top->show();
        bottom->hide();
    }
    top->raise();
    top->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    top->setEnabled(true);
    bottom->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Keeps focus (and the keyboard) out of the child underneath.
    bottom->setEnabled(false);
    // Clipped to the box: a plain QWidget already clips its children to its rectangle.
}

void AnimatedCrossSlide::setLayers(bool on)
{
    if (on == (firstOpacity_ != nullptr))
        return;
    if (on) {
        firstOpacity_ = new QGraphicsOpacityEffect(first_);
        secondOpacity_ = new QGraphicsOpacityEffect(second_);
        first_->setGraphicsEffect(firstOpacity_);
        second_->setGraphicsEffect(secondOpacity_);
    } else {
        // Setting no effect deletes the one in place.
        first_->setGraphicsEffect(nullptr);
        second_->setGraphicsEffect(nullptr);
        firstOpacity_ = nullptr;
        secondOpacity_ = nullptr;
    }
}
