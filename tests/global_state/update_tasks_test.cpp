/*
 * Drives GlobalState's periodic work with a fake clock, so timers fire inside advance and the
 * pending ones can be counted. The first task of a list is the tick, run every second; the rest
 * are updates, run in order every two seconds. Low-power mode puts both on five seconds. The tests
 * cover starting, stopping, pausing and resuming, and a run that fails, outlasts its period or is
 * overtaken by a stop.
 */
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "providers/common_action.h"
#include "providers/runtime_state.h"
#include "state.h"

#include <QList>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The proxy's periodic work on a clock the test moves by hand.
class UpdateTasksTest : public ::testing::Test
{
  protected:
    UpdateTasksTest() : m_useClock(m_clock)
    {
        commonPrint().setOutput([](const QString &) {});
    }
    ~UpdateTasksTest() override
    {
        // Timers still pending hold tasks that refer to the counters, so they are cancelled before
        // any member is destroyed.
        m_state.stopUpdateTasks();
        commonPrint().setOutput({});
    }

    // The counter is captured by reference and must outlive the timers. Nothing is awaited inside,
    // so a run has finished by the time advance returns.
    GlobalState::UpdateTask counting(int &counter)
    {
        return [&counter]() -> QCoro::Task<> {
            ++counter;
            co_return;
        };
    }
    QList<GlobalState::UpdateTask> proxyTasks() { return {counting(m_ticks), counting(m_updates)}; }

    void start(QList<GlobalState::UpdateTask> tasks)
    {
        QCoro::waitFor(m_state.startUpdateTasks(std::move(tasks)));
    }

    FakeClock m_clock{1'000'000ms};
    ClockOverride m_useClock;
    GlobalState m_state;
    int m_ticks = 0;
    int m_updates = 0;
};

TEST_F(UpdateTasksTest, TicksEverySecondAndUpdatesEveryTwo)
{
    start(proxyTasks());
    // Both run once at once, then on their timers.
    EXPECT_EQ(m_ticks, 1);
    EXPECT_EQ(m_updates, 1);
    EXPECT_EQ(m_clock.pendingCount(), 2);

    // After one second only the tick is due; after two, both are. Counting the first run, that
    // gives 1 + 2 = 3 ticks and 1 + 1 = 2 updates.
    m_clock.advance(1s);
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 1);
    m_clock.advance(1s);
    EXPECT_EQ(m_ticks, 3);
    EXPECT_EQ(m_updates, 2);

    m_state.stopUpdateTasks();
    EXPECT_EQ(m_clock.pendingCount(), 0);
    EXPECT_TRUE(m_state.tickTasks.isEmpty());
    EXPECT_TRUE(m_state.updateTasks.isEmpty());
    m_clock.advance(10s);
    EXPECT_EQ(m_ticks, 3);
}

TEST_F(UpdateTasksTest, OneTaskOnlyTicksAndAnEmptyListStartsNothing)
{
    start({counting(m_ticks)});
    EXPECT_EQ(m_state.tickTasks.size(), 1);
    EXPECT_TRUE(m_state.updateTasks.isEmpty());
    EXPECT_EQ(m_clock.pendingCount(), 1);
    m_state.stopUpdateTasks();

    // An empty list still ends the starting phase, so isStartingTasks is false again and a later
    // start is not blocked.
    start({});
    EXPECT_TRUE(m_state.tickTasks.isEmpty());
    EXPECT_TRUE(m_state.updateTasks.isEmpty());
    EXPECT_EQ(m_clock.pendingCount(), 0);
    EXPECT_FALSE(m_state.isStartingTasks);
}

