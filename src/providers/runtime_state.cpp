#include "providers/runtime_state.h"

void Traffics::addTraffic(const Traffic &sample)
{
    const auto &items = value().list();
    if (!items.empty() && items.back() == sample)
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
