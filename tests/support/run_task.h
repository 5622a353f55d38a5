#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace testsupport {

namespace detail {
// QCoro's waitFor never returns when the task throws; the failure is carried out by hand.
template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
        co_return std::nullopt;
    }
}

inline QCoro::Task<> catchingVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

// Runs the event loop until the task is done: its value, or its error rethrown.
template <typename T> T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::catchingVoid(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// A future, awaited the same way.
template <typename T> T run(QFuture<T> future)
{
    return run([](QFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(std::move(future)));
}

inline void run(QFuture<void> future)
{
    run([](QFuture<void> f) -> QCoro::Task<> { co_await f; }(std::move(future)));
}

// Runs the event loop until the condition holds; false when `bound` passed first. The bound is only a
// backstop for a fault, so make it generous.
inline bool runUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace testsupport
