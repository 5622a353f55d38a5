#pragma once

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// A result that someone hands over later, awaited by any number of coroutines:
//     Completer<QString> reply;
//     ... elsewhere: reply.complete(text);
//     QString text = co_await reply;          // or co_await reply.future()
// Copies share one result, so a copy can be kept in a table of pending requests while another is
// awaited. Waiters resume inside complete() / completeError(), in the order they started waiting.
template <typename T = void> class Completer
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State
    {
        bool completed = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

  public:
    class Awaiter
    {
      public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Awaiter(Awaiter &&other) noexcept
            : state_(std::move(other.state_)), waiting_(std::exchange(other.waiting_, {}))
        {
        }
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter()
        {
            // A waiter destroyed while suspended must not be resumed later.
            if (waiting_ && state_ && !state_->completed)
                std::erase(state_->waiters, waiting_);
        }

        bool await_ready() const noexcept { return state_->completed; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            waiting_ = waiter;
            state_->waiters.push_back(waiter);
        }
        T await_resume() const
        {
            if (state_->error)
                std::rethrow_exception(state_->error);
            if constexpr (!std::is_void_v<T>)
                return *state_->value;
        }

      private:
        std::shared_ptr<State> state_;
        std::coroutine_handle<> waiting_;
    };

    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->completed; }

    // Completing twice is a bug in the caller and throws std::logic_error; safeCompleter() is the
    // tolerant form.
    template <typename U>
    requires(!std::is_void_v<T> && std::is_constructible_v<T, U &&>) void complete(U &&value)
    {
        ensurePending();
        state_->value.emplace(std::forward<U>(value));
        settle();
    }
    void complete() requires std::is_void_v<T>
    {
        ensurePending();
        state_->value.emplace();
        settle();
    }
    void completeError(std::exception_ptr error)
    {
        ensurePending();
        state_->error = std::move(error);
        settle();
    }

    Awaiter operator co_await() const { return Awaiter(state_); }
    // The result as a task, for code that takes tasks (withTimeout, say).
    QCoro::Task<T> future() const { return awaitState(state_); }

  private:
    void ensurePending() const
    {
        if (state_->completed)
            throw std::logic_error("Completer already completed");
    }

    void settle()
    {
        // Resumed waiters may drop every copy of this completer; keep the state until the loop ends.
        const auto state = state_;
        state->completed = true;
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    static QCoro::Task<T> awaitState(std::shared_ptr<State> state)
    {
        if constexpr (std::is_void_v<T>)
            co_await Awaiter(std::move(state));
        else
            co_return co_await Awaiter(std::move(state));
    }

    std::shared_ptr<State> state_;
};

// Completes `completer` with `value` unless it is already completed; a second completion is harmless.
// Returns whether this call completed it.
template <typename T, typename U> bool safeCompleter(Completer<T> &completer, U &&value)
{
    if (completer.isCompleted())
        return false;
    completer.complete(std::forward<U>(value));
    return true;
}

template <typename T>
requires std::is_void_v<T>
bool safeCompleter(Completer<T> &completer)
{
    if (completer.isCompleted())
        return false;
    completer.complete();
    return true;
}
