#pragma once

#include "common/clock.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <utility>
#include <vector>

class Animation;
class QWidget;

// The one clock behind every animation of the views. It ticks while at least one animation runs and
// not at all otherwise, so an idle or hidden window costs no timer wake-ups; while drawing is paused it
// does not tick either. It ticks as often as the fastest running animation asks: every frameInterval
// for the full rate, else on the boundaries of that rate's frames, so slow motions alone wake the
// program less often; an animation slower than the clock steps when a frame of its own rate begins, so
// all animations of one rate step in the same ticks. Time and timers come from appClock(),
// so tests move animations forward with a FakeClock.
class AnimationClock : public QObject
{
    Q_OBJECT

  public:
    static constexpr int maxFramesPerSecond = 60;
    // The rate of the slow motions that go on as long as a page is shown (a breathing glow, a scrolling
    // line): the rate of film. Drawn at one rate they step in the same ticks, so a window showing several
    // of them is drawn and flushed once a tick, for all of them.
    static constexpr int ambientFramesPerSecond = 24;
    // A step that never spans more than one frame at the highest rate (for tests that walk time).
    static constexpr std::chrono::milliseconds frameInterval{16};

    static AnimationClock &instance();

    bool isTicking() const { return timer_.isActive(); }
    int runningCount() const { return int(running_.size()); }
    // Ticks a second while it runs: the highest rate a running animation asks for; 0 while it stands.
    int ticksPerSecond() const { return rate_; }

    // Paused: no ticks; running animations keep their progress and continue from it on resume.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    // Asks for `rect` of `widget` to be drawn again. Asked from a step of an animation, every such
    // repaint of the tick is drawn and shown at its end in one pass per window, without a trip through
    // the event loop; otherwise it is an ordinary update().
    void repaint(QWidget *widget, const QRect &rect);

  Q_SIGNALS:
    // After every animation has been advanced in one tick.
    void ticked();

  private:
    friend class Animation;
    AnimationClock() = default;

    void add(Animation *animation);
    void remove(Animation *animation);
    void updateTimer();
    void schedule();
    void tick();
    void drawRepaints();

    std::vector<Animation *> running_;
    Timer timer_;
    bool paused_ = false;
    bool inTick_ = false;
    int rate_ = 0;
    std::chrono::milliseconds lastTick_{0};
    // Repaints asked for during the current tick (the widgets, as objects, so a deleted one drops out).
    std::vector<std::pair<QPointer<QObject>, QRect>> repaints_;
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
    // Steps at most this many times a second, on the clock's frames (every tick by default): a slow
    // motion that would look the same drawn more often asks for fewer.
    void setFramesPerSecond(int perSecond);
    int framesPerSecond() const { return framesPerSecond_; }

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
    // One tick of the clock at `now`, `elapsed` after the last: advances when it enters a new frame of
    // this animation's rate, by all the time since it last advanced.
    void step(std::chrono::milliseconds now, std::chrono::milliseconds elapsed);
    void advance(std::chrono::milliseconds by);
    void setStatus(Status status);

    std::chrono::milliseconds duration_;
    std::chrono::milliseconds reverseDuration_{-1};
    qreal value_ = 0;
    qreal target_ = 0;
    bool animating_ = false;
    Status status_ = Status::dismissed;
    int framesPerSecond_ = AnimationClock::maxFramesPerSecond;
    qint64 lastFrame_ = -1;
    std::chrono::milliseconds owed_{0};
};
