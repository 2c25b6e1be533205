#!/usr/bin/env bash
# 打印地图 (Ctrl+P) on a desktop with no program for the snapshot (no
# desktop entry, no browser to fall back on): a message says so over the
# main window and offers 打印预览…, which opens the print preview.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
# What xdg-open looks in, empty; and a browser that is not there.
mkdir -p "$E2E_DIR/no-programs"
export XDG_DATA_HOME="$E2E_DIR/no-programs" XDG_DATA_DIRS="$E2E_DIR/no-programs" BROWSER="$E2E_DIR/no-programs/none"
e2e_start_main
title='城市基本信息'

xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+p
told=$(e2e_atspi labels "$title" --role alert --timeout 20) || e2e_fail "nothing was said"
case $told in
  地图快照没有打开*桌面没有能打开这种文件的程序*) ;;
  *) e2e_fail "the message reads '$told'" ;;
esac
[ "$(head -c 2 "$E2E_APPDIR/~temp.jpg")" = "BM" ] || e2e_fail "no snapshot was written"
e2e_expect_buttons "$title" alert $'打印预览…\n取消'
e2e_screenshot no-viewer
e2e_atspi press "$title" '打印预览…' --role alert || e2e_fail "no button 打印预览…"
preview=$(e2e_wait_window '打印预览' '' 20)
sleep 0.5
e2e_screenshot preview
e2e_close_window "$preview"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended"
e2e_log "PASS"
