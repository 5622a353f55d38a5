#!/usr/bin/env bash
# The pull-to-refresh indicator half-way down the orders list, and the plans page caught between two of
# its tabs during a swipe (docs/screenshots/README.md, "Pull to refresh and paged tabs"), against the
# demo panel (legacy dialect). The pointer holds the drag while the program saves its window, SHOT_AT
# (default 60) seconds after start: the steps before the last wait take about 40 seconds.
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18818 scripts/screenshots_pull.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
export SKIP_BUILD=1
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# "My Profile" in the side bar (wide) and in the tab bar (narrow), then its "Orders" entry.
orders_wide=(click:50,480 wait:3 click:600,530 wait:4)
orders_narrow=(click:333,685 wait:3 click:200,530 wait:4)
orders_zh_wide=(click:50,480 wait:3 click:600,559 wait:4)
orders_zh_narrow=(click:333,685 wait:3 click:200,559 wait:4)
# The cards dragged down by 110 pixels and held: the indicator comes half-way.
pull_wide=(down:870,260 drag:870,370 wait:70)
pull_narrow=(down:200,260 drag:200,370 wait:70)
# "Plans" in the side bar and in the tab bar; a plan card dragged half a page to the left and held.
plans_wide=(click:50,339 wait:4)
plans_narrow=(click:160,690 wait:4)
swipe_wide=(down:900,400 drag:505,400 wait:70)
swipe_narrow=(down:330,400 drag:150,400 wait:70)

shot() {
  SHOT_AT="${SHOT_AT:-60}" "$home" "$@"
}

shot "$out/pull_refresh_en_wide.png" "${wide[@]}" "${orders_wide[@]}" "${pull_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/pull_refresh_zh_CN_wide.png" "${wide[@]}" "${orders_zh_wide[@]}" "${pull_wide[@]}"
shot "$out/pull_refresh_en_narrow.png" "${narrow[@]}" "${orders_narrow[@]}" "${pull_narrow[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/pull_refresh_zh_CN_narrow.png" "${narrow[@]}" "${orders_zh_narrow[@]}" "${pull_narrow[@]}"
SHOT_THEME=dark shot "$out/pull_refresh_dark_en_wide.png" "${wide[@]}" "${orders_wide[@]}" "${pull_wide[@]}"
shot "$out/plans_swipe_en_wide.png" "${wide[@]}" "${plans_wide[@]}" "${swipe_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/plans_swipe_zh_CN_wide.png" "${wide[@]}" "${plans_wide[@]}" "${swipe_wide[@]}"
shot "$out/plans_swipe_en_narrow.png" "${narrow[@]}" "${plans_narrow[@]}" "${swipe_narrow[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/plans_swipe_zh_CN_narrow.png" "${narrow[@]}" "${plans_narrow[@]}" "${swipe_narrow[@]}"
