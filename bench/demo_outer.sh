# Sourced by the benchmarks that drive the signed-in program against the local demo panel. Outside the
# virtual display, demo_outer builds the demo build (Release, reading its remote configuration from the
# demo panel; skipped with SKIP_BUILD=1), starts the demo panel and runs the calling script again inside
# xvfb-run with INNER=1; it never returns. The caller sets root, build and port first.
#
#   demo_outer <screen WxH> [extra build targets ...] -- "$@"
demo_outer() {
  local screen=$1
  shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    targets+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  if [ -z "${SKIP_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMORVANE_CONFIG_SOURCE_0="http://127.0.0.1:$port/remote-config/demo.json" \
      -DMORVANE_CONFIG_SOURCE_1="" >/dev/null
    "$root/scripts/build.sh" --target morvane tarvoCore fake_panel "${targets[@]}" >/dev/null
  fi
  "$build/bin/fake_panel" --port "$port" --dialect both --demo legacy >/dev/null 2>&1 &
  demo_panel_pid=$!
  trap 'kill "$demo_panel_pid" 2>/dev/null || true' EXIT
  sleep 1
  INNER=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$@"
  exit 0
}

# Inside the virtual display, once the program runs as $app: waits for its window, puts it at the origin
# of the screen where the clicks below expect it, signs in with the demo account and waits out the
# sign-in, the subscription import, the first core start and the start-up dialogs. Sets window to the
# program's window.
demo_sign_in() {
  sleep 6
  window=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 1
  # The sign-in fields of the wide layout at the window's default size.
  xdotool mousemove 500 283 click 1
  xdotool type --delay 20 "demo@morvane.test"
  xdotool mousemove 480 363 click 1
  xdotool type --delay 20 "demo-password"
  xdotool key Return
  sleep 25
  local found
  found=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
  if [ -n "$found" ]; then window=$found; fi
}
