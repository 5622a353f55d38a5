/*
 * Checks the timers, coroutine delays and overrides of the application clock. Most tests use the
 * fixture's fake clock, where time moves only when advance is called and each callback is logged
 * with the time at which it ran. That makes due times exact, including those of timers started
 * while an advance is under way. The last part lets handles outlive their clock and runs the real
 * clock on the Qt event loop.
 */
#include "common/clock.h"
#include "fake_time.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace {

using ClockTest = FakeTimeTest;

TEST_F(ClockTest, FiresDueTimersInOrderIncludingThoseStartedOnTheWay)
{
    // A timer is cancelled when its handle goes away, so the handles are kept here until the test
    // ends.
    std::vector<Timer> timers;
    timers.push_back(clock.start(300ms, [&] { record("c"); }));
    timers.push_back(clock.start(100ms, [&] {
        record("a");
        // Started by a callback during the advance: due at 150 and 100, both inside this advance.
        clock.singleShot(50ms, [&] { record("a+50"); });
        // Due at 100 like "a2", but started later, so it runs after "a2" and before time moves on.
        clock.singleShot(0ms, [&] { record("a+0"); });
    }));
    timers.push_back(clock.start(200ms, [&] { record("b"); }));
    timers.push_back(clock.start(100ms, [&] { record("a2"); })); // same due time: in starting order
    // Due one millisecond past the advance, so it is the single timer still pending at 1000 and
    // runs with the next millisecond.
    timers.push_back(clock.start(1001ms, [&] { record("late"); }));

    clock.advance(1000ms);

    const std::vector<Fired> expected{{100, "a"},    {100, "a2"}, {100, "a+0"},
                                      {150, "a+50"}, {200, "b"},  {300, "c"}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(clock.now(), 1000ms);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(1ms);
    EXPECT_EQ(runs.back(), (Fired{1001, "late"}));
}

TEST_F(ClockTest, HandleControlsItsTimer)
{
    Timer cancelled = clock.start(100ms, [&] { record("cancelled"); });
    Timer replaced = clock.start(100ms, [&] { record("replaced"); });
    Timer kept = clock.start(100ms, [&] { record("kept"); });
    {
        // The handle leaves its scope before the timer is due, which cancels it.
        Timer dropped = clock.start(100ms, [&] { record("dropped"); });
    }
    // Detaching lets the timer run although the temporary handle dies at the end of the statement.
    clock.start(100ms, [&] { record("detached"); }).detach();
    EXPECT_TRUE(cancelled.isActive());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    // Assigning over an active handle cancels the timer it held, so "replaced" never runs.
    replaced = clock.start(200ms, [&] { record("replacement"); });
    // A move hands the timer over without cancelling it, and "kept" still runs at 100.
    Timer moved = std::move(kept);

    clock.advance(1s);

    const std::vector<Fired> expected{{100, "kept"}, {100, "detached"}, {200, "replacement"}};
    EXPECT_EQ(runs, expected);
    EXPECT_FALSE(moved.isActive());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ClockTest, RepeatingTimerRunsUntilItCancelsItself)
{
    // Declared before the timer is started so that the callback can capture the handle and cancel
    // it from inside its own run. The third run at 300 is the last, although the advance goes on
    // to 1000.
    Timer tick;
    int count = 0;
    tick = clock.startRepeating(100ms, [&] {
        record("tick");
        if (++count == 3)
            tick.cancel();
    });
    clock.advance(1s);
    const std::vector<Fired> expected{{100, "tick"}, {200, "tick"}, {300, "tick"}};
    EXPECT_EQ(runs, expected);
    EXPECT_FALSE(tick.isActive());
}

TEST_F(ClockTest, SingleShotWithContextIsSkippedOnceTheContextIsGone)
{
    auto alive = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    clock.singleShot(100ms, alive.get(), [&] { record("alive"); });
    clock.singleShot(100ms, doomed.get(), [&] { record("doomed"); });
    // Only the context object is destroyed, not a handle; the clock has to notice that by itself
    // when the timer comes due.
    doomed.reset();
    clock.advance(100ms);
    EXPECT_EQ(runs, (std::vector<Fired>{{100, "alive"}}));
}

TEST_F(ClockTest, DelayResumesTheCoroutineAfterItsTime)
{
    // Kept in a named variable because the coroutine reaches its captured this through the lambda
    // object after each suspension.
    auto sleeper = [this]() -> QCoro::Task<> {
        record("start");
        co_await appClock().delay(200ms);
        record("woke");
        co_await appClock().delay(0ms);
        record("woke again");
    };
    // Runs at once up to the first delay, so "start" is logged at 0.
    sleeper();
    // One millisecond short of the delay, so the coroutine must still be asleep. The next one
    // wakes it at 200, and the zero delay after that ends within the same advance.
    clock.advance(199ms);
    EXPECT_EQ(runs.size(), 1u);
    clock.advance(1ms);
    const std::vector<Fired> expected{{0, "start"}, {200, "woke"}, {200, "woke again"}};
    EXPECT_EQ(runs, expected);
}

TEST_F(ClockTest, ExceptionFromACallbackStopsTheAdvanceThere)
{
    clock.singleShot(100ms, [] { throw std::runtime_error("boom"); });
    clock.singleShot(200ms, [&] { record("after"); });
    EXPECT_THROW(clock.advance(1s), std::runtime_error);
    // Time stays at the due time of the callback that threw, instead of jumping to the end of the
    // advance. The timer due at 200 is still pending and needs only 100 more.
    EXPECT_EQ(clock.now(), 100ms);
    EXPECT_TRUE(runs.empty());
    clock.advance(100ms);
    EXPECT_EQ(runs, (std::vector<Fired>{{200, "after"}}));
}

TEST(ClockOverrideTest, OverridesNestAndRestore)
{
    Clock &system = appClock();
    EXPECT_NE(dynamic_cast<SystemClock *>(&system), nullptr);
    FakeClock outer, inner;
    {
        ClockOverride useOuter(outer);
        EXPECT_EQ(&appClock(), &outer);
        {
            // The inner override hides the outer one, and leaving each scope brings back the clock
            // that was current before it.
            ClockOverride useInner(inner);
            EXPECT_EQ(&appClock(), &inner);
        }
        EXPECT_EQ(&appClock(), &outer);
    }
    EXPECT_EQ(&appClock(), &system);
}

TEST(ClockLifetimeTest, HandlesOutlivingTheirClockAreInert)
{
    // Declared outside the block, so it outlives the clock. It must then report itself inactive,
    // and cancelling it must do nothing.
    Timer orphan;
    bool ran = false;
    {
        FakeClock clock;
        orphan = clock.start(100ms, [&] { ran = true; });
        EXPECT_TRUE(orphan.isActive());
    }
    EXPECT_FALSE(orphan.isActive());
    orphan.cancel();
    EXPECT_FALSE(ran);
}

// The real clock on the Qt event loop; a few milliseconds of real time, bounded by a deadline.
TEST(SystemClockTest, FiresCancelsAndSurvivesAThrowingCallback)
{
    SystemClock clock;
    const auto before = clock.now();
    bool thrown = false;
    bool cancelledRan = false;
    int ticks = 0;
    std::optional<std::chrono::milliseconds> firedAt;
    clock.singleShot(0ms, [&] {
        // Shows that the callback ran even though its exception does not come out of
        // processEvents.
        thrown = true;
        throw std::runtime_error("kept inside the clock");
    });
    Timer cancelled = clock.start(1ms, [&] { cancelledRan = true; });
    cancelled.cancel();
    Timer tick = clock.startRepeating(1ms, [&] { ++ticks; });
    Timer shot = clock.start(5ms, [&] { firedAt = clock.now(); });

    QElapsedTimer deadline;
    deadline.start();
    // Waits for both the single shot and three ticks. The five second bound turns a timer that
    // fires too late into a failed check below.
    while ((!firedAt || ticks < 3) && deadline.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    ASSERT_TRUE(firedAt.has_value());
    // The shot may come late on a busy machine but not early, so only the lower bound is checked.
    EXPECT_GE(*firedAt - before, 5ms);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(shot.isActive());
    EXPECT_TRUE(tick.isActive());
}

} // namespace
