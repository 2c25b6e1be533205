#!/usr/bin/env bash
# Cancelling the location prompt ends the program without a main window and
# writes nothing, after a message that says so.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup
e2e_program_folder
e2e_start
title='城市基本信息'
dlg=$(e2e_wait_window "$title" DIALOG 20)
e2e_expect_buttons "$title" dialog $'确定\n取消\n浏览(B)…\n新建空数据库(N)'
e2e_screenshot location-prompt
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Escape
told=$(e2e_atspi labels "$title" --role alert) || e2e_fail "no message after 取消"
case $told in
  没有数据库,\ 程序结束*) ;;
  *) e2e_fail "the message reads '$told'" ;;
esac
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
e2e_expect_exit 0
[ ! -f "$E2E_APPDIR/UserDefault.ini" ] || e2e_fail "the settings file was written"
[ ! -e "$E2E_APPDIR/Data.mdb" ] || e2e_fail "a database file was created"
e2e_log "PASS"
