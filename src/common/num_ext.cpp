/*
 * Turns raw figures into short display text and scales sizes with the text setting. Plan
 * allowances in bytes pass through traffic, which rejects impossible counts, picks a unit and
 * leaves the rounding to fixed.
 */
#include "common/num_ext.h"

#include "enums/enum_names.h"
#include "enums/enums.h"

#include <algorithm>
#include <cmath>

QString NumExt::fixed(double value)
{
    QString text = QString::number(value, 'f', 1);
    // One decimal is printed even for whole numbers, so the loop stops at the point: "10.0"
    // becomes "10." and then "10".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

bool NumExt::isByteCount(double bytes)
{
    // The core counts in signed 64 bits: a figure outside them was never counted.
    constexpr double countLimit = 9223372036854775808.0; // 2^63
    return std::isfinite(bytes) && bytes >= 0 && bytes < countLimit;
}

TrafficShow NumExt::traffic(double bytes)
{
    if (!isByteCount(bytes))
        return TrafficShow{QStringLiteral("\u2014"), QString()};
    static constexpr auto units = enumValues<TrafficUnit>();
    double value = bytes;
    std::size_t unit = 0;
    // The second test keeps the index on the last unit; 1536 takes one step and shows 1.5.
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return TrafficShow{fixed(value), qName(units[unit])};
}

double NumExt::ap(double value, double textScale)
{
    return value * ((textScale - 1) * 0.5 + 1);
}

double NumExt::mAp(double value, double textScale)
{
    return value * std::min(1.0, (textScale - 1) * 0.5 + 1);
}

QString formatPlanTransferEnable(qint64 value, bool isPpanel, const QString &unlimitedText)
{
    if (value == 0)
        return unlimitedText;
    if (isPpanel)
        return TrafficShowExt::show(NumExt::traffic(double(value)));
    return QString::number(value) + QStringLiteral(" GB");
}
