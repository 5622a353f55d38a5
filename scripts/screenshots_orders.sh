#!/usr/bin/env bash
# The orders list and the balance top-up, opened from the account centre (docs/screenshots/README.md,
# "Orders and balance top-up"), against the demo panel (legacy dialect).
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18818 scripts/screenshots_orders.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
export SKIP_BUILD=1
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# "My Profile" in the side bar (wide) and in the tab bar (narrow).
my_wide=(click:50,480 wait:3)
my_narrow=(click:333,685 wait:3)
# The "Orders" entry and the wallet's "Balance top-up" button.
orders_wide=(click:600,530 wait:4)
orders_narrow=(click:200,530 wait:4)
top_up_wide=(click:987,231 wait:4)
top_up_narrow=(click:287,231 wait:4)
# The Chinese page sets its rows a little lower.
orders_zh_wide=(click:600,559 wait:4)
orders_zh_narrow=(click:200,559 wait:4)
top_up_zh_wide=(click:1016,241 wait:4)
top_up_zh_narrow=(click:316,241 wait:4)

shot() {
  SHOT_AT="${SHOT_AT:-44}" "$home" "$@"
}

shot "$out/orders_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${orders_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/orders_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}" "${orders_zh_wide[@]}"
shot "$out/orders_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${orders_narrow[@]}"
SHOT_AT=60 SHOT_LANG=zh_CN.UTF-8 shot "$out/orders_zh_CN_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${orders_zh_narrow[@]}"
SHOT_THEME=dark shot "$out/orders_dark_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${orders_wide[@]}"
shot "$out/top_up_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${top_up_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/top_up_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}" "${top_up_zh_wide[@]}"
shot "$out/top_up_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${top_up_narrow[@]}"
SHOT_AT=60 SHOT_LANG=zh_CN.UTF-8 shot "$out/top_up_zh_CN_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${top_up_zh_narrow[@]}"
