#pragma once

#include "widgets/style_tokens.h"

// Tokens of the bars (the bottom tab bar and the scroll bar) that only their components read, kept
// beside the shared ones so that changing them does not rebuild every view.
namespace style::home {

namespace tabBar {
// Room left and right of the selected label inside the selection.
inline constexpr int indicatorLabelPadding = 12;
} // namespace tabBar

namespace scrollBar {
// The share of the thumb's full strength it keeps at rest while the content overflows.
inline constexpr qreal restingVisibility = 0.7;
} // namespace scrollBar

} // namespace style::home
