#!/usr/bin/env bash
# The support screens of docs/screenshots: the ticket list, the create dialog, the ticket detail (also on a
# PPanel panel, with the operators' picture) and a customer-service chat loading and loaded, in 1100 x 720 (a side sheet 450 wide) and 400 x 720 (a page),
# in English and Simplified Chinese, and the dark theme in English.
#
#   scripts/screenshots_support.sh      # builds the picture program unless SKIP_BUILD is set
#
# The pages run against the fake panel's support tickets and loopback Chatwoot page inside the picture
# program (tests/pages/support_web_core/screenshot_test.cpp) under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target pages_support_web_core_tests morvane_webview >/dev/null
fi
mkdir -p "$out"

shoot() {
  env MORVANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox "$@" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/pages_support_web_core_tests" \
    --gtest_filter='SupportScreenshots.*' >/dev/null 2>&1
}

shoot SHOT_LOCALE=en SHOT_SIZE=wide
shoot SHOT_LOCALE=en SHOT_SIZE=narrow
shoot SHOT_LOCALE=zh_CN SHOT_SIZE=wide
shoot SHOT_LOCALE=zh_CN SHOT_SIZE=narrow
shoot SHOT_LOCALE=en SHOT_SIZE=wide SHOT_THEME=dark
