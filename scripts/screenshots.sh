#!/usr/bin/env bash
# Takes the screenshots of docs/screenshots named in scripts/screens/screens.txt (docs/screenshots/README.md
# says what each shows and how the table reads).
#
#   scripts/screenshots.sh all                     # every screenshot
#   scripts/screenshots.sh payment checkout_qr     # every size, language and theme of these screens
#   scripts/screenshots.sh 'invite_qr_*_narrow' signin_dark_en_wide.png
#   scripts/screenshots.sh --list 'plan*'          # the names the arguments select, nothing taken
#   scripts/screenshots.sh --dry-run tools         # what would be run
#   scripts/screenshots.sh --bus '*_en_wide'        # what the accessibility bus shows of each screen
#
# An argument selects the file of that name (with or without .png), every file of a screen (the name
# before its theme, locale and size) or the files a shell pattern matches. SKIP_BUILD=1 takes the build as
# it is (otherwise the demo build is configured when needed and the programs the shots need are built);
# SHOT_DIR saves elsewhere than docs/screenshots; MORVANE_DEMO_PORT is the demo panel's port (18787, where
# the demo build reads its remote configuration; another port needs a build of its own, MORVANE_BUILD_DIR).
# Shots of the program hold the demo panel's lock (/tmp/morvane-demo-panel.lock, for another port
# /tmp/morvane-demo-panel-<port>.lock) while they run, so that two runs never share the panel.
# With --bus, each shot of the program is instead what the accessibility bus shows of its window once the
# steps have been played, saved as <name>.json in SHOT_DIR (default build/bus); tools/bus_sweep.py sums
# those files up. Picture tests and previews are passed over.
set -euo pipefail
# Patterns are matched against the table, never against files.
set -f
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$root/build}"
table="$root/scripts/screens/screens.txt"
out="${SHOT_DIR:-$root/docs/screenshots}"
port="${MORVANE_DEMO_PORT:-18787}"
# One panel a port: the default port's lock is the one every script and developer shares.
lock=/tmp/morvane-demo-panel.lock
[ "$port" = 18787 ] || lock="/tmp/morvane-demo-panel-$port.lock"

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
mode=take
bus=""
args=()
for arg in "$@"; do
  case "$arg" in
    --list) mode=list ;;
    -n | --dry-run) mode=dry ;;
    --bus) bus=1 ;;
    -h | --help) usage ;;
    -*) echo "unknown option $arg" >&2; usage ;;
    *) args+=("${arg%.png}") ;;
  esac
