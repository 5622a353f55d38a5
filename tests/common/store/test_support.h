#pragma once

#include "common/store/store.h"

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace store_test {

// An awaitable the test opens by hand, so asynchronous slices finish exactly when a test says so.
// `co_await gate.opened()`: the awaiter holds a pointer, since an awaited object may be copied.
class Gate
{
  public:
    struct Awaiter
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->m_waiting = handle; }
        int await_resume() const
        {
            if (gate->m_error)
                std::rethrow_exception(gate->m_error);
            return gate->m_value;
        }
        Gate *gate;
    };

    Awaiter opened() { return Awaiter{this}; }
    bool isWaitedOn() const { return static_cast<bool>(m_waiting); }
    void open(int value)
    {
        m_value = value;
        std::exchange(m_waiting, {}).resume();
    }
    void fail(std::exception_ptr error)
    {
        m_error = std::move(error);
        std::exchange(m_waiting, {}).resume();
    }

  private:
    std::coroutine_handle<> m_waiting;
    int m_value = 0;
    std::exception_ptr m_error;
};

// The outcome of a waited-for task, filled in when it completes.
template <class T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::string error;
};

template <class T> QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> &outcome)
{
    try {
        outcome.value = co_await std::move(task);
    } catch (const std::exception &e) {
        outcome.error = e.what();
    }
    outcome.done = true;
}

} // namespace store_test
