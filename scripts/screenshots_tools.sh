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
# The deepest pages are reached about 41 seconds after start.
export SHOT_AT="${SHOT_AT:-45}"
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

"$home" "$out/tools_en_wide.png" "${wide[@]}" "${tools[@]}"
SHOT_LANG=zh_CN.UTF-8 "$home" "$out/tools_zh_CN_wide.png" "${wide[@]}" "${tools[@]}"
SHOT_THEME=dark "$home" "$out/tools_dark_en_wide.png" "${wide[@]}" "${tools[@]}"
"$home" "$out/language_dialog_en_wide.png" "${wide[@]}" "${tools[@]}" "${language[@]}"
"$home" "$out/basic_config_en_wide.png" "${wide[@]}" "${tools[@]}" "${basic[@]}"
"$home" "$out/network_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${network[@]}"
"$home" "$out/dns_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${dns[@]}"
"$home" "$out/ports_dialog_en_wide.png" "${wide[@]}" "${tools[@]}" "${basic[@]}" "${port[@]}" "${expand[@]}"
"$home" "$out/list_page_en_wide.png" "${wide[@]}" "${tools[@]}" "${advanced[@]}" "${network[@]}" "${bypass[@]}"
# The narrow window has no side bar: the sheet is opened in the wide window, which is then narrowed.
"$home" "$out/tools_en_narrow.png" "${wide[@]}" "${tools[@]}" size:400x720 wait:2
