#!/usr/bin/env bash
# Memory of the signed-in window: starts the demo build against the local demo panel under a virtual
# display, signs in with the demo account (the home frame opens and imports the subscription), and
# reports the proportional set size (PSS, /proc/<pid>/smaps_rollup) with the home frame shown and some
# seconds after the window was hidden.
#
#   bench/home_memory.sh                  # configures the demo build and builds what it needs first
#   SKIP_BUILD=1 bench/home_memory.sh
#
# Targets: PSS < 80 MB shown, < 60 MB hidden.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
SHOWN_AT=${SHOWN_AT:-24}     # seconds after start: the home frame shown, the subscription applied
HIDE_AT=${HIDE_AT:-26}       # the program hides its window at this time
HIDDEN_AT=${HIDDEN_AT:-34}   # seconds after start: sampled with the window hidden

if [ -z "${INNER:-}" ]; then
  # shellcheck source=bench/demo_outer.sh
  source "$root/bench/demo_outer.sh"
  # A screen of the window's default size puts the window at the origin.
  demo_outer 750x600 -- "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
pss() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
start=$(date +%s.%N)
since() { echo "$(date +%s.%N) - $start" | bc; }
wait_until() { while (( $(echo "$(since) < $1" | bc) )); do sleep 0.2; done; }

env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG=C.UTF-8 MORVANE_HIDE_AFTER_MS=$((HIDE_AT * 1000)) \
  "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
sleep 6
# The fields of the wide sign-in layout at the default window size.
xdotool mousemove 500 283 click 1
xdotool type --delay 20 "demo@morvane.test"
xdotool mousemove 480 363 click 1
xdotool type --delay 20 "demo-password"
xdotool key Return

wait_until "$SHOWN_AT"
shown=$(pss "$app")
wait_until "$HIDDEN_AT"
hidden=$(pss "$app")
kill -TERM "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
printf 'home frame PSS shown  %6.1f MB (target < 80)\n' "$(echo "$shown / 1024" | bc -l)"
printf 'home frame PSS hidden %6.1f MB (target < 60)\n' "$(echo "$hidden / 1024" | bc -l)"
