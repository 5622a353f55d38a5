# Sourced by app.sh: prepares the program's preferences in a fresh home.
#
#   seed_preferences HOME   with SHOT_THEME=dark (or light) the theme mode is stored, so the program starts
#                           in that look whatever the desktop says. The demo account (SHOT_EMAIL) is marked
#                           as having read today's notice pop-up and checked in today, so the start page
#                           opens with nothing over it; SHOT_POPUPS names the pop-ups to leave open
#                           ("notice", "checkin", both with a space between, or 1 for both).
seed_preferences() {
  local data="$1/.local/share/morvane"
  local entries=()
  case "${SHOT_THEME:-}" in
    "") ;;
    light | dark)
      entries+=("\"config\": \"{\\\"themeProps\\\": {\\\"themeMode\\\": \\\"$SHOT_THEME\\\"}}\"") ;;
    *) echo "SHOT_THEME must be light or dark" >&2; return 2 ;;
  esac
  local popups=" ${SHOT_POPUPS:-} " email="${SHOT_EMAIL:-demo@morvane.test}" today
  today=$(date +%F)
  [ "$popups" = " 1 " ] && popups=" notice checkin "
  # The start page may decide before the account's e-mail has arrived: the keys without it are set too.
  case "$popups" in *" notice "*) ;; *)
    entries+=("\"notice_popup_last_read_date_$email\": \"$today\"" "\"notice_popup_last_read_date\": \"$today\"") ;;
  esac
  case "$popups" in *" checkin "*) ;; *)
    entries+=("\"checkin_last_shown_date_$email\": \"$today\"" "\"checkin_last_shown_date\": \"$today\"") ;;
  esac
  [ ${#entries[@]} -gt 0 ] || return 0
  mkdir -p "$data"
  chmod 700 "$data"
  local IFS=,
  printf '{%s, "version": 1}\n' "${entries[*]}" >"$data/shared_preferences.json"
  chmod 600 "$data/shared_preferences.json"
}
