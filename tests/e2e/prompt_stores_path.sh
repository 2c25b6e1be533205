#!/usr/bin/env bash
# Neither Data.mdb beside the program nor a stored path: the location prompt
# comes, a wrong path brings it back, a typed path that names the database
# is stored and the maximized main window follows.
. "$(dirname "$0")/lib.sh"
e2e_setup
e2e_program_folder
mkdir -p "$E2E_DIR/share"
db="$E2E_DIR/share/city.mdb"
e2e_make_db "$db"
e2e_start

answer() {
  local dlg
  dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
  xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
}

answer "$E2E_DIR/nothing-here.mdb"
sleep 0.5
e2e_screenshot prompt-again
answer "  $db  "
wid=$(e2e_wait_window '城市基本信息' NORMAL 20)
e2e_wait_maximized "$wid"
stored=$(e2e_ini_value DataBaseFilePath)
[ "$stored" = "$db" ] || e2e_fail "stored path is '$stored', expected '$db'"
e2e_screenshot main-after-prompt
e2e_close_window "$wid"
e2e_expect_exit 0
e2e_log "PASS"
