# Sourced by the screenshot scripts: prepares the program's preferences in a fresh home.
#
#   seed_preferences HOME   with SHOT_THEME=dark (or light) the theme mode is stored, so the program starts
#                           in that look whatever the desktop says. Unless SHOT_POPUPS=1, the demo account
#                           (SHOT_EMAIL) is also marked as having read today's notice pop-up and checked in
#                           today, so the start page opens with nothing over it.
seed_preferences() {
  local data="$1/.local/share/morvane"
  local entries=()
  case "${SHOT_THEME:-}" in
    "") ;;
    light | dark)
      entries+=("\"config\": \"{\\\"themeProps\\\": {\\\"themeMode\\\": \\\"$SHOT_THEME\\\"}}\"") ;;
    *) echo "SHOT_THEME must be light or dark" >&2; return 2 ;;
  esac
  if [ "${SHOT_POPUPS:-}" != 1 ]; then
    local email="${SHOT_EMAIL:-demo@morvane.test}" today
    today=$(date +%F)
    entries+=("\"notice_popup_last_read_date_$email\": \"$today\"" "\"checkin_last_shown_date_$email\": \"$today\"")
  fi
  [ ${#entries[@]} -gt 0 ] || return 0
  mkdir -p "$data"
  chmod 700 "$data"
  local IFS=,
  printf '{%s, "version": 1}\n' "${entries[*]}" >"$data/shared_preferences.json"
  chmod 600 "$data/shared_preferences.json"
}
