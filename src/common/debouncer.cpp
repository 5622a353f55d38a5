#include "common/debouncer.h"

void Debouncer::call(const TagKey &tag, std::function<void()> fn,
                     std::optional<std::chrono::milliseconds> duration)
{
    // The superseded handle is destroyed last, which cancels its run once the map is settled again.
    auto superseded = timers_.extract(tag);
    timers_.insert_or_assign(
        tag, appClock().start(duration.value_or(defaultDuration), [this, tag, fn = std::move(fn)] {
            auto done = timers_.extract(tag);
            fn();
        }));
}

void Debouncer::cancel(const TagKey &tag)
{
    auto dropped = timers_.extract(tag);
}

bool Debouncer::isPending(const TagKey &tag) const
{
    const auto it = timers_.find(tag);
    // An entry whose timer is gone (its clock was replaced, as in tests) no longer counts.
    return it != timers_.end() && it->second.isActive();
}

Debouncer &debouncer()
{
    static Debouncer instance;
    return instance;
}
