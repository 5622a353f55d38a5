#!/usr/bin/env bash
# The screenshots of the panel content (called by scripts/screenshots.sh, which has built the demo build),
# all taken from the running program against the demo panel's rich content: the start page with the
# notice bar, the notices page with a card open, the notice dialog (the newest notice popped up after
# sign-in), the knowledge base ("Usage documentation" on the My page) and an article.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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

SHOT_LANG=zh_CN.UTF-8 "$home" "$out/home_notice_bar_zh_CN_narrow.png" "${narrow[@]}"
SHOT_AT=36 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/notices_zh_CN_narrow.png" "${narrow[@]}" click:316,68 wait:3 click:200,128 wait:3
# The notice pop-up left to open after sign-in.
for locale in en zh_CN; do
  lang=C.UTF-8
  [ "$locale" = zh_CN ] && lang=zh_CN.UTF-8
  SHOT_AT=28 SHOT_LANG=$lang SHOT_POPUPS=notice "$home" "$out/notice_dialog_${locale}_wide.png" "${wide[@]}" wait:2
  SHOT_AT=28 SHOT_LANG=$lang SHOT_POPUPS=notice "$home" "$out/notice_dialog_${locale}_narrow.png" "${narrow[@]}" wait:2
done
# My, down to "Usage documentation", then (for the article) the knowledge base's first article.
my_wide=(click:50,480 wait:3 scroll:600,500,10 wait:2 click:600,496 wait:8)
my_narrow=(click:333,685 wait:3 scroll:200,500,10 wait:2 click:200,373 wait:8)
for locale in en zh_CN; do
  lang=C.UTF-8
  [ "$locale" = zh_CN ] && lang=zh_CN.UTF-8
  SHOT_AT=50 SHOT_LANG=$lang "$home" "$out/knowledge_${locale}_wide.png" "${wide[@]}" "${my_wide[@]}"
  SHOT_AT=50 SHOT_LANG=$lang "$home" "$out/knowledge_${locale}_narrow.png" "${narrow[@]}" "${my_narrow[@]}"
  SHOT_AT=58 SHOT_LANG=$lang "$home" "$out/article_${locale}_wide.png" "${wide[@]}" "${my_wide[@]}" click:900,172 wait:6
  SHOT_AT=58 SHOT_LANG=$lang "$home" "$out/article_${locale}_narrow.png" "${narrow[@]}" "${my_narrow[@]}" click:200,172 wait:6
done
