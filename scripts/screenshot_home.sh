#!/usr/bin/env bash
# Signs in with the demo account of the local demo panel, then plays a few steps on the signed-in window
# and saves the window when the program's screenshot timer fires. The build must be the demo build that
# scripts/start.sh makes.
#
#   scripts/screenshot_home.sh output.png [step ...]
#
# Steps, played in order once the home frame shows:
#   size:WxH      resize the window
#   click:X,Y     click at window position X,Y
#   wait:S        wait S seconds
#   key:NAME      press a key (an xdotool key name, e.g. End or Page_Down)
#   type:TEXT     type TEXT into the focused field
#   scroll:X,Y,N  turn the mouse wheel N notches down at window position X,Y
#   down:X,Y      press the left button at window position X,Y and keep it down
#   drag:X,Y      move the pointer to X,Y in small steps (a drag while the button is down)
#   up            let go of the left button
#   screen        save the X screen cropped to the window as the output, and end there (the program's own
#                 capture draws a web view black)
# SHOT_AT (seconds after start, default 32) is when the window is saved; SHOT_SCREEN the virtual screen
# (default 1280x800); SHOT_LANG the locale (zh_CN.UTF-8 for Simplified Chinese); SHOT_THEME=dark (or light)
# the theme mode; SHOT_NO_SIGNIN=1 plays the steps on the sign-in page instead.
# the theme mode; SHOT_BEFORE a command run once the demo panel is up.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 output.png [step ...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out=$(realpath -m "$1")
shift
if [ -z "${INNER:-}" ]; then
  if [ -z "${SKIP_BUILD:-}" ]; then
    "$root/scripts/build.sh" --target morvane tarvoCore fake_panel >/dev/null
  fi
  "$build/bin/fake_panel" --port "${MORVANE_DEMO_PORT:-18787}" --dialect both --demo "${MORVANE_DEMO_DIALECT:-legacy}" >/dev/null &
  panel=$!
  trap 'kill "$panel" 2>/dev/null || true' EXIT
  sleep 1
  # SHOT_BEFORE: a command run once the demo panel is up (to prepare its data).
  if [ -n "${SHOT_BEFORE:-}" ]; then eval "$SHOT_BEFORE"; fi
  INNER=1 xvfb-run -a -s "-screen 0 ${SHOT_SCREEN:-1280x800}x24" "$0" "$out" "$@"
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
  LANG="${SHOT_LANG:-C.UTF-8}" MORVANE_SCREENSHOT="$out" MORVANE_SCREENSHOT_DELAY_MS="$((${SHOT_AT:-32} * 1000))" \
  "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
sleep 6
window=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
xdotool windowmove "$window" 0 0
sleep 1
if [ -z "${SHOT_NO_SIGNIN:-}" ]; then
  # The sign-in fields of the wide layout at the window's default size.
  xdotool mousemove 500 283 click 1
  xdotool type --delay 20 "${SHOT_EMAIL:-demo@morvane.test}"
  xdotool mousemove 480 363 click 1
  xdotool type --delay 20 "${SHOT_PASSWORD:-demo-password}"
  xdotool key Return
  # Sign-in, the subscription import and the first core start.
  sleep 12
fi
for step in "$@"; do
  # The program may replace its window (it does when the web engine first shows a page).
  found=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
  if [ -n "$found" ]; then window=$found; fi
  case "$step" in
    size:*) dims=${step#size:}; xdotool windowsize "$window" "${dims%x*}" "${dims#*x}" ;;
    click:*) pos=${step#click:}; xdotool mousemove "${pos%,*}" "${pos#*,}" click 1 ;;
    wait:*) sleep "${step#wait:}" ;;
    key:*) xdotool key "${step#key:}" ;;
    type:*) xdotool type --delay 20 "${step#type:}" ;;
    scroll:*) args=${step#scroll:}; IFS=, read -r sx sy sn <<<"$args"
      xdotool mousemove "$sx" "$sy" click --repeat "$sn" --delay 50 5 ;;
    down:*) pos=${step#down:}; xdotool mousemove "${pos%,*}" "${pos#*,}" mousedown 1 ;;
    drag:*) pos=${step#drag:}; tx=${pos%,*}; ty=${pos#*,}
      eval "$(xdotool getmouselocation --shell)"
      for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
        xdotool mousemove $((X + (tx - X) * i / 12)) $((Y + (ty - Y) * i / 12)); sleep 0.03
      done ;;
    up) xdotool mouseup 1 ;;
    screen) eval "$(xdotool getwindowgeometry --shell "$window")"
      import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
      exit 0 ;;
    *) echo "unknown step $step" >&2 ;;
  esac
  sleep 1
done
wait "$app"