done
[ ${#args[@]} -gt 0 ] || usage
[ -z "$bus" ] || out="${SHOT_DIR:-$build/bus}"

# The screen, theme, locale and size a file name holds: <screen>[_dark]_<locale>_<size>.
name_re='^(.+)_(en|zh_CN|zh_TW|ja|ko|ru|vi)_(wide|narrow|smallest)$'
parse_name() { # name -> sets screen, dark, locale and size; false when the name is not of that form
  [[ $1 =~ $name_re ]] || return 1
  screen=${BASH_REMATCH[1]} locale=${BASH_REMATCH[2]} size=${BASH_REMATCH[3]} dark=""
  if [[ $screen == *_dark ]]; then screen=${screen%_dark} dark=1; fi
}

# The table: macros ("@name step ...") and rows ("name kind options step ..."); a line ending in a
# backslash goes on on the next one.
declare -A macro
names=() kinds=() options=() steps=()
expand() { # words -> the words with every @macro replaced by its steps
  local word
  for word in "$@"; do
    if [ "${word:0:1}" = @ ]; then
      [ -n "${macro[$word]+set}" ] || { echo "$table: unknown macro $word" >&2; exit 2; }
      # shellcheck disable=SC2086 # a macro's steps are words
      expand ${macro[$word]}
    else
      printf '%s\n' "$word"
    fi
  done
}
while read -a words; do
  [ ${#words[@]} -gt 0 ] && [ "${words[0]:0:1}" != "#" ] || continue
  if [ "${words[0]:0:1}" = @ ]; then
    macro[${words[0]}]="${words[*]:1}"
    continue
  fi
  [ ${#words[@]} -ge 3 ] || { echo "$table: short row ${words[*]}" >&2; exit 2; }
  parse_name "${words[0]}" || { echo "$table: ${words[0]} is not <screen>[_dark]_<locale>_<size>" >&2; exit 2; }
  names+=("${words[0]}") kinds+=("${words[1]}") options+=("${words[2]}")
  steps+=("$(expand "${words[@]:3}" | tr '\n' ' ')")
done <"$table"


selected=()
for arg in "${args[@]}"; do
  hit=""
  for i in "${!names[@]}"; do
    name=${names[$i]}
    # shellcheck disable=SC2053 # the argument may be a pattern
    parse_name "$name"
    if [ "$arg" = all ] || [ "$arg" = "$name" ] || [ "$arg" = "$screen" ] || [[ $name == $arg ]]; then
      case " ${selected[*]} " in *" $i "*) ;; *) selected+=("$i") ;; esac
      hit=1
    fi
  done
  [ -n "$hit" ] || { echo "no screenshot named $arg in $table" >&2; exit 2; }
done

if [ "$mode" = list ]; then
  for i in "${selected[@]}"; do printf '%s\t%s\n' "${names[$i]}" "${kinds[$i]}"; done
  exit 0
fi

# What the selected shots need built.
targets=() demo=""
if [ -n "$bus" ]; then
  apps=()
  for i in "${selected[@]}"; do [ "${kinds[$i]}" != app ] || apps+=("$i"); done
  selected=("${apps[@]}")
fi
for i in "${selected[@]}"; do
  case "${kinds[$i]}" in
    app) demo=1; targets+=(morvane tarvoCore fake_panel morvane_webview) ;;
    test) read -r program _ <<<"${steps[$i]}"; targets+=("$program" morvane_webview) ;;
    preview) targets+=(campus_tile_preview) ;;
    *) echo "$table: unknown kind ${kinds[$i]} of ${names[$i]}" >&2; exit 2 ;;
  esac
done
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
if [ -z "${SKIP_BUILD:-}" ] && [ "$mode" = take ]; then
  demo_source="http://127.0.0.1:$port/remote-config/demo.json"
  configured=""
  if [ -f "$build/CMakeCache.txt" ]; then
    configured=$(sed -n 's/^MORVANE_CONFIG_SOURCE_0:STRING=//p' "$build/CMakeCache.txt")
  fi
  if [ -n "$demo" ] && [ "$configured" != "$demo_source" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMORVANE_CONFIG_SOURCE_0="$demo_source" -DMORVANE_CONFIG_SOURCE_1="" >/dev/null
  fi
  "$root/scripts/build.sh" --target "${targets[@]}" >/dev/null
fi

exec 3>&1
run() { # command ... (printed instead under --dry-run)
  if [ "$mode" = dry ]; then printf '%q ' "$@" >&3; echo >&3; else "$@"; fi
}
failed=()
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The environment of a row: its name's locale, size and theme, then its options.
row_env() { # index -> NAME=value, one a line
  local name=${names[$1]} opts=${options[$1]} opt screen dark locale size
  parse_name "$name"
  case "$locale" in
    en) echo SHOT_LANG=C.UTF-8 ;;
    ja) echo SHOT_LANG=ja_JP.UTF-8 ;; ko) echo SHOT_LANG=ko_KR.UTF-8 ;;
    ru) echo SHOT_LANG=ru_RU.UTF-8 ;; vi) echo SHOT_LANG=vi_VN.UTF-8 ;;
    *) echo "SHOT_LANG=$locale.UTF-8" ;;
  esac
  echo "SHOT_LOCALE=$locale"
  echo "SHOT_SIZE=$size"
  [ -z "$dark" ] || echo SHOT_THEME=dark
  [ "$opts" = - ] && return 0
  for opt in ${opts//,/ }; do
    case "$opt" in
      at=*) echo "SHOT_AT=${opt#at=}" ;;
      screen=*) echo "SHOT_SCREEN=${opt#screen=}" ;;
      signin=no) echo SHOT_NO_SIGNIN=1 ;;
      password=*) echo "SHOT_PASSWORD=${opt#password=}" ;;
      popups=*) echo "SHOT_POPUPS=${opt#popups=}" ;;
      dialect=ppanel) echo MORVANE_DEMO_DIALECT=ppanel; echo SHOT_EMAIL=demo-ppanel@morvane.test ;;
      panel=register-all) echo "SHOT_PANEL_ARGS=--register-options all" ;;
      before=*) echo "SHOT_BEFORE=${opt#before=}" ;;
      browser=*) echo "SHOT_BROWSER=${opt#browser=}" ;;
      each | offscreen | shows-port) ;;
      *) echo "$table: unknown option $opt of $name" >&2; exit 2 ;;
    esac
  done
}

