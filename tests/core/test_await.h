#pragma once

#include "common/common_print.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace core_test {

namespace detail {
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task)
{
    try {
        T value = co_await task;
        co_return std::make_pair(std::optional<T>(std::move(value)), std::exception_ptr());
    } catch (...) {
        co_return std::make_pair(std::optional<T>(), std::current_exception());
    }
}

// Wrapped: a task of exception_ptr itself cannot tell its value from its failure.
struct Failure
{
    std::exception_ptr error;
};

inline QCoro::Task<Failure> captureVoid(QCoro::Task<> task)
{
    try {
        co_await task;
        co_return Failure{};
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
}
} // namespace detail

// Runs the event loop until the task is done; its value, or its error rethrown. (QCoro::waitFor alone
// never returns when the task throws.)
template <typename T> T await(QCoro::Task<T> task)
{
    auto [value, error] = QCoro::waitFor(detail::capture(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task)
{
    if (const auto failure = QCoro::waitFor(detail::captureVoid(std::move(task))); failure.error)
        std::rethrow_exception(failure.error);
}

// Runs the event loop until `done` holds or `timeoutMs` of real time passed; whether it holds.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets queued events run (frames a fake peer queued, posted event deliveries).
inline void pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

using LogCapture = testsupport::LogCapture;

} // namespace core_test
