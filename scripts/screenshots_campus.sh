#!/usr/bin/env bash
# The screenshots of the campus-network tile's dialogs (docs/screenshots/README.md says what each shows).
# The tile is shown on its own by build/bin/campus_tile_preview (the tile's line set to "Line 1"), under
# Xvfb on the first free display from :815 (or from CAMPUS_DISPLAY). Called by scripts/screenshots.sh with
# SKIP_BUILD=1 after the demo build; run alone:
#
#   scripts/screenshots_campus.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target campus_tile_preview >/dev/null
fi
mkdir -p "$out"

shot() { # file screen size locale theme
  LANG=C.UTF-8 xvfb-run -a -n "${CAMPUS_DISPLAY:-815}" -s "-screen 0 1280x800x24" \
    "$build/bin/campus_tile_preview" "$out/$1" "$2" "$3" "$4" "$5"
  echo "saved $out/$1"
}

shot campus_picker_en_wide.png picker 1100x720 en light
shot campus_picker_zh_CN_wide.png picker 1100x720 zh_CN light
shot campus_picker_en_narrow.png picker 400x720 en light
shot campus_picker_zh_CN_narrow.png picker 400x720 zh_CN light
shot campus_picker_dark_en_wide.png picker 1100x720 en dark
shot campus_confirm_en_wide.png confirm 1100x720 en light
shot campus_confirm_zh_CN_wide.png confirm 1100x720 zh_CN light
shot campus_confirm_en_narrow.png confirm 400x720 en light
