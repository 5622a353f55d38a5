#!/usr/bin/env bash
# The screenshots of the start page's Feature panel and pop-ups (called by scripts/screenshots.sh, which has
# built the demo build): the Feature panel, the TUN sheet opened from its tile, the daily check-in offer
# (before and after checking in) and the notice pop-up, taken from the running program against the demo
# panel. Run on its own:
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18787 scripts/screenshots_feature.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="${1:-$root/docs/screenshots}"
export SKIP_BUILD=1
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# The Feature button at the end of the top row, then the TUN tile's card (beside its switch).
feature_wide=(click:1058,68 wait:3)
feature_narrow=(click:358,68 wait:3)

for lang in en zh_CN; do
  locale=C.UTF-8
  [ "$lang" = zh_CN ] && locale=zh_CN.UTF-8
  SHOT_AT=30 SHOT_LANG=$locale "$home" "$out/feature_panel_${lang}_wide.png" "${wide[@]}" "${feature_wide[@]}"
  SHOT_AT=30 SHOT_LANG=$locale "$home" "$out/feature_panel_${lang}_narrow.png" "${narrow[@]}" "${feature_narrow[@]}"
  SHOT_AT=28 SHOT_LANG=$locale SHOT_POPUPS=checkin "$home" "$out/checkin_${lang}_wide.png" "${wide[@]}" wait:2
  SHOT_AT=28 SHOT_LANG=$locale SHOT_POPUPS=checkin "$home" "$out/checkin_${lang}_narrow.png" "${narrow[@]}" wait:2
  SHOT_AT=28 SHOT_LANG=$locale SHOT_POPUPS=notice "$home" "$out/notice_popup_${lang}_wide.png" "${wide[@]}" wait:2
  SHOT_AT=28 SHOT_LANG=$locale SHOT_POPUPS=notice "$home" "$out/notice_popup_${lang}_narrow.png" "${narrow[@]}" wait:2
done
SHOT_AT=32 SHOT_THEME=dark "$home" "$out/feature_panel_dark_en_wide.png" "${wide[@]}" wait:2 "${feature_wide[@]}"
SHOT_AT=34 "$home" "$out/tun_sheet_en_wide.png" "${wide[@]}" "${feature_wide[@]}" click:800,138 wait:3
SHOT_AT=34 "$home" "$out/tun_sheet_en_narrow.png" "${narrow[@]}" "${feature_narrow[@]}" click:80,470 wait:3
SHOT_AT=34 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/tun_sheet_zh_CN_wide.png" "${wide[@]}" "${feature_wide[@]}" click:800,138 wait:3
SHOT_AT=34 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/tun_sheet_zh_CN_narrow.png" "${narrow[@]}" "${feature_narrow[@]}" click:80,470 wait:3
# "Check In Now", answered by the demo panel.
SHOT_AT=32 SHOT_POPUPS=checkin "$home" "$out/checkin_done_en_wide.png" "${wide[@]}" wait:2 click:630,492 wait:3
