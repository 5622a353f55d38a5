#pragma once

#include <QString>

// A formatted traffic amount: the number and one of the TrafficUnit names. It has no JSON form.
struct TrafficShow
{
    QString value;
    QString unit;

    bool operator==(const TrafficShow &) const = default;
};

namespace TrafficShowExt {
inline QString show(const TrafficShow &traffic)
{
    return traffic.value + traffic.unit;
}
} // namespace TrafficShowExt
