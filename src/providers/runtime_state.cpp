/*
 * Changes the traffic samples by editing a copy and storing that.
 */
#include "providers/runtime_state.h"

void Traffics::addTraffic(const Traffic &sample)
{
    const FixedList<Traffic> &items = value();
    // Emptiness is tested first: an empty list would give index -1.
    if (!items.isEmpty() && items[items.size() - 1] == sample)
        return;
    auto next = value().copyWith();
    next.add(sample);
    setValue(std::move(next));
}

void Traffics::clear()
{
    auto next = value().copyWith();
    next.clear();
    setValue(std::move(next));
}
