#!/usr/bin/env bash
# The screenshots of the Tools sheet and the settings pages it opens (docs/screenshots/README.md says what
# each shows). Called by scripts/screenshots.sh with SKIP_BUILD=1 after the demo build; run alone it takes
# the same environment:
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18787 scripts/screenshots_tools.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
# The deepest pages are reached about 45 seconds after start.
export SHOT_AT="${SHOT_AT:-50}"
wide=(size:1100x720 wait:2)
# The side bar's gear, then the rows of the Tools sheet and of the pages it opens.
tools=(click:50,684 wait:2)
language=(click:900,286 wait:2)
basic=(click:900,434 wait:2)
advanced=(click:900,513 wait:2)
port=(click:900,334 wait:2)
network=(click:900,130 wait:2)
dns=(click:900,198 wait:2)
expand=(click:420,446 wait:2)
bypass=(click:900,335 wait:2)
# The same rows in Chinese, where fewer subtitles wrap.
zh_language=(click:900,290 wait:2)
zh_basic=(click:900,430 wait:2)
zh_advanced=(click:900,500 wait:2)
zh_bypass=(click:900,309 wait:2)

"$home" "$out/tools_en_wide.png" "${wide[@]}" "${tools[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/tools_zh_CN_wide.png" "${wide[@]}" "${tools[@]}"
SHOT_THEME=dark "$home" "$out/tools_dark_en_wide.png" "${wide[@]}" "${tools[@]}"
"$home" "$out/language_dialog_en_wide.png" "${wide[@]}" "${tools[@]}" "${language[@]}"
"$home" "$out/basic_config_en_wide.png" "${wide[@]}" "${tools[@]}" "${basic[@]}"
"$home" "$out/network_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${network[@]}"
"$home" "$out/dns_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${dns[@]}"
"$home" "$out/ports_dialog_en_wide.png" "${wide[@]}" "${tools[@]}" "${basic[@]}" "${port[@]}" "${expand[@]}"
"$home" "$out/list_page_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${network[@]}" "${bypass[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/language_dialog_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_language[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/basic_config_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_basic[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/network_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_advanced[@]}" "${network[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/dns_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_advanced[@]}" "${dns[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/ports_dialog_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_basic[@]}" "${port[@]}" \
  "${expand[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/list_page_zh_CN_wide.png" "${wide[@]}" "${tools[@]}" "${zh_advanced[@]}" \
  "${network[@]}" "${zh_bypass[@]}"
# The narrow window has no side bar: the sheet is opened in the wide window, which is then narrowed; its rows
# keep opening side sheets, here as wide as the window.
narrowed=(size:400x720 wait:2)
n_advanced=(click:200,513 wait:2)
n_network=(click:200,130 wait:2)
n_dns=(click:200,198 wait:2)
n_bypass=(click:200,335 wait:2)
zh_n_basic=(click:200,430 wait:2)
zh_n_advanced=(click:200,500 wait:2)
zh_n_bypass=(click:200,309 wait:2)
"$home" "$out/tools_en_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/tools_zh_CN_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/basic_config_zh_CN_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" \
  "${zh_n_basic[@]}"
"$home" "$out/network_en_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" "${n_advanced[@]}" "${n_network[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/network_zh_CN_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" \
  "${zh_n_advanced[@]}" "${n_network[@]}"
"$home" "$out/dns_en_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" "${n_advanced[@]}" "${n_dns[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/dns_zh_CN_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" \
  "${zh_n_advanced[@]}" "${n_dns[@]}"
"$home" "$out/list_page_en_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" "${n_advanced[@]}" "${n_network[@]}" \
  "${n_bypass[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/list_page_zh_CN_narrow.png" "${wide[@]}" "${tools[@]}" "${narrowed[@]}" \
  "${zh_n_advanced[@]}" "${n_network[@]}" "${zh_n_bypass[@]}"
# The narrow window's own way in: the last entry of the account centre ("My"), which opens the Tools as a page.
narrow=(size:400x720 wait:2 click:333,685 wait:3 scroll:200,400,20 wait:2 click:120,528 wait:2)
n_page_language=(click:200,286 wait:2)
zh_n_page_language=(click:200,290 wait:2)
n_page_basic=(click:200,424 wait:2)
n_page_port=(click:200,334 wait:2)
zh_n_page_port=(click:200,338 wait:2)
n_expand=(click:70,446 wait:2)
"$home" "$out/language_dialog_en_narrow.png" "${narrow[@]}" "${n_page_language[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/language_dialog_zh_CN_narrow.png" "${narrow[@]}" "${zh_n_page_language[@]}"
"$home" "$out/basic_config_en_narrow.png" "${narrow[@]}" "${n_page_basic[@]}"
"$home" "$out/ports_dialog_en_narrow.png" "${narrow[@]}" "${n_page_basic[@]}" "${n_page_port[@]}" "${n_expand[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/ports_dialog_zh_CN_narrow.png" "${narrow[@]}" "${zh_n_basic[@]}" \
  "${zh_n_page_port[@]}" "${n_expand[@]}"
