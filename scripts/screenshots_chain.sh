#!/usr/bin/env bash
# The screenshots of the chain-proxy list (light in English and Simplified Chinese, wide and narrow, and
# dark) and of its edit page: rendered by their screenshot test under a virtual display, wide (the
# 1100 × 720 window with the page in its side sheet of 400) and narrow (the page alone at 400 × 720).
#
#   scripts/screenshots_chain.sh
#   SKIP_BUILD=1 scripts/screenshots_chain.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target pages_views_tests >/dev/null
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
env -u LANGUAGE -u LC_ALL HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=xcb MORVANE_SCREENSHOT_DIR="$root/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/pages_views_tests" --gtest_filter='ViewScreenshots.ChainProxy' >/dev/null
echo "saved the chain-proxy pages in $root/docs/screenshots"
