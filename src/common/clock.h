#pragma once

// The one source of time and timers for the program. Code that waits, debounces, polls or times out
// asks appClock() instead of using QTimer directly, so that tests can drive time by hand.
//
// Usage:
//     Timer watchdog = appClock().start(15s, [] { forceExit(); });   // one-shot; cancelled when dropped
//     Timer tick = appClock().startRepeating(1s, [this] { onTick(); });
//     appClock().singleShot(300ms, this, [this] { close(); });       // fire and forget, skipped once
//                                                                    // `this` (a QObject) is gone
//     co_await appClock().delay(200ms);                              // inside a QCoro::Task
//
// In a test:
//     FakeClock fake;
//     ClockOverride use(fake);        // appClock() is `fake` until `use` goes out of scope
//     ... start something ...
//     fake.advance(600ms);            // fires every timer that falls due, in order of due time
//
// Timers fire on the thread that owns the clock's event loop (the main thread); start and cancel them
// only from there.

#include <QtCore/QtGlobal>
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class Clock;
class QObject;

namespace detail {
// Lets a timer handle find out whether its clock still exists.
struct ClockLink
{
    Clock *clock;
};
} // namespace detail

// Handle of a started timer. Dropping the handle cancels the timer, so an owner's timers stop with it;
// detach() lets a one-shot timer run on its own instead.
class [[nodiscard]] Timer
{
  public:
    Timer() = default;
    Timer(Timer &&other) noexcept;
    Timer &operator=(Timer &&other) noexcept;
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    ~Timer();

    // True while the timer waits to fire (a repeating timer until it is cancelled).
    bool isActive() const;
    void cancel();
    // Forget the timer without cancelling it.
    void detach();

  private:
    friend class Clock;
    Timer(std::weak_ptr<detail::ClockLink> link, quint64 id);

    std::weak_ptr<detail::ClockLink> link_;
    quint64 id_ = 0;
};

class Clock
{
  public:
    class DelayAwaiter;

    Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;
    virtual ~Clock();

    // Milliseconds on a steady clock; only differences between two readings mean anything.
    virtual std::chrono::milliseconds now() const = 0;

    // A timer that runs fn once, `delay` from now (a negative delay counts as zero).
    Timer start(std::chrono::milliseconds delay, std::function<void()> fn);
    // A timer that runs fn every `interval` until cancelled.
    Timer startRepeating(std::chrono::milliseconds interval, std::function<void()> fn);
    // Runs fn once after `delay`; it cannot be cancelled.
    void singleShot(std::chrono::milliseconds delay, std::function<void()> fn);
    // As above, but fn is skipped when `context` has been destroyed by then.
    void singleShot(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn);
    // `co_await appClock().delay(ms)` resumes the coroutine after `ms`.
    DelayAwaiter delay(std::chrono::milliseconds delay);

  protected:
    // What a concrete clock provides: call fire(id) when the timer `id` falls due, once for a one-shot
    // timer and every `interval` for a repeating one, until disarm(id).
    virtual void arm(quint64 id, std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void disarm(quint64 id) = 0;

    // Runs the timer's callback. A one-shot timer is forgotten before its callback runs, so the callback
    // may start, cancel or drop any timer, its own handle included. Exceptions pass to the caller.
    void fire(quint64 id);
    // Cuts every handle loose and drops the callbacks; each concrete clock calls it first in its
    // destructor, while its own arm/disarm still work.
    void shutdown();

  private:
    friend class Timer;
    struct Entry
    {
        std::function<void()> fn;
        bool repeating = false;
    };

    Timer startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn);
    void cancel(quint64 id);
    bool isActive(quint64 id) const;

    std::shared_ptr<detail::ClockLink> link_;
    std::unordered_map<quint64, Entry> entries_;
    quint64 nextId_ = 1;
};

class Clock::DelayAwaiter
{
  public:
    DelayAwaiter(Clock &clock, std::chrono::milliseconds delay) : clock_(&clock), delay_(delay) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}

  private:
    Clock *clock_;
    std::chrono::milliseconds delay_;
    // Owned by the waiting coroutine's frame: destroying a suspended coroutine cancels its wake-up.
    Timer timer_;
};

// Time from the system's monotonic clock, timers on the Qt event loop of the thread that created it.
class SystemClock final : public Clock
{
  public:
    SystemClock();
    ~SystemClock() override;

    std::chrono::milliseconds now() const override;

  protected:
    void arm(quint64 id, std::chrono::milliseconds interval, bool repeating) override;
    void disarm(quint64 id) override;

  private:
    class Host;
    std::unique_ptr<Host> host_;
};

// Time that moves only when a test says so.
class FakeClock final : public Clock
{
  public:
    explicit FakeClock(std::chrono::milliseconds start = std::chrono::milliseconds{0});
    ~FakeClock() override;

    std::chrono::milliseconds now() const override { return now_; }

    // Moves time forward by `by`, firing every timer that falls due on the way in order of due time
    // (timers due at the same moment in the order they were started), including timers started by
    // those callbacks. now() reads each timer's due time while its callback runs. An exception from a
    // callback stops the advance at that timer and passes to the caller.
    void advance(std::chrono::milliseconds by);
    // Number of timers waiting to fire.
    int pendingCount() const { return int(queue_.size()); }

  protected:
    void arm(quint64 id, std::chrono::milliseconds interval, bool repeating) override;
    void disarm(quint64 id) override;

  private:
    void enqueue(quint64 id, std::chrono::milliseconds due, std::chrono::milliseconds interval,
                 bool repeating);

    struct Pending
    {
        quint64 id;
        std::chrono::milliseconds interval;
        bool repeating;
    };
    // Ordered by due time, then by arming order.
    using Key = std::pair<std::chrono::milliseconds, quint64>;

    std::chrono::milliseconds now_;
    quint64 sequence_ = 0;
    std::map<Key, Pending> queue_;
    std::unordered_map<quint64, Key> keyOf_;
};

// The clock the program uses: a SystemClock unless a ClockOverride is in place.
Clock &appClock();

// Makes appClock() return `clock` for the lifetime of this object; overrides nest.
class ClockOverride
{
  public:
    explicit ClockOverride(Clock &clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride &) = delete;
    ClockOverride &operator=(const ClockOverride &) = delete;

  private:
    Clock *previous_;
};
