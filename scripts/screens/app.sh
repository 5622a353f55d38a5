#!/usr/bin/env bash
# Takes one screenshot of the program against the local demo panel: starts the panel, starts the program
# under a virtual display in a fresh home, signs in with the demo account (unless SHOT_NO_SIGNIN is set),
# plays the steps and saves the window. Run by scripts/screenshots.sh, which holds the demo panel's lock
# around it and sets the environment from its table; the build must be the demo build it makes.
#
#   scripts/screens/app.sh output.png [step ...]
#
# Steps, played in order once the home frame (or the sign-in page) shows:
#   size:WxH      resize the window
#   click:X,Y     click at window position X,Y; click:X,Y,N clicks N times, half a second apart (taps
#                 that must follow each other quickly, yet not as double clicks); the pointer then leaves
#                 the window
#   wait:S        wait S seconds
#   key:NAME      press a key (an xdotool key name, e.g. End, Escape or ctrl+a)
#   type:TEXT     type TEXT into the focused field
#   scroll:X,Y,N  turn the mouse wheel N notches down at window position X,Y (up for a negative N)
#   down:X,Y      press the left button at window position X,Y and keep it down
#   drag:X,Y      move the pointer to X,Y in small steps (a drag while the button is down)
#   up            let go of the left button
#   screen        save the X screen cropped to the window and end there; the program's own capture draws
#                 a web view black, so a shot showing one ends with this step
# Without a final `screen` the program saves its window SHOT_AT seconds after start (default 32).
#
# With SHOT_BUS set, the output is what the accessibility bus shows of the window once the steps have been
# played (tools/bus_tree.py writes it as JSON) instead of a picture: the program runs on a session bus of
# its own with its accessibility bridge on.
#
# Environment: SHOT_LANG the locale (LANG), SHOT_THEME light or dark, SHOT_SCREEN the virtual screen
# (default 1280x800), SHOT_EMAIL and SHOT_PASSWORD the account, SHOT_POPUPS the pop-ups left to open
# (see prefs.sh), MORVANE_DEMO_PORT and MORVANE_DEMO_DIALECT the demo panel, SHOT_PANEL_ARGS further
# arguments of the panel, SHOT_BEFORE a preparation of the panel's data (cancel-order: the legacy demo
# account's unpaid order is cancelled, so that Buy now can make a new one), SHOT_BROWSER the desktop's
# browser (stub: one that takes every link; none: no xdg-open at all).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 output.png [step ...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
out=$(realpath -m "$1")
shift
if [ -z "${INNER:-}" ]; then
  # shellcheck disable=SC2086 # the panel's further arguments are words
  "$build/bin/fake_panel" --port "$port" --dialect both --demo "${MORVANE_DEMO_DIALECT:-legacy}" \
    ${SHOT_PANEL_ARGS:-} >/dev/null &
  panel=$!
  scratch=$(mktemp -d)
  trap 'kill "$panel" 2>/dev/null || true; rm -rf "$scratch"' EXIT
  sleep 1
  case "${SHOT_BEFORE:-}" in
    "") ;;
    cancel-order)
      curl -s -o /dev/null -X POST -H 'Authorization: legacy-demo-token' -d trade_no=2026000000005 \
        "http://127.0.0.1:$port/api/v1/user/order/cancel" ;;
    *) echo "unknown preparation $SHOT_BEFORE" >&2; exit 2 ;;
  esac
  case "${SHOT_BROWSER:-}" in
    "") ;;
    stub)
      printf '#!/bin/sh\nexit 0\n' >"$scratch/xdg-open"
      chmod +x "$scratch/xdg-open"
      PATH="$scratch:$PATH" ;;
    none)
      PATH=$(IFS=:; for dir in $PATH; do [ -x "$dir/xdg-open" ] || printf '%s:' "$dir"; done)
      PATH=${PATH%:} ;;
    *) echo "unknown browser $SHOT_BROWSER" >&2; exit 2 ;;
  esac
  # Taken beside the output and moved over it once saved, so a failed shot leaves the old picture.
  bus=()
  [ -z "${SHOT_BUS:-}" ] || bus=(dbus-run-session --)
  INNER=1 PATH="$PATH" "${bus[@]}" xvfb-run -a -s "-screen 0 ${SHOT_SCREEN:-1280x800}x24" "$0" "$scratch/shot.png" "$@" \
    2> >(grep -v '^dbus-daemon\|^SpiRegistry' >&2)
  test -s "$scratch/shot.png"
  mkdir -p "$(dirname "$out")"
  mv "$scratch/shot.png" "$out"
  exit 0
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$here/prefs.sh"
seed_preferences "$home"
mkdir -p "$(dirname "$out")"
# The program saves its own window unless the steps end on the screen.
own=(MORVANE_SCREENSHOT="$out" MORVANE_SCREENSHOT_DELAY_MS="$((${SHOT_AT:-32} * 1000))")
if [ $# -gt 0 ] && [ "${!#}" = screen ]; then own=(); fi
if [ -n "${SHOT_BUS:-}" ]; then own=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); fi
# The web engine finds no GPU under Xvfb and draws in software; as root it runs without its sandbox.
env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG="${SHOT_LANG:-C.UTF-8}" MORVANE_TURNSTILE_ORIGIN="http://127.0.0.1:$port" \
  QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" "${own[@]}" \
  "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
