#!/usr/bin/env bash
# The override-script screens of docs/screenshots: the script list (one script applied to the
# subscription) and the editor with a YAML text and its find panel, in 1100 x 720 (the page in its side
# sheet) and 400 x 720 (the page alone), in English and Simplified Chinese, and the list in the dark theme.
#
#   scripts/screenshots_scripts.sh      # builds the picture program unless SKIP_BUILD is set
#
# The pages are drawn by the picture test of the editor (tests/pages/editor/screenshot_test.cpp) under a
# virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target pages_editor_tests >/dev/null
fi
mkdir -p "$out"
env MORVANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/pages_editor_tests" \
  --gtest_filter='ScriptScreenshots.*' >/dev/null 2>&1
