/*
 * Checks the helpers for asynchronous tasks: a time limit, a completer that settles once, and a
 * retry loop. Each scenario starts a task on the fake clock and passes it to a capturing
 * coroutine, which writes value or error, and the time, into an outcome that the test inspects
 * after advancing. Completers that are not completed stand for tasks that never end. Since nothing
 * depends on real time, the tests can check the exact millisecond at which a task settles.
 */
#include "common/future_ext.h"
#include "fake_time.h"

#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace {

// What a task ended with, and when.
template <typename T> struct Outcome
{
    bool done = false;
    // Stays at -1 until the task ends, so it cannot be mistaken for a task that ended at 0.
    long long at = -1;
    std::optional<T> value;
    std::string error;
};

// Takes the task by value, which keeps it alive in the coroutine while it waits. The outcome is
// only pointed to and must outlive the wait. It starts at once, so a task that is already finished
// fills the outcome before the call returns.
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T> *outcome)
{
    try {
        outcome->value = co_await task;
    } catch (const std::exception &error) {
        outcome->error = error.what();
    }
    // Reached after a value as well as after a caught error, so a test tells the two apart by
    // value and error, not by done.
    outcome->done = true;
    outcome->at = appClock().now().count();
}

// A task that ends after `after` with `value`, or with an error when `value` is negative.
QCoro::Task<int> finishLater(std::chrono::milliseconds after, int value)
{
    // The wait comes first in both cases, so a failing task also fails at its given time and not
    // at the start.
    co_await appClock().delay(after);
    if (value < 0)
        throw std::runtime_error("request failed");
    co_return value;
}

struct TimeoutCase
{
    const char *name;
    std::optional<long long> finishesAt; // absent: never
    int value;                           // negative: the task fails
    std::optional<long long> limit;      // absent: the default
    bool withOnTimeout;
    long long settlesAt;
    std::optional<int> expectedValue;
    std::string expectedError;
};

void PrintTo(const TimeoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class WithTimeoutScenario : public FakeTimeTest, public ::testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(WithTimeoutScenario, SettlesByTheLimitAndAlwaysRunsTheLateCallback)
{
    const auto &param = GetParam();
    // Completed by the test only after the limit has passed, in the cases without a finishing
    // time.
    Completer<int> never;
    auto task = param.finishesAt ? finishLater(std::chrono::milliseconds{*param.finishesAt}, param.value)
                                 : never.future();
    TimeoutOptions<int> options;
    if (param.limit)
        options.limit = std::chrono::milliseconds{*param.limit};
    if (param.withOnTimeout)
        options.onTimeout = [] { return -1; };
    int lateRuns = 0;
    options.onLate = [&] {
        ++lateRuns;
        record("late");
    };
    // Read before the options are moved into the call. Without a limit in the row this is the
    // default, 180000 ms, which the late callback is measured against.
    const long long limit = options.limit.count();

    Outcome<int> outcome;
    capture(withTimeout(std::move(task), std::move(options)), &outcome);

    // One millisecond early nothing may have settled, which together with the next check fixes the
    // time exactly.
    advanceTo(param.settlesAt - 1);
    EXPECT_FALSE(outcome.done);
    advanceTo(param.settlesAt);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.value, param.expectedValue);
    EXPECT_EQ(outcome.error, param.expectedError);

    // A late completion changes nothing; the clean-up runs once, at the limit plus 300 ms.
    if (!param.finishesAt)
        never.complete(7);
    advanceTo(limit + 299);
    EXPECT_EQ(lateRuns, 0);
    // Far enough to pass the task that finishes at 3000 under a limit of 2000, so its late 42 gets
    // the chance to disturb the outcome, and a second late run would be logged.
    advanceTo(limit + 10'000);
    // The time depends on the limit alone: a task that settled at 1000 under a limit of 2000 still
    // gets its late callback at 2300.
    EXPECT_EQ(runs, (std::vector<Fired>{{limit + 300, "late"}}));
    EXPECT_EQ(outcome.value, param.expectedValue);
}

// With a timeout callback the limit yields its -1, and without one it yields an error. An error
// raised by the task before the limit is passed on as it is, without asking the callback.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithTimeoutScenario,
    ::testing::Values(TimeoutCase{"ValueBeforeTheLimit", 1000, 42, 2000, true, 1000, 42, ""},
                      TimeoutCase{"NeverCompletes", std::nullopt, 0, 2000, true, 2000, -1, ""},
                      TimeoutCase{"CompletesAfterTheLimit", 3000, 42, 2000, true, 2000, -1, ""},
                      TimeoutCase{"ErrorBeforeTheLimit", 500, -1, 2000, true, 500, std::nullopt,
                                  "request failed"},
                      TimeoutCase{"NoTimeoutResultFailsAtTheLimit", std::nullopt, 0, 2000, false, 2000,
                                  std::nullopt, "time limit exceeded"},
                      TimeoutCase{"DefaultLimit", std::nullopt, 0, std::nullopt, true, 180'000, -1, ""}),
    [](const auto &info) { return info.param.name; });

using WithTimeoutTest = FakeTimeTest;

TEST_F(WithTimeoutTest, VoidTaskAndAFailingTimeoutCallback)
{
    Completer<> never;
    bool voidDone = false;
    // Named: a coroutine lambda's captures live in the lambda object, which must outlive the coroutine.
    const auto waitVoid = [&]() -> QCoro::Task<> {
        // The callback returns nothing, and returning normally is enough to end the wait without
        // an error.
        co_await withTimeout(never.future(), {.limit = 100ms, .onTimeout = [] {}});
        voidDone = true;
    };
    waitVoid();

    Completer<int> alsoNever;
    Outcome<int> failing;
    // An exception from the timeout callback takes the place of the result and becomes the error
    // of the whole task.
    capture(
        withTimeout(alsoNever.future(),
                    {.limit = 100ms, .onTimeout = []() -> int { throw std::runtime_error("no fallback"); }}),
        &failing);

    advanceTo(100);
    EXPECT_TRUE(voidDone);
    EXPECT_EQ(failing.error, "no fallback");
    // Completing late lets the abandoned tasks end instead of waiting forever.
    never.complete();
    alsoNever.complete(1);
    // The late value 1 must not replace the outcome that was settled at the limit.
    EXPECT_EQ(failing.error, "no fallback");
}

TEST(CompleterTest, SafeCompleterLeavesACompletedCompleterAlone)
{
    Completer<int> completer;
    std::vector<int> seen;
    const auto wait = [&]() -> QCoro::Task<> { seen.push_back(co_await completer); };
    // Two coroutines wait on one completer, and a single completion has to resume both.
    wait();
    wait();
    EXPECT_TRUE(seen.empty());

    EXPECT_TRUE(safeCompleter(completer, 1));
    // Both waiters have already run when the call returns, without any advance or event loop in
    // between.
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    EXPECT_FALSE(safeCompleter(completer, 2));
    // Completing directly for a second time is an error, while safeCompleter above merely returned
    // false.
    EXPECT_THROW(completer.complete(3), std::logic_error);
    wait(); // a late waiter gets the first value at once
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1}));

    Completer<> signal;
    EXPECT_TRUE(safeCompleter(signal));
    EXPECT_FALSE(safeCompleter(signal));

    Completer<int> failed;
    // An error settles a completer just as a value does, so the later 4 is refused and the waiter
    // gets "gone".
    failed.completeError(std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_FALSE(safeCompleter(failed, 4));
    Outcome<int> outcome;
    capture(failed.future(), &outcome);
    EXPECT_EQ(outcome.error, "gone");
}