started=$SECONDS
acted=0
sleep 6
# A shot saved early (at=6 and no steps) may have ended the program already: a search that waits for its
# window would then wait for ever.
alive() { local state; state=$(ps -o stat= -p "$app" 2>/dev/null) && [[ $state != Z* ]]; }
window=""
while [ -z "$window" ] && alive; do
  window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] || sleep 0.2
done
if [ -z "$window" ]; then
  if [ $# -eq 0 ] && [ -n "${SHOT_NO_SIGNIN:-}" ]; then
    wait "$app"
    exit
  fi
  echo "the program ended before its window showed" >&2
  exit 3
fi
if ! xdotool windowmove "$window" 0 0 && alive; then exit 3; fi
sleep 1
# After a click the pointer is parked in the screen's far corner, off the window, so that no picture catches
# a button in its hover state.
eval "$(xdotool getdisplaygeometry --shell)"
park() { xdotool mousemove $((WIDTH - 1)) $((HEIGHT - 1)); }
if [ -z "${SHOT_NO_SIGNIN:-}" ]; then
  # The sign-in fields of the wide layout at the window's default size.
  xdotool mousemove 500 283 click 1
  xdotool type --delay 20 "${SHOT_EMAIL:-demo@morvane.test}"
  xdotool mousemove 480 363 click 1
  xdotool type --delay 20 "${SHOT_PASSWORD:-demo-password}"
  xdotool key Return
  park
  # Sign-in, the subscription import and the first core start.
  sleep 12
fi
for step in "$@"; do
  # The program may replace its window (it does when the web engine first shows a page).
  found=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
  if [ -n "$found" ]; then window=$found; fi
  case "$step" in
    size:*) dims=${step#size:}; xdotool windowsize "$window" "${dims%x*}" "${dims#*x}" ;;
    click:*) IFS=, read -r cx cy cn <<<"${step#click:}"
      xdotool mousemove "$cx" "$cy" click --repeat "${cn:-1}" --delay 500 1
      park ;;
    wait:*) sleep "${step#wait:}" ;;
    key:*) xdotool key "${step#key:}" ;;
    type:*) xdotool type --delay 20 "${step#type:}" ;;
    scroll:*) args=${step#scroll:}; IFS=, read -r sx sy sn <<<"$args"
      if [ "$sn" -lt 0 ]; then wheel=4; sn=$((-sn)); else wheel=5; fi
      xdotool mousemove "$sx" "$sy" click --repeat "$sn" --delay 50 "$wheel" ;;
    down:*) pos=${step#down:}; xdotool mousemove "${pos%,*}" "${pos#*,}" mousedown 1 ;;
    drag:*) pos=${step#drag:}; tx=${pos%,*}; ty=${pos#*,}
      eval "$(xdotool getmouselocation --shell)"
      for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
        xdotool mousemove $((X + (tx - X) * i / 12)) $((Y + (ty - Y) * i / 12)); sleep 0.03
      done ;;
    up) xdotool mouseup 1 ;;
    screen) [ -z "${SHOT_BUS:-}" ] || break
      eval "$(xdotool getwindowgeometry --shell "$window")"
      import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
      exit 0 ;;
    *) echo "unknown step $step" >&2; kill "$app"; exit 2 ;;
  esac
  case "$step" in wait:*) ;; *) acted=$((SECONDS - started)) ;; esac
  sleep 1
done
if [ -n "${SHOT_BUS:-}" ]; then
  /usr/bin/python3 "$root/tools/bus_tree.py" "$app" >"$out"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  exit 0
fi
# On a loaded machine the steps may outlast the program's timer, which then saved the screen half-way. (A
# last wait may outlast it: a drag is held while the window is saved.)
if [ "$acted" -ge "${SHOT_AT:-32}" ]; then
  echo "the last step came $acted s after start, past at=${SHOT_AT:-32}: the picture is not taken" >&2
  kill "$app" 2>/dev/null || true
  exit 3
fi
wait "$app"
