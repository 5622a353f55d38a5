#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace store {

// The state of an asynchronous slice: loading, then its value or its error. The value is empty while
// loading and after an error; an earlier value is not carried into a new computation.
template <class T> class AsyncValue
{
  public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue withValue(T value)
    {
        AsyncValue state;
        state.m_value.emplace(std::move(value));
        return state;
    }
    static AsyncValue withError(std::exception_ptr error)
    {
        AsyncValue state;
        state.m_error = std::move(error);
        return state;
    }

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error != nullptr; }
    const std::optional<T> &value() const { return m_value; }
    const std::exception_ptr &error() const { return m_error; }

    // Two errors are equal only when they are the same thrown object.
    bool operator==(const AsyncValue &) const = default;

  private:
    AsyncValue() = default;

    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace store
