#!/usr/bin/env bash
# The checkout's screenshots: the QR checkout dialog (PPanel demo account, whose order is created when it is
# paid), the payment confirmation after a link went to the browser and the cancel question when the
# payment page of a waiting order is left (legacy demo account, its unpaid order cancelled first so that a
# new one can be made). Expects the demo build of scripts/screenshots.sh (this script never builds).
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18817 scripts/screenshots_checkout.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
port="${MORVANE_DEMO_PORT:-18787}"
export SKIP_BUILD=1
# The web engine runs as the same user as the shots.
export QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox

wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# Plans, Buy on the first card, Buy now: the payment page.
payment_wide=(click:50,339 wait:3 click:353,641 wait:3 click:600,680 wait:4)
# Alipay answers with a QR code; Pay now sits below the fourth method (EPay).
qr_wide=(click:600,310 wait:1 click:600,557 wait:3)
# The Chinese rows are a little taller.
qr_wide_zh=(click:600,337 wait:1 click:600,598 wait:3)
# Card answers with a payment link, which the stub browser below takes.
link_wide=(click:600,400 wait:1 click:600,702 wait:4)
# The Chinese page is taller: Card is chosen at the usual size, "Pay now" pressed in a taller window.
link_zh=(click:600,440 wait:1 size:1100x900 wait:2 click:600,770)

shot() {
  SHOT_AT="${SHOT_AT:-50}" "$home" "$@"
}
ppanel() {
  MORVANE_DEMO_DIALECT=ppanel SHOT_EMAIL=demo-ppanel@morvane.test shot "$@"
}
legacy() {
  SHOT_BEFORE="curl -s -o /dev/null -X POST -H 'Authorization: legacy-demo-token' -d trade_no=2026000000005 \
http://127.0.0.1:$port/api/v1/user/order/cancel" MORVANE_DEMO_DIALECT=legacy shot "$@"
}

ppanel "$out/checkout_qr_en_wide.png" "${wide[@]}" "${payment_wide[@]}" "${qr_wide[@]}"
SHOT_LANG=zh_CN.UTF-8 ppanel "$out/checkout_qr_zh_CN_wide.png" "${wide[@]}" "${payment_wide[@]}" "${qr_wide_zh[@]}"
SHOT_THEME=dark ppanel "$out/checkout_qr_dark_en_wide.png" "${wide[@]}" "${payment_wide[@]}" "${qr_wide[@]}"
# The narrow shot opens the dialog at the wide size and then narrows the window; its steps take longer.
SHOT_AT=80 ppanel "$out/checkout_qr_en_narrow.png" "${wide[@]}" "${payment_wide[@]}" "${qr_wide[@]}" size:400x720 wait:2

# A desktop whose browser takes every link.
browser=$(mktemp -d)
trap 'rm -rf "$browser"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$browser/xdg-open"
chmod +x "$browser/xdg-open"
PATH="$browser:$PATH" legacy "$out/checkout_confirm_en_wide.png" "${wide[@]}" "${payment_wide[@]}" "${link_wide[@]}"
# The Chinese page is taller: the method is chosen at the usual size and paid in a taller window, which then
# takes its size again.
SHOT_AT=80 SHOT_SCREEN=1280x1000 SHOT_LANG=zh_CN.UTF-8 PATH="$browser:$PATH" legacy "$out/checkout_confirm_zh_CN_wide.png" \
  "${wide[@]}" "${payment_wide[@]}" "${link_zh[@]}" wait:4 "${wide[@]}"

# Escape leaves the payment page of the waiting order: the cancel question.
legacy "$out/cancel_order_en_wide.png" "${wide[@]}" "${payment_wide[@]}" key:Escape wait:2
SHOT_LANG=zh_CN.UTF-8 legacy "$out/cancel_order_zh_CN_wide.png" "${wide[@]}" "${payment_wide[@]}" key:Escape wait:2
legacy "$out/cancel_order_en_narrow.png" "${wide[@]}" "${payment_wide[@]}" key:Escape wait:2 size:400x720 wait:2
SHOT_LANG=zh_CN.UTF-8 legacy "$out/cancel_order_zh_CN_narrow.png" "${wide[@]}" "${payment_wide[@]}" key:Escape wait:2 \
  size:400x720 wait:2
SHOT_AT=80 SHOT_LANG=zh_CN.UTF-8 ppanel "$out/checkout_qr_zh_CN_narrow.png" "${wide[@]}" "${payment_wide[@]}" "${qr_wide_zh[@]}" \
  size:400x720 wait:2
SHOT_AT=80 PATH="$browser:$PATH" legacy "$out/checkout_confirm_en_narrow.png" "${wide[@]}" "${payment_wide[@]}" "${link_wide[@]}" \
  size:400x720 wait:2
SHOT_AT=80 SHOT_SCREEN=1280x1000 SHOT_LANG=zh_CN.UTF-8 PATH="$browser:$PATH" legacy "$out/checkout_confirm_zh_CN_narrow.png" \
  "${wide[@]}" "${payment_wide[@]}" "${link_zh[@]}" wait:4 "${narrow[@]}"

# The in-app payment page, on a desktop without a browser (no xdg-open on PATH), with its leave question.
# The web engine draws into its own surface, which the program's capture does not see: the "screen" step
# saves the X screen instead. Without a GPU under Xvfb the engine draws in software.
nobrowser=$(IFS=:; for dir in $PATH; do [ -x "$dir/xdg-open" ] || printf '%s:' "$dir"; done)
web() {
  PATH="${nobrowser%:}" QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" SHOT_AT=240 legacy "$@"
}
leave=(click:150,20 key:Escape wait:3 screen)
web "$out/payment_web_en_wide.png" "${wide[@]}" "${payment_wide[@]}" click:600,400 wait:1 click:600,702 wait:15 \
  "${leave[@]}"
SHOT_SCREEN=1280x1000 SHOT_LANG=zh_CN.UTF-8 web "$out/payment_web_zh_CN_wide.png" "${wide[@]}" "${payment_wide[@]}" \
  "${link_zh[@]}" wait:15 "${wide[@]}" "${leave[@]}"
web "$out/payment_web_en_narrow.png" "${wide[@]}" "${payment_wide[@]}" click:600,400 wait:1 click:600,702 wait:15 \
  "${narrow[@]}" "${leave[@]}"
SHOT_SCREEN=1280x1000 SHOT_LANG=zh_CN.UTF-8 web "$out/payment_web_zh_CN_narrow.png" "${wide[@]}" "${payment_wide[@]}" \
  "${link_zh[@]}" wait:15 "${narrow[@]}" "${leave[@]}"
