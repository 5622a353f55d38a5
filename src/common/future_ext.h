#pragma once

#include "common/clock.h"
#include "common/completer.h"

#include <chrono>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The error of withTimeout() when the limit passes and no onTimeout gives a result.
class TimeoutError : public std::runtime_error
{
  public:
    TimeoutError();
};

// The error of retry() when every attempt still met the condition; its text is "retry error".
class RetryError : public std::runtime_error
{
  public:
    RetryError();
};

template <typename T> struct TimeoutOptions
{
    std::chrono::milliseconds limit{std::chrono::seconds{180}};
    // The result to use when the limit passes first; without it the task fails with TimeoutError.
    std::function<T()> onTimeout = {};
    // Runs once at limit + 300 ms, whether or not the task has finished by then; never cancelled,
    // so it can clean up after a task that finished late or never.
    std::function<void()> onLate = {};
};

namespace detail {
// Hands the task's outcome to `completer` unless the limit got there first.
template <typename T> QCoro::Task<> completeFrom(QCoro::Task<T> task, Completer<T> completer)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            safeCompleter(completer);
        } else {
            safeCompleter(completer, co_await task);
        }
    } catch (...) {
        if (!completer.isCompleted())
            completer.completeError(std::current_exception());
    }
}
} // namespace detail

// `task` bounded by `options.limit` (180 s when not given): its value or error when it finishes in
// time, else onTimeout's result. A later completion of the task is ignored; the task itself keeps
// running (a coroutine cannot be stopped from outside), so give a task that may never finish a way to
// end, as onLate does for a pending request.
//     auto reply = co_await withTimeout(request(), {.limit = 2s, .onTimeout = [] { return QString(); },
//                                                   .onLate = [id] { dropPending(id); }});
template <typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, TimeoutOptions<T> options = {})
{
    using namespace std::chrono_literals;
    Clock &clock = appClock();
    if (options.onLate)
        clock.singleShot(options.limit + 300ms, std::move(options.onLate));

    Completer<T> outcome;
    const Timer limit =
        clock.start(options.limit, [outcome, onTimeout = std::move(options.onTimeout)]() mutable {
            if (outcome.isCompleted())
                return;
            try {
                if (!onTimeout)
                    throw TimeoutError();
                if constexpr (std::is_void_v<T>) {
                    onTimeout();
                    outcome.complete();
                } else {
                    outcome.complete(onTimeout());
                }
            } catch (...) {
                if (!outcome.isCompleted())
                    outcome.completeError(std::current_exception());
            }
        });
    detail::completeFrom(std::move(task), outcome);

    // Leaving this frame drops `limit`, so a task that finished in time leaves no timer behind.
    if constexpr (std::is_void_v<T>)
        co_await outcome;
    else
        co_return co_await outcome;
}

// Runs `task` until `condition` (a test on its result) is false and returns that result; at most three
// attempts with 200 ms between them, then fails with RetryError. An error from `task` or `condition`
// ends the retry at once and reaches the caller.
template <typename TaskFn, typename Condition>
auto retry(TaskFn task, Condition condition)
    -> QCoro::Task<typename std::invoke_result_t<TaskFn &>::value_type>
{
    using namespace std::chrono_literals;
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        auto result = co_await task();
        if (!condition(std::as_const(result)))
            co_return result;
        if (attempt == attempts)
            throw RetryError();
        co_await appClock().delay(200ms);
    }
}
