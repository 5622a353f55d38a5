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
    if (samples.size() == 0)
        return Traffic{};
    // The core's traffic sample is already a per-second figure (its totals come apart), so the newest
    // sample is the speed. A difference of two samples would read a steady transfer as nothing: equal
    // samples are not even stored twice.
    // A figure that cannot be a speed (negative, beyond any count) stays as it is, to show as none.
    return samples[samples.size() - 1];
}

QString speedText(double bytes)
{
    const TrafficShow show = NumExt::traffic(bytes);
    if (show.unit.isEmpty())
        return show.value;
    return show.value + show.unit + QStringLiteral("/s");
}
