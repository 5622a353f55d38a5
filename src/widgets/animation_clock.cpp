#include "widgets/animation_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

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
    animation->lastFrame_ = -1;
    animation->owed_ = std::chrono::milliseconds{0};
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
    // A tick arms the next one when it ends, for the animations still running then.
    if (inTick_)
        return;
    int rate = 0;
    if (!paused_) {
        for (const Animation *animation : running_)
            rate = std::max(rate, animation->framesPerSecond());
    }
    if (rate == 0) {
        timer_.cancel();
        rate_ = 0;
        return;
    }
    if (rate != rate_ || !timer_.isActive()) {
        rate_ = rate;
        schedule();
    }
}

void AnimationClock::schedule()
{
    // At the full rate: every frameInterval from now, as animations have always been timed.
    if (rate_ >= maxFramesPerSecond) {
        timer_ = appClock().startRepeating(frameInterval, [this] { tick(); });
        return;
    }
    // Slower: at the first whole millisecond of the next frame, so each tick falls in a frame of its own
    // (at thirty a second 33 or 34 ms later) and every animation of that rate steps in it.
    const std::chrono::milliseconds now = appClock().now();
    const qint64 frame = now.count() * rate_ / 1000;
    const std::chrono::milliseconds next{((frame + 1) * 1000 + rate_ - 1) / rate_};
    timer_ = appClock().start(next - now, [this] { tick(); });
}

void AnimationClock::tick()
{
    const std::chrono::milliseconds now = appClock().now();
    const std::chrono::milliseconds elapsed = std::max(std::chrono::milliseconds{0}, now - lastTick_);
    lastTick_ = now;
    inTick_ = true;
    // An animation may stop, start or delete others from its signals: step a snapshot and skip the
    // ones that left meanwhile.
    const std::vector<Animation *> snapshot = running_;
    for (Animation *animation : snapshot) {
        if (std::find(running_.begin(), running_.end(), animation) != running_.end())
            animation->step(now, elapsed);
    }
    Q_EMIT ticked();
    inTick_ = false;
    drawRepaints();
    updateTimer();
}

void AnimationClock::repaint(QWidget *widget, const QRect &rect)
{
    if (!inTick_) {
        widget->update(rect);
        return;
    }
    repaints_.emplace_back(widget, rect);
}

void AnimationClock::drawRepaints()
{
    if (repaints_.empty())
        return;
    // update() would post a request and draw on the event loop's next pass, one more wake-up per frame.
    // Here the tick's repaints are drawn at once, in one pass and one flush per window: each asks for its
    // own rectangle and the window's request is handled before the tick returns. (A repaint() of each
    // would paint and flush the window once per asker; a repaint() of a widget holding them all leaves
    // out its opaque descendants, which hide what it draws.)
    std::vector<QPointer<QWidget>> windows;
    for (const auto &[object, rect] : std::exchange(repaints_, {})) {
        auto *widget = static_cast<QWidget *>(object.data());
        if (!widget || !widget->isVisible() || (rect & widget->rect()).isEmpty())
            continue;
        widget->update(rect & widget->rect());
        QWidget *window = widget->window();
        if (std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.emplace_back(window);
    }
    for (const QPointer<QWidget> &window : windows) {
        // Drawing one window could in principle take another with it.
        if (window)
            QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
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

void Animation::setFramesPerSecond(int perSecond)
{
    framesPerSecond_ = std::clamp(perSecond, 1, AnimationClock::maxFramesPerSecond);
    if (animating_)
        AnimationClock::instance().updateTimer();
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

void Animation::step(std::chrono::milliseconds now, std::chrono::milliseconds elapsed)
{
    owed_ += elapsed;
    const qint64 frame = now.count() * framesPerSecond_ / 1000;
    if (frame == lastFrame_)
        return;
    lastFrame_ = frame;
    advance(std::exchange(owed_, std::chrono::milliseconds{0}));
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
