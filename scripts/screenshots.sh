#!/usr/bin/env bash
# Makes every screenshot of docs/screenshots (its README says what each shows). Names:
# <screen>_<en|zh_CN>_<wide|narrow|smallest>.png, in the dark theme <screen>_dark_<locale>_<size>.png.
#
#   scripts/screenshots.sh             # configures the demo build when needed and builds what it needs
#   SKIP_BUILD=1 scripts/screenshots.sh
#
# The program runs against the local demo panel (legacy dialect) under a virtual display; each shot takes
# 10 to 40 seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
port="${MORVANE_DEMO_PORT:-18787}"
out="$root/docs/screenshots"
demo_source="http://127.0.0.1:$port/remote-config/demo.json"

if [ -z "${SKIP_BUILD:-}" ]; then
  configured=""
  if [ -f "$build/CMakeCache.txt" ]; then
    configured=$(sed -n 's/^MORVANE_CONFIG_SOURCE_0:STRING=//p' "$build/CMakeCache.txt")
  fi
  if [ "$configured" != "$demo_source" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMORVANE_CONFIG_SOURCE_0="$demo_source" -DMORVANE_CONFIG_SOURCE_1="" >/dev/null
  fi
  "$root/scripts/build.sh" --target morvane tarvoCore fake_panel morvane_webview pages_auth_tests >/dev/null
fi
export SKIP_BUILD=1

signin=$root/scripts/screenshot.sh
typed=$root/scripts/screenshot_signin.sh
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)

# The sign-in page loads the remote configuration from the demo panel; the other scripts start their own.
"$build/bin/fake_panel" --port "$port" --dialect both --demo legacy >/dev/null &
panel=$!
sleep 1
"$signin" "$out/signin_en_wide.png"
SHOT_LANG=zh_CN.UTF-8 "$signin" "$out/signin_zh_CN_wide.png"
SHOT_THEME=dark "$signin" "$out/signin_dark_en_wide.png"
kill "$panel"
wait "$panel" 2>/dev/null || true

"$typed" "$out/signin_wrong_password_en_wide.png" demo@morvane.test wrong-password
"$home" "$out/start_page_en_wide.png" "${wide[@]}"
"$home" "$out/start_page_en_narrow.png" "${narrow[@]}"
"$home" "$out/start_page_en_smallest.png" size:380x400 wait:2
SHOT_THEME=dark "$home" "$out/start_page_dark_en_wide.png" "${wide[@]}"
SHOT_THEME=dark SHOT_LANG=zh_CN.UTF-8 "$home" "$out/start_page_dark_zh_CN_wide.png" "${wide[@]}"
SHOT_THEME=dark "$home" "$out/start_page_dark_en_narrow.png" "${narrow[@]}"
"$home" "$out/start_page_connected_en_wide.png" "${wide[@]}" click:600,278 wait:5
"$home" "$out/start_page_connected_en_narrow.png" "${narrow[@]}" click:200,243 wait:5
"$home" "$out/node_sheet_en_wide.png" "${wide[@]}" click:600,625 wait:3
"$home" "$out/node_sheet_en_narrow.png" "${narrow[@]}" click:200,553 wait:3
SHOT_THEME=dark "$home" "$out/node_sheet_dark_en_narrow.png" "${narrow[@]}" click:200,553 wait:3
"$root/scripts/screenshots_appearance.sh"
"$root/scripts/screenshots_support.sh"
"$root/scripts/screenshots_commission.sh"
"$root/scripts/screenshots_tools.sh"
"$root/scripts/screenshots_forms.sh"
"$root/scripts/screenshots_content.sh" "$out"
"$root/scripts/screenshots_account.sh"
"$root/scripts/screenshots_shop.sh"
"$root/scripts/screenshots_languages.sh"
"$root/scripts/screenshots_orders.sh"
"$root/scripts/screenshots_pull.sh"
"$root/scripts/screenshots_chain.sh"
"$root/scripts/screenshots_rules.sh"
"$root/scripts/screenshots_scripts.sh"
"$root/scripts/screenshots_more.sh"
"$root/scripts/screenshots_campus.sh"
"$root/scripts/screenshots_checkout.sh"
"$root/scripts/screenshots_feature.sh" "$out"
