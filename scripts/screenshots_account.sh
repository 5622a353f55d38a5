#!/usr/bin/env bash
# The account centre's screenshots (docs/screenshots/README.md, "Account centre"): the "My" page, the
# invitation page, its QR dialog and the withdraw dialog, against the demo panel (legacy dialect).
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18801 scripts/screenshots_account.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# "My Profile" in the side bar (wide) and in the tab bar (narrow).
my_wide=(click:50,480 wait:3)
my_narrow=(click:333,685 wait:3)
# The invitation page: the wheel scrolls the page to its end, then "Invite management" opens.
invitations=(scroll:600,400,30 wait:1 click:600,443 wait:4)

SHOT_AT=36 "$home" "$out/account_centre_en_wide.png" "${wide[@]}" "${my_wide[@]}"
SHOT_AT=36 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/account_centre_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}"
SHOT_AT=36 "$home" "$out/account_centre_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}"
SHOT_AT=36 SHOT_THEME=dark "$home" "$out/account_centre_dark_en_wide.png" "${wide[@]}" "${my_wide[@]}"
SHOT_AT=46 "$home" "$out/invitations_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}"
SHOT_AT=46 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/invitations_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}"
SHOT_AT=46 SHOT_THEME=dark "$home" "$out/invitations_dark_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}"
SHOT_AT=50 "$home" "$out/invite_qr_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}" click:996,577 wait:2
SHOT_AT=50 "$home" "$out/withdraw_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}" click:966,236 wait:3
SHOT_AT=50 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/invite_qr_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}" click:975,598 wait:2
SHOT_AT=50 SHOT_THEME=dark "$home" "$out/withdraw_dark_en_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}" click:966,236 wait:3
SHOT_AT=50 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/withdraw_zh_CN_wide.png" "${wide[@]}" "${my_wide[@]}" "${invitations[@]}" click:966,236 wait:3
# Narrow: the wheel scrolls the page to its end, where "Invite management" opens the page in full.
invitations_narrow=(scroll:200,400,30 wait:1 click:200,320 wait:4)
SHOT_AT=48 "$home" "$out/invitations_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${invitations_narrow[@]}"
SHOT_AT=48 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/invitations_zh_CN_narrow.png" "${narrow[@]}" "${my_narrow[@]}" \
  "${invitations_narrow[@]}"
SHOT_AT=52 "$home" "$out/invite_qr_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${invitations_narrow[@]}" \
  click:275,572 wait:2
# The Chinese page's rows are taller: the first code's QR button sits lower.
SHOT_AT=52 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/invite_qr_zh_CN_narrow.png" "${narrow[@]}" "${my_narrow[@]}" \
  "${invitations_narrow[@]}" click:275,599 wait:2
SHOT_AT=52 "$home" "$out/withdraw_en_narrow.png" "${narrow[@]}" "${my_narrow[@]}" "${invitations_narrow[@]}" \
  click:279,236 wait:3
SHOT_AT=52 SHOT_LANG=zh_CN.UTF-8 "$home" "$out/withdraw_zh_CN_narrow.png" "${narrow[@]}" "${my_narrow[@]}" \
  "${invitations_narrow[@]}" click:279,236 wait:3
