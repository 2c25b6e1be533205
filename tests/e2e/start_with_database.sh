#!/usr/bin/env bash
# Data.mdb beside the program: the splash, then the maximized main window,
# and no prompt; the close box ends the program.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
before=$(sha256sum "$E2E_APPDIR/Data.mdb")
e2e_start

wid=$(e2e_wait_window '城市基本信息' NORMAL 20)
e2e_wait_maximized "$wid"
sleep 0.5
e2e_screenshot main-window
[ -z "$(xdotool search --onlyvisible --name '城市基本信息' 2>/dev/null | while read -r w; do
  xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo "$w"; done)" ] || e2e_fail "a prompt was shown"
[ ! -f "$E2E_APPDIR/UserDefault.ini" ] || e2e_fail "the settings file was written"

e2e_close_window "$wid"
e2e_expect_exit 0
[ "$(sha256sum "$E2E_APPDIR/Data.mdb")" = "$before" ] || e2e_fail "opening changed Data.mdb"
e2e_log "PASS"
