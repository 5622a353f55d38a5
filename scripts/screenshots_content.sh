#!/usr/bin/env bash
# The screenshots of the panel content (called by scripts/screenshots.sh, which has built the demo build):
# the start page with the notice bar and the notices page with a card open, taken from the running
# program against the demo panel's rich content; the notice dialog, the knowledge base and an article,
# rendered offscreen by the content test program against the same content.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshots}"
export SKIP_BUILD=1
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)

"$home" "$out/home_notice_bar_en_wide.png" "${wide[@]}"
"$home" "$out/home_notice_bar_en_narrow.png" "${narrow[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/home_notice_bar_zh_CN_wide.png" "${wide[@]}"
SHOT_THEME=dark "$home" "$out/home_notice_bar_dark_en_wide.png" "${wide[@]}"
# The notice-centre button, then the first card's header.
SHOT_AT=36 "$home" "$out/notices_en_wide.png" "${wide[@]}" click:1016,68 wait:3 click:850,128 wait:3
SHOT_AT=36 "$home" "$out/notices_en_narrow.png" "${narrow[@]}" click:316,68 wait:3 click:200,128 wait:3
SHOT_AT=36 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/notices_zh_CN_wide.png" "${wide[@]}" click:1016,68 wait:3 click:850,128 wait:3

[ -x "$build/bin/pages_content_tests" ] || "$root/scripts/build.sh" --target pages_content_tests >/dev/null
for locale in en zh_CN; do
  MORVANE_SCREENSHOT_DIR="$out" MORVANE_SCREENSHOT_LOCALE="$locale" QT_QPA_PLATFORM=offscreen \
    "$build/bin/pages_content_tests" --gtest_filter='ContentScreenshots.*' >/dev/null
done
