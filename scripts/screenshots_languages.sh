#!/usr/bin/env bash
# The sign-in page, the start page and the account centre in the five further languages (docs/screenshots/
# README.md, "Languages"), wide, and in Japanese and Vietnamese narrow too, against the demo panel.
#
#   SKIP_BUILD=1 MORVANE_DEMO_PORT=18790 scripts/screenshots_languages.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
home=$root/scripts/screenshot_home.sh
wide=(size:1100x720 wait:2)
narrow=(size:400x720 wait:2)
# "My Profile" in the side bar (wide) and in the tab bar (narrow).
my_wide=(click:50,480 wait:3)
my_narrow=(click:333,685 wait:3)

for locale in zh_TW ja ko ru vi; do
  lang="$locale.UTF-8"
  case "$locale" in ja) lang=ja_JP.UTF-8 ;; ko) lang=ko_KR.UTF-8 ;; ru) lang=ru_RU.UTF-8 ;; vi) lang=vi_VN.UTF-8 ;; esac
  SHOT_AT=12 SHOT_NO_SIGNIN=1 SHOT_LANG=$lang "$home" "$out/signin_${locale}_wide.png" "${wide[@]}"
  SHOT_LANG=$lang "$home" "$out/start_page_${locale}_wide.png" "${wide[@]}"
  SHOT_AT=36 SHOT_LANG=$lang "$home" "$out/account_centre_${locale}_wide.png" "${wide[@]}" "${my_wide[@]}"
  case "$locale" in
    ja | vi)
      SHOT_AT=12 SHOT_NO_SIGNIN=1 SHOT_LANG=$lang "$home" "$out/signin_${locale}_narrow.png" "${narrow[@]}"
      SHOT_LANG=$lang "$home" "$out/start_page_${locale}_narrow.png" "${narrow[@]}"
      SHOT_AT=36 SHOT_LANG=$lang "$home" "$out/account_centre_${locale}_narrow.png" "${narrow[@]}" "${my_narrow[@]}"
      ;;
  esac
done
