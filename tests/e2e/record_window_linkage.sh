#!/usr/bin/env bash
# A hotel dragged onto the map, double-clicked: its record window opens on
# its record. A phone number typed into 电话 and 更新(&U) reach the file; a
# new name reaches the record and tblMap; 删除(&D) takes the record, the
# row and the item off the map.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_start_main
wid=$E2E_MAIN

sql() { e2e_sql "$1"; }
expect_sql() {
  local got
  got=$(sql "$1")
  [ "$got" = "$2" ] || e2e_fail "$1 gave '$got', expected '$2'"
}
wait_sql() {
  local i
  for i in $(seq 1 50); do
    [ "$(sql "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  e2e_fail "$1 gave '$(sql "$1")', expected '$2'"
}
# The map region where the item is dropped (client pixels), as the screen
# shows it.
drop_x=320
drop_y=310
grab_drop_region() {
  sleep 0.5
  import -window root -crop "90x60+$((E2E_OX + drop_x - 45))+$((E2E_OY + drop_y - 30))" "$E2E_DIR/$1.png"
}
grab_drop_region before

e2e_drag "$E2E_HOTEL_X" "$E2E_HOTEL_Y" $((E2E_OX + drop_x)) $((E2E_OY + drop_y))
wait_sql "select CtlName || '|' || ItemName from tblMap" "usrHotel1|酒店宾馆2"
expect_sql "select count(*) from 酒店宾馆 where 名称 = '酒店宾馆2'" 1
xdotool mousemove 5 5
grab_drop_region placed
[ "$(compare -metric AE "$E2E_DIR/before.png" "$E2E_DIR/placed.png" null: 2>&1 || true)" != 0 ] \
  || e2e_fail "the dropped item is not on the map"

xdotool mousemove $((E2E_OX + drop_x)) $((E2E_OY + drop_y))
sleep 0.2
xdotool click --repeat 2 --delay 60 1
rid=$(e2e_wait_window '^酒店宾馆$' "" 20)
sleep 0.5
e2e_screenshot record-window
xdotool windowactivate --sync "$rid" 2>/dev/null || xdotool windowfocus --sync "$rid" 2>/dev/null || true

# Rows of the hotel window: every 327 twips from 60; the boxes start at
# 2040 twips (136 px) and are 19 px high. 电话 is on the third row, the
# name on the second.
type_into_row() {
  local row=$1 text=$2 top
  top=$(( (60 + row * 327 + 7) / 15 ))
  xdotool mousemove --window "$rid" 200 $((top + 9))
  xdotool click 1
  sleep 0.2
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$text"
}
type_into_row 2 "0871-1234567"
xdotool key --clearmodifiers alt+u
wait_sql "select 电话 from 酒店宾馆 where 名称 = '酒店宾馆2'" "0871-1234567"

type_into_row 1 "Grand Hotel"
xdotool key --clearmodifiers alt+u
wait_sql "select ItemName from tblMap where CtlName = 'usrHotel1'" "Grand Hotel"
expect_sql "select 名称 || '|' || 电话 from 酒店宾馆" "Grand Hotel|0871-1234567"
e2e_screenshot renamed

xdotool key --clearmodifiers alt+d
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot delete-prompt
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Return
wait_sql "select count(*) from 酒店宾馆" 0
expect_sql "select count(*) from tblMap" 0
xdotool mousemove 5 5
grab_drop_region deleted
[ "$(compare -metric AE "$E2E_DIR/before.png" "$E2E_DIR/deleted.png" null: 2>&1 || true)" = 0 ] \
  || e2e_fail "the deleted item is still on the map"
e2e_screenshot after-delete

e2e_close_window "$wid"
e2e_expect_exit 0
e2e_log "PASS"
