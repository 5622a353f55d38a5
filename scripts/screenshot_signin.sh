#!/usr/bin/env bash
# Signs in on the sign-in page against the local demo panel and saves the window some seconds later:
# the home frame after a good sign-in, or the page's failure text after a bad one. The build must be the
# demo build that scripts/start.sh makes.
#
#   scripts/screenshot_signin.sh output.png email password
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 output.png email password" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out=$(realpath -m "$1")
email=$2
password=$3
if [ -z "${INNER:-}" ]; then
  if [ -z "${SKIP_BUILD:-}" ]; then
    "$root/scripts/build.sh" --target morvane tarvoCore fake_panel >/dev/null
  fi
  "$build/bin/fake_panel" --port "${MORVANE_DEMO_PORT:-18787}" --dialect both --demo "${MORVANE_DEMO_DIALECT:-legacy}" >/dev/null &
  panel=$!
  trap 'kill "$panel" 2>/dev/null || true' EXIT
  sleep 1
  # A screen of the window's default size puts the window at the origin.
  INNER=1 xvfb-run -a -s "-screen 0 750x600x24" "$0" "$out" "$email" "$password"
  test -s "$out"
  echo "saved $out"
  exit 0
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$root/scripts/screenshot_prefs.sh"
seed_preferences "$home"
mkdir -p "$(dirname "$out")"
env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG="${SHOT_LANG:-C.UTF-8}" MORVANE_SCREENSHOT="$out" MORVANE_SCREENSHOT_DELAY_MS=16000 \
  "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
sleep 6
# The fields of the wide layout at the default window size.
xdotool mousemove 500 283 click 1
xdotool type --delay 20 "$email"
xdotool mousemove 480 363 click 1
xdotool type --delay 20 "$password"
xdotool key Return
wait "$app"
