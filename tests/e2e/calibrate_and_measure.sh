#!/usr/bin/env bash
# "标定比例尺…" on the real map: two clicks on the top-left corners of two
# buildings, 750 m typed between them; the distance window measuring the
# same two buildings then gives 750 on its last line. The map's items read
# by their names and categories, as a screen reader reads them.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
# Alpha at (200, 200) px, Beta at (500, 600) px: 4500 and 6000 twips apart.
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Alpha', 3000, 3000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrBank1', 'Beta', 9000, 7500, 540, 1095);"
e2e_start_main
title='城市基本信息'

items=$(e2e_atspi items "$title" --role frame) || e2e_fail "the map's items are not read"
e2e_log "items: $(echo $items)"
[ "$items" = $'Alpha（酒店宾馆）\nBeta（银行网点）' ] || e2e_fail "the map's items read '$(echo $items)'"

e2e_atspi menu 功能信息 标定比例尺… || e2e_fail "no menu command 标定比例尺…"
e2e_atspi labels "$title" --role alert | grep -q '依次点击两个点' || e2e_fail "no instruction"
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
sleep 0.5
xdotool mousemove $((E2E_OX + 200)) $((E2E_OY + 200)) click 1
sleep 0.3
xdotool mousemove $((E2E_OX + 500)) $((E2E_OY + 600)) click 1
dlg=$(e2e_wait_window "$title" DIALOG 20)
sleep 0.3
e2e_screenshot distance-asked
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg" 2>/dev/null || true
xdotool type --delay 20 '750'
xdotool key Return
e2e_atspi labels "$title" --role alert | grep -q '比例尺已标定为 约1:[0-9,.]*（在本屏幕上 1厘米 = [0-9,.]* 米）' || e2e_fail "no result message"
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
[ "$(e2e_ini_value scale)" = "1:0.1" ] || e2e_fail "stored scale '$(e2e_ini_value scale)'"
# The buildings were not moved by the clicks.
[ "$(e2e_sql "SELECT group_concat(Left || ',' || Top, ' ') FROM tblMap")" = "3000.0,3000.0 7500.0,9000.0" ] ||
  e2e_fail "the clicks moved a building"

e2e_atspi menu 功能信息 地图距离量算 || e2e_fail "no menu command 地图距离量算"
e2e_atspi click 地图距离量算 Alpha --kind 'table cell' || e2e_fail "no entry Alpha"
sleep 0.3
e2e_atspi click 地图距离量算 Beta --kind 'table cell' || e2e_fail "no entry Beta"
sleep 0.5
e2e_screenshot measured
note=$(e2e_atspi text 地图距离量算) || e2e_fail "the result is not read"
e2e_log "result: $(echo "$note" | tail -n 1)"
echo "$note" | grep -q '^核算比例尺   750$' || e2e_fail "the distance window gives '$(echo "$note" | tail -n 1)'"
e2e_close_window "$(e2e_wait_window 地图距离量算 '' 10)"
sleep 0.5
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
