#!/usr/bin/env bash
# Starts the program signed out against the local demo panel with every registration option on, plays a
# few steps on the sign-in page (open the registration or reset page, type, press keys), saves the screen's
# top-left corner the size of the window and ends the program with SIGTERM. The screen is read from the
# display rather than by the program's own grab: the Turnstile check is a web view, which a widget grab
# does not draw. The build must be the demo build that scripts/start.sh makes.
#
#   scripts/screenshot_forms.sh output.png [step ...]
#
# Steps, played in order once the sign-in page shows:
#   size:WxH      resize the window
#   click:X,Y     click at window position X,Y
#   type:TEXT     type TEXT into the focused field
#   key:NAME      press a key (xdotool key names: Tab, Return, ctrl+a ...)
#   scroll:X,Y,N  turn the mouse wheel N notches down at window position X,Y
#   wait:S        wait S seconds
# SHOT_LANG the locale; SHOT_THEME the theme mode; MORVANE_DEMO_DIALECT the panel's dialect (legacy by
# default). The Turnstile check loads the demo panel's loopback provider.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 output.png [step ...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
out=$(realpath -m "$1")
shift
if [ -z "${INNER:-}" ]; then
  if [ -z "${SKIP_BUILD:-}" ]; then
    "$root/scripts/build.sh" --target morvane tarvoCore fake_panel morvane_webview >/dev/null
  fi
  "$build/bin/fake_panel" --port "$port" --dialect both --demo "${MORVANE_DEMO_DIALECT:-legacy}" \
    --register-options all >/dev/null &
  panel=$!
  trap 'kill "$panel" 2>/dev/null || true' EXIT
  sleep 1
  INNER=1 xvfb-run -a -s "-screen 0 ${SHOT_SCREEN:-1280x800}x24" "$0" "$out" "$@"
  test -s "$out"
  echo "saved $out"
  exit 0
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The web engine will not start its sandbox as root (a container); it runs without one there.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
. "$root/scripts/screenshot_prefs.sh"
seed_preferences "$home"
mkdir -p "$(dirname "$out")"
env -u XDG_CURRENT_DESKTOP -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" MORVANE_INSTANCE_PATH="$home/morvane.instance" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  LANG="${SHOT_LANG:-C.UTF-8}" MORVANE_TURNSTILE_ORIGIN="http://127.0.0.1:$port" \
  "$build/bin/morvane" >/dev/null 2>&1 &
app=$!
sleep 6
window=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
xdotool windowmove "$window" 0 0
sleep 1
size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
for step in "$@"; do
  case "$step" in
    size:*) size=${step#size:}; xdotool windowsize "$window" "${size%x*}" "${size#*x}" ;;
    scroll:*) args=${step#scroll:}; IFS=, read -r x y n <<<"$args"; xdotool mousemove "$x" "$y" click --repeat "$n" 5 ;;
    click:*) pos=${step#click:}; xdotool mousemove "${pos%,*}" "${pos#*,}" click 1 ;;
    type:*) xdotool type --delay 20 "${step#type:}" ;;
    key:*) xdotool key "${step#key:}" ;;
    wait:*) sleep "${step#wait:}" ;;
    *) echo "unknown step $step" >&2 ;;
  esac
  sleep 1
done
import -window root -crop "$size+0+0" +repage "$out"
kill -TERM "$app"
wait "$app"
