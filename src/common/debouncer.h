#pragma once

#include "common/clock.h"
#include "common/tag_key.h"

#include <chrono>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>

// Collapses a burst of calls with one tag into a single run of the last call's function, `duration`
// after that last call. Timers come from appClock().
class Debouncer
{
  public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    // Schedules fn to run `duration` (600 ms when not given) from now, replacing the tag's pending run.
    // The tag is free again before fn runs, so fn may debounce under its own tag, and a failing fn
    // leaves nothing behind. Errors from fn are not caught here.
    void call(const TagKey &tag, std::function<void()> fn,
              std::optional<std::chrono::milliseconds> duration = std::nullopt);

    // As above, with `args` handed to fn as its positional arguments.
    template <typename Fn, typename... Args>
    void call(const TagKey &tag, Fn fn, std::tuple<Args...> args,
              std::optional<std::chrono::milliseconds> duration = std::nullopt)
    {
        call(
            tag, [fn = std::move(fn), args = std::move(args)]() mutable { std::apply(fn, args); }, duration);
    }

    // Drops the tag's pending run, if any.
    void cancel(const TagKey &tag);
    bool isPending(const TagKey &tag) const;

  private:
    std::unordered_map<TagKey, Timer> timers_;
};

// The program's one debouncer, created on first use.
Debouncer &debouncer();