TEST_F(UpdateTasksTest, SecondStartKeepsTheFirstTimeAndTheRunningTimers)
{
    QCoro::waitFor(m_state.handleStart(proxyTasks()));
    ASSERT_TRUE(m_state.startTime.has_value());
    const QDateTime first = *m_state.startTime;
    EXPECT_TRUE(m_state.isStart());

    // One and a half seconds hold one tick and no update, hence 2 ticks and 1 update below. The
    // run time is in milliseconds and still counts from the first start.
    m_clock.advance(1500ms);
    QCoro::waitFor(m_state.handleStart(proxyTasks()));
    EXPECT_EQ(*m_state.startTime, first);
    EXPECT_EQ(m_clock.pendingCount(), 2);
    EXPECT_EQ(m_state.runTime(), 1500);
    // The running timers were left alone: no extra run.
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 1);

    QCoro::waitFor(m_state.handleStop());
    EXPECT_FALSE(m_state.isStart());
    EXPECT_EQ(m_state.runTime(), std::nullopt);
    EXPECT_EQ(m_clock.pendingCount(), 0);
}

TEST_F(UpdateTasksTest, LowPowerRunsEverythingAtOnceThenEveryFiveSeconds)
{
    start(proxyTasks());
    // A change of mode during a run executes both lists at once and starts the period afresh, so
    // each counter goes from 1 to 2.
    m_state.setLowPowerUpdateMode(true);
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 2);
    m_clock.advance(4999ms);
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 2);
    // This millisecond completes the 5000, and both lists come due together.
    m_clock.advance(1ms);
    EXPECT_EQ(m_ticks, 3);
    EXPECT_EQ(m_updates, 3);

    m_state.setLowPowerUpdateMode(true); // unchanged: nothing happens
    EXPECT_EQ(m_ticks, 3);

    // Leaving the mode also runs both at once, 3 + 1 = 4. Two seconds on the normal timers then
    // add two ticks and one update: 6 and 5.
    m_state.setLowPowerUpdateMode(false);
    EXPECT_EQ(m_ticks, 4);
    EXPECT_EQ(m_updates, 4);
    m_clock.advance(2s);
    EXPECT_EQ(m_ticks, 6);
    EXPECT_EQ(m_updates, 5);
}

TEST_F(UpdateTasksTest, LowPowerWhileStoppedOnlyStoresTheFlag)
{
    m_state.setLowPowerUpdateMode(true);
    EXPECT_TRUE(m_state.lowPowerUpdateMode);
    EXPECT_EQ(m_clock.pendingCount(), 0);
    EXPECT_EQ(m_ticks, 0);

    // The stored flag takes effect at this start: one run at once, then nothing until the fifth
    // second.
    start(proxyTasks());
    m_clock.advance(4s);
    EXPECT_EQ(m_ticks, 1);
    m_clock.advance(1s);
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 2);
}

