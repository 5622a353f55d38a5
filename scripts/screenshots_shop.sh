#!/usr/bin/env bash
# The shop's screenshots: the plans page, a plan card with a markup description, the plan detail page with
# a coupon and the payment page, signed in to the legacy demo account. Expects the demo build of
# scripts/screenshots.sh (SKIP_BUILD=1 skips nothing here: this script never builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
export SKIP_BUILD=1

wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# The navigation's "Plans": in the side bar when wide, in the tab bar when narrow.
plans_wide=(click:50,339 wait:3)
plans_narrow=(click:160,690 wait:3)
# Buy on the first card, then the coupon SAVE5 checked with Return.
detail_wide=(click:353,641 wait:3)
# Between the English Buy (lower: its period chips wrap to a second row) and the Chinese one.
detail_narrow=(click:200,408 wait:3)
coupon=(key:S key:A key:V key:E key:5 click:1043,451 wait:2)

shot() {
  SHOT_AT="${SHOT_AT:-40}" "$home" "$@"
}

shot "$out/plans_en_wide.png" "${wide[@]}" "${plans_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/plans_zh_CN_wide.png" "${wide[@]}" "${plans_wide[@]}"
shot "$out/plans_en_narrow.png" "${narrow[@]}" "${plans_narrow[@]}"
SHOT_THEME=dark shot "$out/plans_dark_en_wide.png" "${wide[@]}" "${plans_wide[@]}"
# The second row of the grid holds the plan with a markup description: the window is made tall enough.
SHOT_SCREEN=1280x1400 shot "$out/plan_card_html_en_wide.png" size:1100x1320 wait:2 click:50,639 wait:3
shot "$out/plan_detail_en_wide.png" "${wide[@]}" "${plans_wide[@]}" "${detail_wide[@]}" click:500,470 "${coupon[@]}"
SHOT_LANG=zh_CN.UTF-8 shot "$out/plan_detail_zh_CN_wide.png" "${wide[@]}" "${plans_wide[@]}" "${detail_wide[@]}" \
  click:500,470 "${coupon[@]}"
SHOT_THEME=dark shot "$out/plan_detail_dark_en_wide.png" "${wide[@]}" "${plans_wide[@]}" "${detail_wide[@]}" \
  click:500,470 "${coupon[@]}"
# The legacy demo account holds an unpaid order, which refuses a new one: the payment page is shown for the
# PPanel demo account, whose order is created when it is paid.
MORVANE_DEMO_DIALECT=ppanel SHOT_EMAIL=demo-ppanel@morvane.test shot "$out/payment_en_wide.png" "${wide[@]}" \
  "${plans_wide[@]}" "${detail_wide[@]}" click:600,680 wait:4
# The narrow window: Buy on the first card, the coupon field and Check below the period cards, Buy now at
# the foot of the page.
coupon_narrow=(click:150,440 key:S key:A key:V key:E key:5 click:343,440 wait:2)
# The Chinese period cards are taller: the coupon row sits lower.
coupon_narrow_zh=(click:150,465 key:S key:A key:V key:E key:5 click:343,465 wait:2)
SHOT_LANG=zh_CN.UTF-8 shot "$out/plans_zh_CN_narrow.png" "${narrow[@]}" "${plans_narrow[@]}"
SHOT_LANG=zh_CN.UTF-8 SHOT_SCREEN=1280x1400 shot "$out/plan_card_html_zh_CN_wide.png" size:1100x1320 wait:2 \
  click:50,639 wait:3
SHOT_AT=52 shot "$out/plan_detail_en_narrow.png" "${narrow[@]}" "${plans_narrow[@]}" "${detail_narrow[@]}" "${coupon_narrow[@]}"
SHOT_AT=52 SHOT_LANG=zh_CN.UTF-8 shot "$out/plan_detail_zh_CN_narrow.png" "${narrow[@]}" "${plans_narrow[@]}" \
  "${detail_narrow[@]}" "${coupon_narrow_zh[@]}"
MORVANE_DEMO_DIALECT=ppanel SHOT_EMAIL=demo-ppanel@morvane.test SHOT_LANG=zh_CN.UTF-8 shot \
  "$out/payment_zh_CN_wide.png" "${wide[@]}" "${plans_wide[@]}" "${detail_wide[@]}" click:600,680 wait:4
# The PPanel demo plan has more period chips: its Buy sits lower, lower still where the chips wrap.
MORVANE_DEMO_DIALECT=ppanel SHOT_EMAIL=demo-ppanel@morvane.test SHOT_AT=48 shot "$out/payment_en_narrow.png" \
  "${narrow[@]}" "${plans_narrow[@]}" click:200,419 wait:3 click:200,680 wait:4
MORVANE_DEMO_DIALECT=ppanel SHOT_EMAIL=demo-ppanel@morvane.test SHOT_LANG=zh_CN.UTF-8 SHOT_AT=48 shot \
  "$out/payment_zh_CN_narrow.png" "${narrow[@]}" "${plans_narrow[@]}" click:200,438 wait:3 click:200,680 wait:4
