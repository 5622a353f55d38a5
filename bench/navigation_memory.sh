#!/usr/bin/env bash
# Memory over a long navigation walk: starts the demo build against the local demo panel under a
# virtual display, signs in with the demo account, closes the start-up dialogs and then walks, TRIPS
# times, the round trip Plans → More → My → tools sheet (opened, closed) → notice centre (opened,
# closed) → Home with the pointer and the keyboard, as a user would. Every SAMPLE_EVERY trips it prints
# the resident set (VmRSS) and the private memory (Private_Clean + Private_Dirty of
# /proc/<pid>/smaps_rollup) of the program.
#
#   flock /tmp/morvane-demo-panel.lock bench/navigation_memory.sh          # builds what it needs first
#   SKIP_BUILD=1 TRIPS=500 flock /tmp/morvane-demo-panel.lock bench/navigation_memory.sh
#
# The demo panel listens on a fixed port (MORVANE_DEMO_PORT, default 18787): run it under the lock as
# above so two runs never share it. Target: after the first 50 trips both figures stay within 2 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
export TRIPS=${TRIPS:-500}
export SAMPLE_EVERY=${SAMPLE_EVERY:-50}
# Seconds between two steps: long enough for a page to be built and shown on a loaded machine.
export STEP=${STEP:-0.25}

if [ -z "${INNER:-}" ]; then
  # shellcheck source=bench/demo_outer.sh
  source "$root/bench/demo_outer.sh"
  # A screen of the window's default size puts the window at the origin.
  demo_outer 750x600 -- "$@"
fi

home=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true
  [ -n "$app" ] && wait "$app" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG=C.UTF-8 "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
sleep 6
window=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
# The fields of the wide sign-in layout at the default window size.
xdotool mousemove 500 283 click 1
xdotool type --delay 20 "demo@morvane.test"
xdotool mousemove 480 363 click 1
xdotool type --delay 20 "demo-password"
xdotool key Return
# Sign-in, the subscription import, the first core start and the start-up dialogs.
sleep 25
found=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
[ -n "$found" ] && window=$found
xdotool windowfocus --sync "$window" 2>/dev/null || true
# The start-up notice and the check-in offer ("Later").
xdotool key Escape
sleep 1
xdotool mousemove 294 432 click 1
sleep 1
xdotool key Escape
sleep 1

click() { xdotool mousemove "$1" "$2" click 1; sleep "$STEP"; }
# Positions in the wide layout of the default window: the side bar's entries, its tools button and
# the start page's notice button.
trip() {
  click 50 266   # Plans
  click 50 338   # More
  click 50 412   # My
  click 50 563   # tools sheet
  xdotool key Escape; sleep "$STEP"
  click 50 195   # Home
  click 665 67   # notice centre
  xdotool key Escape; sleep "$STEP"
}

kb() { awk -v key="$2" '$1 == key { print $2 }' "$1"; }
sample() {
  local rss private
  rss=$(kb "/proc/$app/status" VmRSS:)
  private=$(awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum }' "/proc/$app/smaps_rollup")
  printf '%5d trips  resident %7.1f MB  private %7.1f MB\n' "$1" "$(echo "$rss / 1024" | bc -l)" \
    "$(echo "$private / 1024" | bc -l)"
}

sample 0
for ((i = 1; i <= TRIPS; i++)); do
  trip
  if ((i % SAMPLE_EVERY == 0)); then
    sleep 2
    sample "$i"
  fi
done
