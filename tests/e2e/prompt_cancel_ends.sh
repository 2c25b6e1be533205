#!/usr/bin/env bash
# Cancelling the location prompt ends the program without a main window and
# writes nothing.
. "$(dirname "$0")/lib.sh"
e2e_setup
e2e_program_folder
e2e_start
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Escape
e2e_expect_exit 0
[ ! -f "$E2E_APPDIR/UserDefault.ini" ] || e2e_fail "the settings file was written"
[ ! -e "$E2E_APPDIR/Data.mdb" ] || e2e_fail "a database file was created"
e2e_log "PASS"
