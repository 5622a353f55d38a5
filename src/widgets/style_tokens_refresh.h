#pragma once

#include <chrono>

// Motion and shape of the pull-to-refresh indicator and of the paged tab views, next to the other
// tokens (style_tokens.h) but kept apart because only those two components read them.
namespace style::pullRefresh {
using Duration = std::chrono::milliseconds;

// Where the indicator comes to rest while the refresh runs: its circle's top this far below the top
// edge of the list, plus the margin around the circle.
inline constexpr double displacement = 40;
// The round badge: its diameter, the margin around it and the room between its edge and the ring.
inline constexpr double indicatorSize = 41;
inline constexpr double indicatorMargin = 4;
inline constexpr double indicatorPadding = 12;
inline constexpr double strokeWidth = 2.5;
// The pull is measured against a quarter of the list's height; it may run on to 1.5 times that, and
// arms once it has come two thirds of that quarter (the ring is then fully opaque).
inline constexpr double dragContainerExtent = 0.25;
inline constexpr double dragSizeFactorLimit = 1.5;
// The ring's sweep while pulling goes up to three quarters of the circle.
inline constexpr double maxDragSweep = 0.75;
// Released while armed: the indicator settles at its rest position in this time; when the refresh
// ends it shrinks away in `scaleOut`. Released short of the arming point it slides back up in `cancel`.
inline constexpr Duration snap{150};
inline constexpr Duration scaleOut{200};
inline constexpr Duration cancel{200};
// One turn of the running ring.
inline constexpr Duration spinCycle{1333};
// A wheel or touchpad turn without phases ends when no event came for this long.
inline constexpr Duration wheelGestureGap{180};
// A mouse wheel notch (120 units) pulls by this many logical pixels; touchpad pixels pull one to one.
inline constexpr double wheelPixelsPerNotch = 40;
// A badge shadow: two soft rings under the circle, the lower offset by one pixel.
inline constexpr double shadowOpacity = 0.16;
} // namespace style::pullRefresh

namespace style::pagedView {
using Duration = std::chrono::milliseconds;
// A tap on a tab moves the pages there over this long, ease-out-cubic.
inline constexpr Duration tabMove{280};
// A released swipe settles on the nearest page over at most this long.
inline constexpr Duration settle{280};
// A swipe faster than this (pages per second) goes on to the next page even short of half-way.
inline constexpr double flingPagesPerSecond = 1.2;
} // namespace style::pagedView

// The plans page's tabs: the round mark before each label, the emphasis at which a label turns bold and
// the mark shows its check, and the label's sizes.
namespace style::plansTabs {
inline constexpr double markSize = 15;
inline constexpr double markGap = 5;
inline constexpr double boldFrom = 0.5;
inline constexpr double checkFrom = 0.55;
inline constexpr double labelSize = 13;
// A label too long for its tab is set smaller, down to this, before it is cut.
inline constexpr double labelLeastSize = 10;
} // namespace style::plansTabs