declare -A ran
for i in "${selected[@]}"; do
  name=${names[$i]} file="$out/${names[$i]}.png"
  mapfile -t env < <(row_env "$i")
  if [ -n "$bus" ]; then file="$out/$name.json" env+=(SHOT_BUS=1); fi
  read -r -a words <<<"${steps[$i]}"
  case "${kinds[$i]}" in
    app)
      echo "$name"
      # A picture showing the demo panel's port is committed from the default port only.
      if [[ ",${options[$i]}," == *,shows-port,* ]] && [ "$port" != 18787 ] && [ "$out" = "$root/docs/screenshots" ]; then
        echo "$name shows the demo panel's port: take it on port 18787 (or into SHOT_DIR)" >&2
        failed+=("$name")
        continue
      fi
      run env "${env[@]}" MORVANE_DEMO_PORT="$port" MORVANE_BUILD_DIR="$build" \
        flock "$lock" timeout 900 "$root/scripts/screens/app.sh" "$file" "${words[@]}" || failed+=("$name") ;;
    preview)
      echo "$name"
      locale=en theme=light
      for setting in "${env[@]}"; do
        case "$setting" in SHOT_LOCALE=*) locale=${setting#*=} ;; SHOT_THEME=*) theme=${setting#*=} ;; esac
      done
      run env LANG=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/campus_tile_preview" "$file" \
        "${words[@]}" "$locale" "$theme" >/dev/null || failed+=("$name") ;;
    test)
      # A run of the picture test saves all its pictures: one run per program and filter (and, with
      # "each", per locale, size and theme, which the program reads from SHOT_LOCALE, SHOT_SIZE and SHOT_THEME).
      per=(MORVANE_SCREENSHOT_DIR=)
      case ",${options[$i]}," in
        *,each,*) for setting in "${env[@]}"; do
            case "$setting" in SHOT_LOCALE=* | SHOT_SIZE=* | SHOT_THEME=*) per+=("$setting") ;; esac
          done ;;
      esac
      key=$(printf '%s|' "${kinds[$i]}" "${options[$i]}" "${words[@]}" "${per[@]}" | md5sum | cut -c1-12)
      dir="$scratch/$key"
      if [ -z "${ran[$key]+set}" ]; then
        echo "${words[0]} ${words[1]} ${per[*]:1}"
        mkdir -p "$dir/home"
        platform=(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24")
        case ",${options[$i]}," in *,offscreen,*) platform=(QT_QPA_PLATFORM=offscreen) ;; esac
        ran[$key]=ok
        run env -u LANGUAGE -u LC_ALL HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" \
          XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
          QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox "${per[@]:1}" MORVANE_SCREENSHOT_DIR="$dir" \
          "${platform[@]}" "$build/bin/${words[0]}" --gtest_filter="${words[1]}" >/dev/null 2>&1 || ran[$key]=failed
      fi
      if [ "$mode" = dry ]; then continue; fi
      if [ "${ran[$key]}" = ok ] && [ -s "$dir/$name.png" ]; then
        cp "$dir/$name.png" "$file"
      else
        failed+=("$name")
      fi ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "not taken: ${failed[*]}" >&2
  exit 1
fi
what=screenshots
[ -z "$bus" ] || what="bus trees"
[ "$mode" = dry ] || echo "saved ${#selected[@]} $what in $out"
