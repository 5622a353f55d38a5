#include "common/throttler.h"

#include <QtCore/QScopeGuard>

bool Throttler::call(const TagKey &tag, std::function<void()> fn, ThrottleOptions options)
{
    if (isPending(tag))
        return true;

    const auto duration = options.duration.value_or(defaultDuration);
    const quint64 window = ++lastWindow_;
    Timer timer;
    if (options.fire) {
        fn();
        timer = appClock().start(duration, [this, tag, window] { close(tag, window); });
    } else {
        timer = appClock().start(duration, [this, tag, window, fn = std::move(fn)] {
            if (const auto it = windows_.find(tag); it != windows_.end() && it->second.id == window)
                it->second.running = true;
            // A function that throws must not hold the tag closed for the rest of the run.
            const auto closeAfterwards = qScopeGuard([&] { close(tag, window); });
            fn();
        });
    }
    // A stale entry (its timer belonged to a clock that is gone) is replaced.
    auto stale = windows_.extract(tag);
    windows_.insert_or_assign(tag, Window{window, std::move(timer), false});
    return false;
}

void Throttler::cancel(const TagKey &tag)
{
    auto dropped = windows_.extract(tag);
}

bool Throttler::isPending(const TagKey &tag) const
{
    const auto it = windows_.find(tag);
    return it != windows_.end() && (it->second.running || it->second.timer.isActive());
}

void Throttler::close(const TagKey &tag, quint64 window)
{
    // Only the window that set this timer: the function may have cancelled it and opened another.
    const auto it = windows_.find(tag);
    if (it != windows_.end() && it->second.id == window) {
        auto closed = windows_.extract(it);
    }
}

Throttler &throttler()
{
    static Throttler instance;
    return instance;
}
