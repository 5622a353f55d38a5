#!/usr/bin/env bash
# The screenshots of the added-rules view and the rule dialog: the view over eight stored rules (one
# flagged target, a rule set named by its provider) and the dialog editing the third of them, rendered by
# their screenshot test under a virtual display, wide (the 1100 × 720 window with the view in its
# 400-wide side sheet) and narrow (400 × 720), in English and Simplified Chinese, the view also dark.
#
#   scripts/screenshots_rules.sh
#   SKIP_BUILD=1 scripts/screenshots_rules.sh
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
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/pages_views_tests" --gtest_filter='RulesScreenshots.*' >/dev/null
echo "saved the added rules in $root/docs/screenshots"
