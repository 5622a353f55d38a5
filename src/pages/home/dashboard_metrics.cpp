#include "pages/home/dashboard_metrics.h"

#include "common/num_ext.h"

#include <algorithm>
#include <cmath>

DashboardPageValues dashboardPageValues(double contentWidth, double windowWidth, double textScale)
{
    double width = contentWidth;
    if (!std::isfinite(width) || width <= 0)
        width = windowWidth > 0 ? windowWidth : dashboardWideBreakpoint;
    return DashboardPageValues{
        .width = width,
        .wide = width > dashboardWideBreakpoint,
        .spacing = NumExt::ap(8, textScale),
    };
}

BottomCardPlacement bottomCardPlacement(bool wide)
{
    if (wide)
        return BottomCardPlacement{.maxWidth = 480, .horizontalMargin = 20};
    return BottomCardPlacement{.maxWidth = std::nullopt, .horizontalMargin = 16};
}

double dashboardInfoGap(double spacing)
{
    return std::clamp(spacing, 8.0, 10.0);
}

Traffic connectionSpeed(const FixedList<Traffic> &samples)
{
    if (samples.size() < 2)
        return Traffic{};
    const Traffic &last = samples[samples.size() - 1];
    const Traffic &previous = samples[samples.size() - 2];
    // Counters reset when the core restarts, so a newer sample may be smaller.
    return Traffic{.up = std::max(0.0, last.up - previous.up), .down = std::max(0.0, last.down - previous.down)};
}

QString speedText(double bytes)
{
    const TrafficShow show = NumExt::traffic(bytes);
    return show.value + show.unit + QStringLiteral("/s");
}
