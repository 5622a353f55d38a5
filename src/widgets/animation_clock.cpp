#include "widgets/animation_clock.h"

#include <algorithm>

AnimationClock &AnimationClock::instance()
{
    // Lives until exit: animations may stop from destructors that run late.
    static AnimationClock *clock = new AnimationClock;
    return *clock;
}

void AnimationClock::setPaused(bool paused)
{
    if (paused_ == paused)
        return;
    paused_ = paused;
    // Time spent paused is not animation time.
    lastTick_ = appClock().now();
    updateTimer();
}

void AnimationClock::add(Animation *animation)
{
    if (std::find(running_.begin(), running_.end(), animation) != running_.end())
        return;
    if (running_.empty())
        lastTick_ = appClock().now();
    running_.push_back(animation);
    updateTimer();
}

void AnimationClock::remove(Animation *animation)
{
    running_.erase(std::remove(running_.begin(), running_.end(), animation), running_.end());
    updateTimer();
}

void AnimationClock::updateTimer()
{
    const bool wanted = !paused_ && !running_.empty();
    if (wanted && !timer_.isActive())
        timer_ = appClock().startRepeating(frameInterval, [this] { tick(); });
    else if (!wanted && timer_.isActive())
        timer_.cancel();
}

void AnimationClock::tick()
{
    const std::chrono::milliseconds now = appClock().now();
    const std::chrono::milliseconds elapsed = std::max(std::chrono::milliseconds{0}, now - lastTick_);
    lastTick_ = now;
    // An animation may stop, start or delete others from its signals: advance a snapshot and skip
    // the ones that left meanwhile.
    const std::vector<Animation *> snapshot = running_;
    for (Animation *animation : snapshot) {
        if (std::find(running_.begin(), running_.end(), animation) != running_.end())
            animation->advance(elapsed);
    }
    Q_EMIT ticked();
}

Animation::Animation(std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent), duration_(duration)
{
}

Animation::~Animation()
{
    AnimationClock::instance().remove(this);
}

void Animation::setValue(qreal value)
{
    value = std::clamp<qreal>(value, 0, 1);
    const bool wasAnimating = animating_;
    animating_ = false;
    if (wasAnimating)
        AnimationClock::instance().remove(this);
    const bool changed = value != value_;
    value_ = value;
    target_ = value;
    if (changed)
        Q_EMIT valueChanged(value_);
    if (value_ == 0)
        setStatus(Status::dismissed);
    else if (value_ == 1)
        setStatus(Status::completed);
}

void Animation::forward()
{
    runTo(1);
}

void Animation::reverse()
{
    runTo(0);
}

void Animation::forward(qreal from)
{
    setValue(from);
    runTo(1);
}

void Animation::reverse(qreal from)
{
    setValue(from);
    runTo(0);
}

void Animation::stop()
{
    if (!animating_)
        return;
    animating_ = false;
    AnimationClock::instance().remove(this);
}

void Animation::runTo(qreal target)
{
    target_ = target;
    setStatus(target > value_ || (target == value_ && target == 1) ? Status::forward : Status::reverse);
    const std::chrono::milliseconds duration =
        target == 0 && reverseDuration_.count() >= 0 ? reverseDuration_ : duration_;
    if (value_ == target || duration.count() <= 0) {
        animating_ = false;
        AnimationClock::instance().remove(this);
        const bool changed = value_ != target;
        value_ = target;
        if (changed)
            Q_EMIT valueChanged(value_);
        setStatus(target == 1 ? Status::completed : Status::dismissed);
        Q_EMIT finished();
        return;
    }
    animating_ = true;
    AnimationClock::instance().add(this);
}

void Animation::advance(std::chrono::milliseconds by)
{
    if (!animating_)
        return;
    const std::chrono::milliseconds duration =
        target_ == 0 && reverseDuration_.count() >= 0 ? reverseDuration_ : duration_;
    const qreal step = duration.count() > 0 ? qreal(by.count()) / qreal(duration.count()) : 1.0;
    const qreal next = target_ > value_ ? std::min(target_, value_ + step) : std::max(target_, value_ - step);
    value_ = next;
    const bool done = value_ == target_;
    if (done) {
        animating_ = false;
        AnimationClock::instance().remove(this);
    }
    Q_EMIT valueChanged(value_);
    if (done) {
        setStatus(target_ == 1 ? Status::completed : Status::dismissed);
        Q_EMIT finished();
    }
}

void Animation::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged(status_);
}
