#pragma once

#include "common/clock.h"
#include "common/tag_key.h"

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>

struct ThrottleOptions
{
    // Length of the window; 600 ms when not given.
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
    // true: run at once and then hold the window (leading edge); false: run when the window ends.
    bool fire = false;
};

// Lets at most one call per tag through in each window of `duration`; calls during an open window
// are dropped, not queued. Timers come from appClock().
class Throttler
{
  public:
    static constexpr std::chrono::milliseconds defaultDuration{600};

    // Returns true when the call was dropped because a window is open for the tag, false when it
    // opened a window. With `fire` the function runs before the window opens, so if it throws, the
    // error reaches the caller and no window opens. A trailing function that throws still closes its
    // window. Errors from fn are not caught here.
    bool call(const TagKey &tag, std::function<void()> fn, ThrottleOptions options = {});

    // Closes the tag's window now; a trailing run that has not happened yet is dropped.
    void cancel(const TagKey &tag);
    bool isPending(const TagKey &tag) const;

  private:
    struct Window
    {
        quint64 id = 0;
        Timer timer;
        // The trailing function is running: the window stays closed to new calls until it returns.
        bool running = false;
    };

    void close(const TagKey &tag, quint64 window);

    std::unordered_map<TagKey, Window> windows_;
    quint64 lastWindow_ = 0;
};

// The program's one throttler, created on first use.
Throttler &throttler();