TEST_F(UpdateTasksTest, AFailingUpdateEndsTheRunClearsTheFlagAndTheNextPeriodRunsAgain)
{
    int attempts = 0;
    int after = 0;
    GlobalState::UpdateTask failing = [&attempts]() -> QCoro::Task<> {
        ++attempts;
        throw std::runtime_error("core busy");
        co_return;
    };
    // Updates run in list order and the exception ends that pass, so the task after the failing
    // one is not reached. The start itself still completes normally.
    start({counting(m_ticks), failing, counting(after)});
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(m_state.isExecutingUpdate);
    EXPECT_FALSE(m_state.isStartingTasks);
    // A failed first run does not keep the updates from being scheduled.
    EXPECT_EQ(m_clock.pendingCount(), 2);

    m_clock.advance(2s);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(m_state.isExecutingUpdate);

    // Called directly, executorUpdateTask passes the exception on, whereas the start and the timer
    // above kept it to themselves. The flag is cleared in both cases, or later periods would be
    // held off.
    std::exception_ptr error;
    auto direct = [&]() -> QCoro::Task<> {
        try {
            auto run = m_state.executorUpdateTask();
            co_await std::move(run);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(direct());
    EXPECT_TRUE(error);
    EXPECT_FALSE(m_state.isExecutingUpdate);
}

TEST_F(UpdateTasksTest, AnUpdateThatOutlastsItsPeriodIsNotOverlapped)
{
    Completer<> coreAnswer;
    int calls = 0;
    bool slow = false;
    GlobalState::UpdateTask update = [&]() -> QCoro::Task<> {
        ++calls;
        if (slow) {
            auto wait = coreAnswer;
            co_await wait;
        }
    };
    start({counting(m_ticks), update});
    // The first run must finish for start to return, so the waiting is switched on only now. The
    // run at two seconds then stays open.
    slow = true;
    m_clock.advance(2s);
    EXPECT_TRUE(m_state.isExecutingUpdate);
    // The periods ending at four and six seconds pass while that run waits and add no call: the
    // count stays at the first run plus one.
    m_clock.advance(4s);
    EXPECT_EQ(calls, 2);

    coreAnswer.complete();
    EXPECT_FALSE(m_state.isExecutingUpdate);
    slow = false;
    m_clock.advance(2s);
    EXPECT_EQ(calls, 3);
}

TEST_F(UpdateTasksTest, AStopWhileTheFirstRunWaitsKeepsTheTimersOff)
{
    Completer<> firstTick;
    GlobalState::UpdateTask tick = [&]() -> QCoro::Task<> {
        auto wait = firstTick;
        co_await wait;
    };
    // The tick waits on firstTick, so the start is held there, before any update has run or any
    // timer is set.
    auto starting = m_state.startUpdateTasks(QList<GlobalState::UpdateTask>{tick, counting(m_updates)});
    EXPECT_TRUE(m_state.isStartingTasks);
    // A second start meanwhile is dropped, not queued.
    auto dropped = m_state.startUpdateTasks(QList<GlobalState::UpdateTask>{});
    EXPECT_EQ(m_state.tickTasks.size(), 1);

    m_state.stopUpdateTasks();
    // The held start resumes here, after the stop. It must neither run the updates nor set timers,
    // or work would go on after the stop.
    firstTick.complete();
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(std::move(dropped));
    EXPECT_EQ(m_clock.pendingCount(), 0);
    EXPECT_EQ(m_updates, 0);
    EXPECT_FALSE(m_state.isStartingTasks);
}

TEST_F(UpdateTasksTest, ResumeRestartsStoppedTimersWithTheKeptLists)
{
    start(proxyTasks());
    // Unlike stopUpdateTasks, this cancels the timers but keeps both task lists, which is what
    // lets the resume below work without being given them again.
    m_state.cancelUpdateTimersOnly();
    EXPECT_EQ(m_clock.pendingCount(), 0);
    EXPECT_EQ(m_state.tickTasks.size(), 1);

    QCoro::waitFor(m_state.resumeUpdateTasks());
    EXPECT_EQ(m_clock.pendingCount(), 2);
    EXPECT_EQ(m_ticks, 2);
    EXPECT_EQ(m_updates, 2);
    // Resuming again with the timers running changes nothing.
    QCoro::waitFor(m_state.resumeUpdateTasks());
    EXPECT_EQ(m_ticks, 2);
}

TEST_F(UpdateTasksTest, RunTimeSliceFollowsTheStartTime)
{
    store::Store store;
    m_state.setContainer(&store);
    // Within this test m_state takes the place of the global state, so the action made by the
    // store reads the start time set here.
    GlobalStateOverride use(m_state);
    CommonAction &action = store.notifier(commonActionProvider);

    QCoro::waitFor(m_state.handleStart({[&action]() -> QCoro::Task<> {
        action.updateRunTime();
        co_return;
    }}));
    EXPECT_EQ(store.read(runTimeProvider), 0);
    EXPECT_TRUE(store.read(isStartProvider));
    m_clock.advance(3s);
    EXPECT_EQ(store.read(runTimeProvider), 3000);

    // The timer's task refers to action, which belongs to the local store, so the timers must be
    // stopped before this test returns. One more updateRunTime then carries the empty run time
    // into the slice.
    QCoro::waitFor(m_state.handleStop());
    action.updateRunTime();
    EXPECT_EQ(store.read(runTimeProvider), std::nullopt);
}

} // namespace
