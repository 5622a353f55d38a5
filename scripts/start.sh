#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (under a virtual display when none exists).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
"$root/scripts/build.sh" --target morvane
app="${MORVANE_BUILD_DIR:-$root/build}/bin/morvane"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$app"
fi
exec "$app"
