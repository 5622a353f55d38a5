#pragma once

#include "common/fixed_list.h"
#include "models/core.h"

#include <QString>
#include <optional>

// The numbers the start page is laid out by, apart from the views so they can be checked alone.

// The width class of the start page: wider than this counts as wide.
inline constexpr double dashboardWideBreakpoint = 800;

struct DashboardPageValues
{
    double width = dashboardWideBreakpoint;
    bool wide = false;
    // 8 following half of the text-scale change.
    double spacing = 8;

    bool operator==(const DashboardPageValues &) const = default;
};

// From the content width the store keeps (not a number or not above 0: the window's width when that is
// above 0, else 800) and the text scale.
DashboardPageValues dashboardPageValues(double contentWidth, double windowWidth, double textScale);

// Where the floating bottom card sits: at most maxWidth wide (unbounded when empty), centred, with this
// margin left and right.
struct BottomCardPlacement
{
    std::optional<int> maxWidth;
    int horizontalMargin = 16;

    bool operator==(const BottomCardPlacement &) const = default;
};
BottomCardPlacement bottomCardPlacement(bool wide);

// The rows of the bottom card stand this far apart: the spacing clamped to 8..10.
double dashboardInfoGap(double spacing);

// Bytes per second: the newest sample (samples are the core's per-second figures, newest last), as the
// core gave it; zero for both while there is no sample.
Traffic connectionSpeed(const FixedList<Traffic> &samples);

// "1.5KB/s": a speed as the connection pill shows it; a dash for a figure that is no speed (negative, not
// a number, beyond any count).
QString speedText(double bytes);
