#!/usr/bin/env bash
# Idle processor time of the signed-in program on the home page: starts the demo build against the local
# demo panel under a virtual display, signs in with the demo account and, once the home page shows,
# measures the share of one core the program's process uses (user + system time from /proc/<pid>/stat)
# over a window of seconds in five states:
#   focused    the window shown and focused, the proxy stopped (the aura breathes, the notice scrolls)
#   connected  the same with the proxy connected (the aura's ripples and arcs turn); connected from here on
#   unfocused  another window focused (the traffic figures still change every few seconds)
#   unmapped   the window unmapped, as a minimised one is
#   hidden     the program's own window hidden
#
#   flock /tmp/morvane-demo-panel.lock bench/home_idle_cpu.sh          # builds what it needs first
#   SKIP_BUILD=1 SECONDS_PER_STATE=60 flock /tmp/morvane-demo-panel.lock bench/home_idle_cpu.sh
#   KEEP_DIALOGS=1 ...                     # measures with the start-up dialogs left open over the page
#
# The demo panel listens on a fixed port (MORVANE_DEMO_PORT, default 18787): run it under the lock as
# above so two runs never share it. Targets: focused and connected < 3 % of a core; unfocused, unmapped
# and hidden < 0.5 %.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
export SECONDS_PER_STATE=${SECONDS_PER_STATE:-30}
SETTLE=${SETTLE:-5}

if [ -z "${INNER:-}" ]; then
  # The unfocused state focuses an empty window of its own; without it the run would wait for it forever.
  if [ -n "${SKIP_BUILD:-}" ] && [ ! -x "$build/bin/empty_window" ]; then
    echo "$build/bin/empty_window is missing: build it (scripts/build.sh --target empty_window) or run without SKIP_BUILD" >&2
    exit 1
  fi
  # shellcheck source=bench/demo_outer.sh
  source "$root/bench/demo_outer.sh"
  demo_outer 1280x800 empty_window -- "$@"
fi

home=$(mktemp -d)
out=$(mktemp)
app=""
other=""
cleanup() {
  [ -n "$other" ] && kill "$other" 2>/dev/null || true
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true
  [ -n "$app" ] && wait "$app" 2>/dev/null || true
  rm -rf "$home" "$out"
}
trap cleanup EXIT

# Processor time of a process in clock ticks (user + system, every thread).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
measure() {
  local name=$1 before after
  sleep "$SETTLE"
  before=$(ticks "$app")
  sleep "$SECONDS_PER_STATE"
  after=$(ticks "$app")
  printf '%-10s %6.2f %% of a core over %s s\n' "$name" \
    "$(echo "($after - $before) * 100 / $hz / $SECONDS_PER_STATE" | bc -l)" "$SECONDS_PER_STATE"
}

# The window hides itself once the four other states have been measured.
hide_at=$(( (45 + 4 * (SETTLE + SECONDS_PER_STATE) + 10) * 1000 ))
env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG=C.UTF-8 MORVANE_HIDE_AFTER_MS=$hide_at \
  "$build/bin/morvane" >"$out" 2>/dev/null &
app=$!
# shellcheck source=bench/demo_outer.sh
source "$root/bench/demo_outer.sh"
demo_sign_in

xdotool windowfocus --sync "$window"
# The start-up dialogs (the newest notice, the check-in offer) are closed first, unless asked to stay:
# the figure is the home page's own.
if [ -z "${KEEP_DIALOGS:-}" ]; then
  xdotool key Escape
  sleep 1
  xdotool mousemove 294 432 click 1   # "Later"
  sleep 1
  xdotool key Escape
  sleep 1
fi
# The pointer rests off the window.
xdotool mousemove 1000 700
measure focused

# The connect disk in the middle of the home page of the default window at the origin.
xdotool mousemove 425 240 click 1
sleep 4
xdotool mousemove 1000 700
core=$(pgrep -P "$app" tarvoCore | head -n 1 || true)
if [ -z "$core" ] || ! ss -ltnp 2>/dev/null | grep -q "pid=$core,"; then
  echo "the proxy did not start: the connected figure is not that of a connected window" >&2
fi
measure connected

"$build/bin/empty_window" >/dev/null 2>&1 &
other=$!
sleep 2
other_window=$(xdotool search --sync --onlyvisible --pid "$other" | head -n 1)
xdotool windowfocus --sync "$other_window"
xdotool mousemove --window "$other_window" 10 10
measure unfocused

xdotool windowunmap --sync "$window"
measure unmapped

while ! grep -q '^hidden' "$out"; do sleep 0.5; done
measure hidden
