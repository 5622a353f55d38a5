#!/usr/bin/env bash
# Starts the program against a fresh temporary home (under a virtual display when there is none),
# lets it settle, saves its window to docs/screenshots/signin_en_wide.png (or the path given) and exits cleanly.
#
#   scripts/screenshot.sh [output.png]
#
# SHOT_LANG picks the locale (default C.UTF-8, English; zh_CN.UTF-8 for Simplified Chinese); SHOT_THEME=dark
# (or light) the theme mode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out=$(realpath -m "${1:-$root/docs/screenshots/signin_en_wide.png}")
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target morvane tarvoCore >/dev/null
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$root/scripts/screenshot_prefs.sh"
seed_preferences "$home"
mkdir -p "$(dirname "$out")"
run=(env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
     XDG_CACHE_HOME="$home/.cache" LANG="${SHOT_LANG:-C.UTF-8}" MORVANE_SCREENSHOT="$out"
     MORVANE_SCREENSHOT_DELAY_MS="${DELAY_MS:-6000}" "$build/bin/morvane")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}"
else
  "${run[@]}"
fi
test -s "$out"
echo "saved $out"
