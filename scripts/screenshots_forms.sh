#!/usr/bin/env bash
# The account forms' screenshots (docs/screenshots/README.md, "Account forms"): the registration page with
# every optional row, a refused registration, the password reset page; the password change sheet is drawn
# by the page tests (pages_auth_tests with MORVANE_SCREENSHOT_DIR). Run by scripts/screenshots.sh, or alone
# with SKIP_BUILD=1 after building morvane, tarvoCore, fake_panel and morvane_webview.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
forms=$root/scripts/screenshot_forms.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# The sign-in page's links: "Register account" and "Forgot" in each layout (the Chinese labels are shorter).
register_wide=click:650,562
register_wide_zh=click:610,569
register_narrow=click:130,508
register_narrow_zh=click:95,531
forgot_wide=click:934,562
forgot_wide_zh=click:932,569
forgot_narrow=click:315,508
forgot_narrow_zh=click:315,531

"$forms" "$out/register_en_wide.png" "${wide[@]}" "$register_wide" wait:6
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/register_zh_CN_wide.png" "${wide[@]}" "$register_wide_zh" wait:6
"$forms" "$out/register_en_narrow.png" "${narrow[@]}" "$register_narrow" wait:6
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/register_zh_CN_narrow.png" "${narrow[@]}" "$register_narrow_zh" wait:6
SHOT_THEME=dark "$forms" "$out/register_dark_en_wide.png" "${wide[@]}" "$register_wide" wait:6
# A wrong captcha answer: the panel refuses, the banner shows its text and a new captcha is loaded.
"$forms" "$out/register_failure_en_wide.png" "${wide[@]}" "$register_wide" wait:4 click:680,232 type:newuser \
  click:680,312 type:password-1 click:680,392 type:INV-1 click:680,472 type:wrong click:936,664 wait:1 \
  scroll:760,500,5 click:680,566 type:246810 click:760,664 wait:3
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/register_failure_zh_CN_wide.png" "${wide[@]}" "$register_wide_zh" wait:4 \
  click:680,245 type:newuser click:680,325 type:password-1 click:680,405 type:INV-1 click:680,485 type:wrong \
  click:936,681 wait:1 scroll:760,500,5 click:680,566 type:246810 click:760,644 wait:3
# The narrow card: the code is asked for once the page is scrolled to its end.
"$forms" "$out/register_failure_en_narrow.png" "${narrow[@]}" "$register_narrow" wait:4 click:100,352 type:gina \
  click:150,430 type:password-1 click:150,508 type:INV-1 click:130,586 type:wrong scroll:200,400,5 click:316,532 \
  wait:1 click:150,532 type:246810 click:193,598 wait:3
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/register_failure_zh_CN_narrow.png" "${narrow[@]}" "$register_narrow_zh" wait:4 \
  click:100,347 type:newuser click:150,425 type:password-1 click:150,503 type:INV-1 click:130,581 type:wrong \
  scroll:200,400,5 click:316,533 wait:1 click:150,533 type:246810 click:193,599 wait:3
"$forms" "$out/reset_password_en_wide.png" "${wide[@]}" "$forgot_wide" wait:2
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/reset_password_zh_CN_wide.png" "${wide[@]}" "$forgot_wide_zh" wait:2
"$forms" "$out/reset_password_en_narrow.png" "${narrow[@]}" "$forgot_narrow" wait:2
SHOT_LANG=zh_CN.UTF-8 "$forms" "$out/reset_password_zh_CN_narrow.png" "${narrow[@]}" "$forgot_narrow_zh" wait:2

QT_QPA_PLATFORM=offscreen MORVANE_SCREENSHOT_DIR="$out" "$build/bin/pages_auth_tests" \
  --gtest_filter='AccountFormScreenshots.*' >/dev/null
