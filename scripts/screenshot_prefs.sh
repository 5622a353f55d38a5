# Sourced by the screenshot scripts: prepares the program's preferences in a fresh home.
#
#   seed_preferences HOME   with SHOT_THEME=dark (or light) the theme mode is stored, so the program starts
#                           in that look whatever the desktop says; otherwise nothing is written.
seed_preferences() {
  local data="$1/.local/share/morvane"
  case "${SHOT_THEME:-}" in
    "") return 0 ;;
    light | dark) ;;
    *) echo "SHOT_THEME must be light or dark" >&2; return 2 ;;
  esac
  mkdir -p "$data"
  chmod 700 "$data"
  printf '{"config": "{\\"themeProps\\": {\\"themeMode\\": \\"%s\\"}}", "version": 1}\n' "$SHOT_THEME" \
    >"$data/shared_preferences.json"
  chmod 600 "$data/shared_preferences.json"
}
