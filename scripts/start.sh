#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (under a virtual display when none exists).
#
# A build that names no remote-configuration source runs against the local demo panel: a loopback panel
# with one demo account per dialect, started here and stopped when the program exits. Set
# MORVANE_DEMO_DIALECT=ppanel for the PPanel dialect (default: legacy) and MORVANE_DEMO_PORT for its port.
# The dialect is the panel's choice at start (the program reads /remote-config/demo.json), so switching it
# starts at once without a rebuild; a new port configures the build anew.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/install_deps.sh"

dialect="${MORVANE_DEMO_DIALECT:-legacy}"
port="${MORVANE_DEMO_PORT:-18787}"
case "$dialect" in legacy | ppanel) ;; *) echo "MORVANE_DEMO_DIALECT must be legacy or ppanel" >&2; exit 2 ;; esac
demo_source="http://127.0.0.1:$port/remote-config/demo.json"

configured=""
if [ -f "$build/CMakeCache.txt" ]; then
  configured=$(sed -n 's/^MORVANE_CONFIG_SOURCE_0:STRING=//p' "$build/CMakeCache.txt")
fi
demo=0
case "$configured" in
  "" | http://127.0.0.1:*/remote-config/*) demo=1 ;;
esac

if [ "$demo" = 1 ]; then
  if [ "$configured" != "$demo_source" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMORVANE_CONFIG_SOURCE_0="$demo_source" -DMORVANE_CONFIG_SOURCE_1="" >/dev/null
  fi
  "$root/scripts/build.sh" --target morvane tarvoCore fake_panel
  "$build/bin/fake_panel" --port "$port" --dialect both --demo "$dialect" &
  panel=$!
  trap 'kill "$panel" 2>/dev/null || true' EXIT
  sleep 1
  echo "Demo panel ($dialect dialect): sign in with the $dialect demo account printed above."
else
  "$root/scripts/build.sh" --target morvane tarvoCore
fi

app="$build/bin/morvane"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$app"
else
  "$app"
fi
