/*
 * Keeps timer callbacks in a map under numeric ids, while a concrete clock decides when an id
 * falls due. Starting a timer stores the callback, arms the id and returns a handle; when the time
 * comes the concrete clock calls fire(), which looks the id up and runs what it finds. A handle
 * holds a weak link to the clock, so either of the two may be destroyed first. One clock rests on
 * Qt timers, the other on a sorted queue that moves only inside advance(). Both call shutdown() at
 * the start of their destructors, while the members their timers rely on still exist.
 */
#include "common/clock.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimerEvent>
#include <algorithm>
#include <exception>
#include <typeinfo>
#include <utility>

using std::chrono::milliseconds;

// ---- Timer ----

Timer::Timer(std::weak_ptr<detail::ClockLink> link, quint64 id) : link_(std::move(link)), id_(id) {}

// Ids start at 1, so 0 marks a handle without a timer; with its link moved out as well, the old
// handle cancels nothing when it is destroyed.
Timer::Timer(Timer &&other) noexcept : link_(std::move(other.link_)), id_(std::exchange(other.id_, 0)) {}

Timer &Timer::operator=(Timer &&other) noexcept
{
    if (this != &other) {
        // The timer held so far is cancelled before the new one is taken over, so assigning a
        // fresh timer to a member restarts it without the old callback running later.
        cancel();
        link_ = std::move(other.link_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Timer::~Timer()
{
    cancel();
}

bool Timer::isActive() const
{
    // The lock fails for an empty, cancelled or detached handle and once the clock has shut down;
    // all of these read as inactive.
    const auto link = link_.lock();
    return link && link->clock && link->clock->isActive(id_);
}

void Timer::cancel()
{
    // Reset first: cancelling may run destructors that reach this handle again.
    const auto link = std::exchange(link_, {}).lock();
    const auto id = std::exchange(id_, 0);
    if (link && link->clock)
        link->clock->cancel(id);
}

void Timer::detach()
{
    link_.reset();
    id_ = 0;
}

// ---- Clock ----

Clock::Clock() : link_(std::make_shared<detail::ClockLink>(detail::ClockLink{this})) {}

Clock::~Clock()
{
    shutdown();
}

// Runs twice for a concrete clock, first from its own destructor and then from ~Clock(); the
// second pass finds no link and an empty map.
void Clock::shutdown()
{
    // Handles must stop reaching this clock before the callbacks (and whatever they own) go away.
    if (link_) {
        link_->clock = nullptr;
        link_.reset();
    }
    // The map is emptied before the callbacks are destroyed, so a destructor that comes back to
    // this clock meets a valid, empty map.
    auto doomed = std::exchange(entries_, {});
    doomed.clear();
}

Timer Clock::start(milliseconds delay, std::function<void()> fn)
{
    return startTimer(delay, false, std::move(fn));
}

Timer Clock::startRepeating(milliseconds interval, std::function<void()> fn)
{
    return startTimer(interval, true, std::move(fn));
}

void Clock::singleShot(milliseconds delay, std::function<void()> fn)
{
    startTimer(delay, false, std::move(fn)).detach();
}

void Clock::singleShot(milliseconds delay, const QObject *context, std::function<void()> fn)
{
    // QPointer turns null when the object is destroyed. A context that is null from the start also
    // means fn is skipped.
    singleShot(delay, [context = QPointer<const QObject>(context), fn = std::move(fn)] {
        if (context)
            fn();
    });
}

Clock::DelayAwaiter Clock::delay(milliseconds delay)
{
    return DelayAwaiter(*this, delay);
}

Timer Clock::startTimer(milliseconds interval, bool repeating, std::function<void()> fn)
{
    // Ids are counted up and not handed out again, so a stale handle cannot reach a newer timer.
    const quint64 id = nextId_++;
    entries_.emplace(id, Entry{std::move(fn), repeating});
    arm(id, std::max(interval, milliseconds{0}), repeating);
    return Timer(link_, id);
}

void Clock::cancel(quint64 id)
{
    // Extract, then let the callback die after the map is consistent again: its captures may own
    // other timers of this clock.
    auto node = entries_.extract(id);
    // An id that has already fired or been cancelled yields an empty node, and the concrete clock
    // is left alone.
    if (node)
        disarm(id);
}

bool Clock::isActive(quint64 id) const
{
    return entries_.contains(id);
}

void Clock::fire(quint64 id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    if (!it->second.repeating) {
        // Taking the entry out first makes isActive() false during the callback, and a cancel()
        // from inside it finds nothing. The local fn keeps the captures alive until the call
        // returns.
        auto node = entries_.extract(it);
        const auto fn = std::move(node.mapped().fn);
        fn();
    } else {
        // A copy, because the callback may cancel its own timer.
        const auto fn = it->second.fn;
        fn();
    }
}

void Clock::DelayAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    // By the time the coroutine resumes, fire() has removed the entry and holds the lambda itself,
    // so the coroutine may run on and destroy this awaiter with its timer_.
    timer_ = clock_->start(delay_, [waiter] { waiter.resume(); });
}

// ---- SystemClock ----

class SystemClock::Host final : public QObject
{
  public:
    explicit Host(SystemClock &clock) : clock_(clock) {}

    void arm(quint64 id, milliseconds interval, bool repeating)
    {
        const int timerId = startTimer(interval, Qt::PreciseTimer);
        if (timerId == 0) {
            qWarning("SystemClock: the timer could not be started (no event loop on this thread?)");
            return;
        }
        // The two maps mirror each other and must change together: timerEvent() starts from Qt's
        // id, disarm() from the clock's.
        byTimerId_[timerId] = {id, repeating};
        byId_[id] = timerId;
    }

    void disarm(quint64 id)
    {
        const auto it = byId_.find(id);
        if (it == byId_.end())
            return;
        killTimer(it->second);
        byTimerId_.erase(it->second);
        byId_.erase(it);
    }

  protected:
    void timerEvent(QTimerEvent *event) override
    {
        const auto it = byTimerId_.find(event->timerId());
        if (it == byTimerId_.end()) {
            QObject::timerEvent(event);
            return;
        }
        // Copied out, because the erase below destroys the element. QObject timers repeat until
        // killed, so a one-shot timer is killed here, before its callback can start new ones.
        const auto [id, repeating] = it->second;
        if (!repeating) {
            killTimer(it->first);
            byId_.erase(id);
            byTimerId_.erase(it);
        }
        // Qt cannot carry an exception through its event loop; report it and keep the program alive.
        try {
            clock_.fire(id);
        } catch (const std::exception &error) {
            qWarning("Timer callback failed with %s", typeid(error).name());
        } catch (...) {
            qWarning("Timer callback failed with an unknown exception");
        }
    }

  private:
    struct Armed
    {
        quint64 id;
        bool repeating;
    };

    SystemClock &clock_;
    std::unordered_map<int, Armed> byTimerId_;
    std::unordered_map<quint64, int> byId_;
};

SystemClock::SystemClock() : host_(std::make_unique<Host>(*this)) {}

SystemClock::~SystemClock()
{
    shutdown();
}

milliseconds SystemClock::now() const
{
    return milliseconds{QDeadlineTimer::current(Qt::PreciseTimer).deadline()};
}

void SystemClock::arm(quint64 id, milliseconds interval, bool repeating)
{
    host_->arm(id, interval, repeating);
}

void SystemClock::disarm(quint64 id)
{
    host_->disarm(id);
}

// ---- FakeClock ----

FakeClock::FakeClock(milliseconds start) : now_(start) {}

FakeClock::~FakeClock()
{
    shutdown();
}

void FakeClock::advance(milliseconds by)
{
    // A negative step counts as zero, which still fires timers already due. A 200 ms repeating
    // timer started at 0 fires at 200, 400 and 600 during advance(600ms) and is left queued for
    // 800.
    const auto target = now_ + std::max(by, milliseconds{0});
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto node = queue_.extract(queue_.begin());
        const Pending pending = node.mapped();
        keyOf_.erase(pending.id);
        now_ = std::max(now_, node.key().first);
        // Re-arm before the callback runs, so that the callback can cancel its own repeating timer.
        if (pending.repeating)
            enqueue(pending.id, now_ + pending.interval, pending.interval, true);
        fire(pending.id);
    }
    now_ = target;
}

void FakeClock::arm(quint64 id, milliseconds interval, bool repeating)
{
    // A repeating timer of zero would keep advance() from ever finishing.
    if (repeating)
        interval = std::max(interval, milliseconds{1});
    enqueue(id, now_ + interval, interval, repeating);
}

void FakeClock::disarm(quint64 id)
{
    const auto it = keyOf_.find(id);
    if (it == keyOf_.end())
        return;
    queue_.erase(it->second);
    keyOf_.erase(it);
}

void FakeClock::enqueue(quint64 id, milliseconds due, milliseconds interval, bool repeating)
{
    // The sequence number makes keys unique, so timers due at the same moment do not overwrite
    // each other and come out in arming order.
    const Key key{due, sequence_++};
    queue_.emplace(key, Pending{id, interval, repeating});
    keyOf_[id] = key;
}

// ---- the program's clock ----

namespace {
Clock *installedClock = nullptr;
} // namespace

Clock &appClock()
{
    if (installedClock)
        return *installedClock;
    // Built on the first call made without an override, so its timers belong to the thread of that
    // call.
    static SystemClock systemClock;
    return systemClock;
}

ClockOverride::ClockOverride(Clock &clock) : previous_(std::exchange(installedClock, &clock)) {}

ClockOverride::~ClockOverride()
{
    // Overrides must end in the reverse order of their creation, since each puts back the clock it
    // found.
    installedClock = previous_;
}
