#!/usr/bin/env bash
# The commission records of a PPanel panel in docs/screenshots (earned commission, and commission that went
# out as deductions), in 1100 x 720 (a side sheet 450 wide) and 400 x 720 (a page), in English and
# Simplified Chinese, and the dark theme in English.
#
#   scripts/screenshots_commission.sh      # builds the test program unless SKIP_BUILD is set
#
# The page runs against the fake panel inside the account pages' test program
# (tests/pages/account/commission_screenshot_test.cpp) under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/build.sh" --target pages_account_tests >/dev/null
fi
mkdir -p "$out"

shoot() {
  env MORVANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb "$@" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/pages_account_tests" \
    --gtest_filter='CommissionScreenshots.*' >/dev/null 2>&1
}

shoot SHOT_LOCALE=en SHOT_SIZE=wide
shoot SHOT_LOCALE=en SHOT_SIZE=narrow
shoot SHOT_LOCALE=zh_CN SHOT_SIZE=wide
shoot SHOT_LOCALE=zh_CN SHOT_SIZE=narrow
shoot SHOT_LOCALE=en SHOT_SIZE=wide SHOT_THEME=dark