struct RetryCase
{
    const char *name;
    std::vector<int> results; // per attempt; negative: the task fails; 99: the condition fails
    // The expected start time of each attempt; its last entry is also when the whole retry has to
    // settle.
    std::vector<long long> attemptsAt;
    std::optional<int> expectedValue;
    std::string expectedError;
};

void PrintTo(const RetryCase &c, std::ostream *out)
{
    *out << c.name;
}

class RetryScenario : public FakeTimeTest, public ::testing::WithParamInterface<RetryCase>
{
};

// The condition is "the list is empty" (0 stands for an empty list).
TEST_P(RetryScenario, RetriesWhileTheConditionHolds)
{
    const auto &param = GetParam();
    std::vector<long long> attemptsAt;
    const auto task = [&]() -> QCoro::Task<int> {
        attemptsAt.push_back(appClock().now().count());
        // The number of attempts so far picks the result. An attempt beyond the list would throw
        // out_of_range and show up as an unexpected error.
        const int result = param.results.at(attemptsAt.size() - 1);
        if (result < 0)
            throw std::runtime_error("core unreachable");
        co_return result;
    };
    const auto isEmpty = [](const int &result) {
        if (result == 99)
            throw std::runtime_error("bad result");
        return result == 0;
    };

    Outcome<int> outcome;
    capture(retry(task, isEmpty), &outcome);
    // Much longer than the attempts need, so a surplus one would be recorded too.
    advanceTo(10'000);

    EXPECT_EQ(attemptsAt, param.attemptsAt);
    EXPECT_TRUE(outcome.done);
    // The outcome settles at the moment of the last attempt, so there is no further pause after
    // it, even when the retry gives up.
    EXPECT_EQ(outcome.at, param.attemptsAt.back());
    EXPECT_EQ(outcome.value, param.expectedValue);
    EXPECT_EQ(outcome.error, param.expectedError);
}

// Attempts are 200 ms apart and end after the third. With results 0, 0, 0, 5 they run at 0, 200
// and 400, the 5 is never reached, and the retry fails. An exception from the task or from the
// condition ends it at once, with that error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryScenario,
    ::testing::Values(RetryCase{"AlwaysEmpty", {0, 0, 0, 5}, {0, 200, 400}, std::nullopt, "retry error"},
                      RetryCase{"FirstResultKept", {5}, {0}, 5, ""},
                      RetryCase{"SecondAttemptSucceeds", {0, 3}, {0, 200}, 3, ""},
                      RetryCase{
                          "TaskErrorIsNotRetried", {0, -1, 5}, {0, 200}, std::nullopt, "core unreachable"},
                      RetryCase{"ConditionErrorIsNotRetried", {99, 5}, {0}, std::nullopt, "bad result"}),
    [](const auto &info) { return info.param.name; });

} // namespace
