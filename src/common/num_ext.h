#pragma once

#include "common/traffic_show.h"

#include <QString>

namespace NumExt {
// One decimal, then trailing zeros and a trailing "." dropped: 1.0 -> "1", 12.5 -> "12.5".
QString fixed(double value);
// Whether `bytes` can be a count of bytes at all: finite, not negative, within 64 bits.
bool isByteCount(double bytes);
// A byte count in B, KB, MB, GB or TB (1024 steps; TB takes everything larger). A figure that is no byte
// count shows as a dash, with no unit.
TrafficShow traffic(double bytes);
// Sizes that follow half of the user's text scale (textScale as the theme keeps it, 0.8 to 1.4)...
double ap(double value, double textScale);
// ...and sizes that only shrink with it.
double mAp(double value, double textScale);
} // namespace NumExt

// A plan's traffic allowance: the unlimited text for 0; bytes as "1.5GB" for the PPanel dialect,
// gigabytes as "100 GB" for the legacy one.
QString formatPlanTransferEnable(qint64 value, bool isPpanel, const QString &unlimitedText);
