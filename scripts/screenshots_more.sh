#!/usr/bin/env bash
# The More page's and the traffic detail page's screenshots (docs/screenshots/README.md, "More page and
# traffic detail"), against the demo panel (legacy dialect), whose remote configuration names its own link
# document and two banners.
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18816 scripts/screenshots_more.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# "More" in the side bar (wide) and in the tab bar (narrow).
more_wide=(click:50,410 wait:4)
more_narrow=(click:242,685 wait:4)
# "My Profile", then "Traffic detail" among its support entries.
traffic_wide=(click:50,480 wait:3 click:600,583 wait:4)
traffic_narrow=(click:329,685 wait:3 click:200,583 wait:4)
# The Chinese rows are taller.
traffic_wide_zh=(click:50,480 wait:3 click:600,612 wait:4)
traffic_narrow_zh=(click:329,685 wait:3 click:200,612 wait:4)

SHOT_AT=35 "$home" "$out/more_en_wide.png" "${wide[@]}" "${more_wide[@]}"
SHOT_AT=35 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/more_zh_CN_wide.png" "${wide[@]}" "${more_wide[@]}"
SHOT_AT=35 "$home" "$out/more_en_narrow.png" "${narrow[@]}" "${more_narrow[@]}"
SHOT_AT=35 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/more_zh_CN_narrow.png" "${narrow[@]}" "${more_narrow[@]}"
SHOT_AT=35 SHOT_THEME=dark "$home" "$out/more_dark_en_wide.png" "${wide[@]}" "${more_wide[@]}"
SHOT_AT=40 "$home" "$out/traffic_detail_en_wide.png" "${wide[@]}" "${traffic_wide[@]}"
SHOT_AT=40 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/traffic_detail_zh_CN_wide.png" "${wide[@]}" "${traffic_wide_zh[@]}"
SHOT_AT=40 "$home" "$out/traffic_detail_en_narrow.png" "${narrow[@]}" "${traffic_narrow[@]}"
SHOT_AT=40 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/traffic_detail_zh_CN_narrow.png" "${narrow[@]}" "${traffic_narrow_zh[@]}"
