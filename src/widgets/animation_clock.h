#pragma once

#include "common/clock.h"

#include <QObject>
#include <chrono>
#include <vector>

class Animation;

// The one clock behind every animation of the views. It ticks about sixty times a second while at
// least one animation runs and not at all otherwise, so an idle or hidden window costs no timer
// wake-ups; while drawing is paused it does not tick either. Time and timers come from appClock(), so
// tests move animations forward with a FakeClock.
class AnimationClock : public QObject
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds frameInterval{16};

    static AnimationClock &instance();

    bool isTicking() const { return timer_.isActive(); }
    int runningCount() const { return int(running_.size()); }

    // The number of the frame the current tick falls in, at `perSecond` frames a second. Views that
    // draw slower than the clock ticks repaint when it changes: all of them then repaint in the same
    // ticks, so their repaints are drawn and shown together rather than in alternate passes.
    qint64 frameSlot(int perSecond) const { return lastTick_.count() * perSecond / 1000; }

    // Paused: no ticks; running animations keep their progress and continue from it on resume.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

  Q_SIGNALS:
    // After every animation has been advanced in one tick.
    void ticked();

  private:
    friend class Animation;
    AnimationClock() = default;

    void add(Animation *animation);
    void remove(Animation *animation);
    void updateTimer();
    void tick();

    std::vector<Animation *> running_;
    Timer timer_;
    bool paused_ = false;
    std::chrono::milliseconds lastTick_{0};
};

// A value moving between 0 and 1 at a constant rate: the whole way takes `duration`, part of the way
// the same share of it, so reversing half-way back takes half the time. Views map the value through
// a curve themselves.
class Animation : public QObject
{
    Q_OBJECT

  public:
    enum class Status { dismissed, forward, reverse, completed };
    Q_ENUM(Status)

    explicit Animation(std::chrono::milliseconds duration, QObject *parent = nullptr);
    ~Animation() override;

    void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    // Used when running towards 0; the forward duration when not set.
    void setReverseDuration(std::chrono::milliseconds duration) { reverseDuration_ = duration; }
    std::chrono::milliseconds duration() const { return duration_; }

    qreal value() const { return value_; }
    Status status() const { return status_; }
    bool isAnimating() const { return animating_; }
    // The way it runs or last ran: forward (towards 1) or reverse (towards 0).
    bool isForward() const { return status_ == Status::forward || status_ == Status::completed; }

    // Jumps to `value` (0..1) and stops.
    void setValue(qreal value);
    // Runs from the current value towards 1, respectively 0.
    void forward();
    void reverse();
    // forward() or reverse() from `from`.
    void forward(qreal from);
    void reverse(qreal from);
    void stop();

  Q_SIGNALS:
    void valueChanged(qreal value);
    void statusChanged(Animation::Status status);
    // Reached its end (1 when running forward, 0 in reverse).
    void finished();

  private:
    friend class AnimationClock;
    void runTo(qreal target);
    void advance(std::chrono::milliseconds by);
    void setStatus(Status status);

    std::chrono::milliseconds duration_;
    std::chrono::milliseconds reverseDuration_{-1};
    qreal value_ = 0;
    qreal target_ = 0;
    bool animating_ = false;
    Status status_ = Status::dismissed;
};
