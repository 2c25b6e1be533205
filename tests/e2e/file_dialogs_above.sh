#!/usr/bin/env bash
# A record window is kept on top; the file dialogs the main window opens
# (导出…, 导入…, 导出PDF…, 更换地图图片…) show above it, and so does the page
# dialog of 导出PDF….
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_start_main

e2e_atspi menu 城市基本信息录入 酒店宾馆 || e2e_fail "no menu command 酒店宾馆"
record=$(e2e_wait_window '^酒店宾馆$' "" 20)
sleep 0.5

# The dialog titled so (none of the given ids), once it is up, checked
# above the record window; assign it (a failure ends the test then).
dialog_above() {
  local title=$1 what=$2 dialog
  shift 2
  dialog=$(e2e_wait_new_window "^$title\$" "$@")
  sleep 0.5
  e2e_expect_above "$what" "$dialog" "$record"
  e2e_screenshot "${what// /-}"
  echo "$dialog"
}

# Closes a dialog with Esc and waits until it is gone.
dismiss() {
  local i
  for i in 1 2 3; do
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers Escape
    e2e_until "! xwininfo -id $1 2>/dev/null | grep -q IsViewable" && return 0
  done
  e2e_fail "the dialog $1 did not close"
}

e2e_atspi menu 城市基本信息录入 导出… || e2e_fail "no menu command 导出…"
d=$(dialog_above 导出 'export dialog')
dismiss "$d"

e2e_atspi menu 城市基本信息录入 导入… || e2e_fail "no menu command 导入…"
d=$(dialog_above 导入 'import dialog')
dismiss "$d"

e2e_atspi menu 功能信息 更换地图图片… || e2e_fail "no menu command 更换地图图片…"
d=$(dialog_above 更换地图图片 'map picture dialog')
dismiss "$d"

e2e_atspi menu 视图功能 导出PDF… || e2e_fail "no menu command 导出PDF…"
page=$(dialog_above 导出PDF 'pdf page dialog')
e2e_atspi press 导出PDF 确定 --role dialog || e2e_fail "no button 确定 in the page dialog"
d=$(dialog_above 导出PDF 'pdf file dialog' "$page")
dismiss "$d"

kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended"
e2e_log "PASS"
