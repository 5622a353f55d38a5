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
#
# A walk whose clicks stopped landing would read as flat memory, so the walk is checked as it goes: after
# every step of the first trip and of each sampled trip the side bar is read back from the screen (its
# highlighted entry, or the shade of an open sheet over it); every step of the first trip must change it,
# and every later trip must show the same picture at the same step. SHOTS=<dir> also keeps the whole
# window after each step of the first and the last trip.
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
  rm -rf "$home" "${checks:-}"
}
trap cleanup EXIT

env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG=C.UTF-8 "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
# shellcheck source=bench/demo_outer.sh
source "$root/bench/demo_outer.sh"
demo_sign_in
xdotool windowfocus --sync "$window" 2>/dev/null || true
# The start-up notice and the check-in offer ("Later").
xdotool key Escape
sleep 1
xdotool mousemove 294 432 click 1
sleep 1
xdotool key Escape
sleep 1

checks=$(mktemp -d)
missed=0 previous=""
# seen TRIP STEP: compares the side bar after STEP with the first trip's (see above).
seen() {
  local trip=$1 step=$2 strip="$checks/$2.$1.png" first="$checks/$2.1.png"
  if [ "$trip" != 1 ] && ((trip % SAMPLE_EVERY != 0 && trip != TRIPS)); then return 0; fi
  # Whatever is still moving (a sheet sliding in) settles first.
  sleep 0.5
  import -window root -crop 100x560+0+40 +repage "$strip"
  if [ -n "${SHOTS:-}" ] && { [ "$trip" = 1 ] || [ "$trip" = "$TRIPS" ]; }; then
    mkdir -p "$SHOTS"
    import -window root -crop 750x600+0+0 +repage "$SHOTS/trip$(printf %04d "$trip")_$step.png"
  fi
  if [ "$trip" = 1 ]; then
    if [ -n "$previous" ] && [ "$(differs "$strip" "$previous")" = 0 ]; then
      echo "trip 1: step $step changed nothing on the screen" >&2
      missed=$((missed + 1))
    fi
    previous=$strip
  elif [ "$(differs "$strip" "$first")" != 0 ]; then
    echo "trip $trip: step $step shows another screen than in trip 1" >&2
    missed=$((missed + 1))
  fi
  [ "$trip" = 1 ] || rm -f "$strip"
}
# differs A B: 1 when more than 2 % of the pixels differ (antialiasing and the breathing aura's glow
# below the side bar stay under that), else 0.
differs() {
  local ae
  ae=$(compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 || true)
  ae=${ae%% *}
  if [ "${ae%.*}" -gt 1120 ]; then echo 1; else echo 0; fi
}

click() { xdotool mousemove "$1" "$2" click 1; sleep "$STEP"; }
# Positions in the wide layout of the default window: the side bar's entries, its tools button and
# the start page's notice button.
trip() {
  local n=$1
  click 50 266; seen "$n" 1_plans
  click 50 338; seen "$n" 2_more
  click 50 412; seen "$n" 3_my
  click 50 563; seen "$n" 4_tools
  xdotool key Escape; sleep "$STEP"; seen "$n" 5_tools_closed
  click 50 195; seen "$n" 6_home
  click 665 67; seen "$n" 7_notices
  xdotool key Escape; sleep "$STEP"; seen "$n" 8_notices_closed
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
  trip "$i"
  if ((i % SAMPLE_EVERY == 0)); then
    sleep 2
    sample "$i"
  fi
done
if [ "$missed" -gt 0 ]; then
  echo "$missed checked steps did not land as in the first trip: the figures above are not of the walk" >&2
  exit 1
fi
echo "every checked step landed as in the first trip"
