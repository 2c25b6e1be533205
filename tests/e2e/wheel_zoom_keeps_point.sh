#!/usr/bin/env bash
# Ctrl and the wheel over an item, in a window larger than the shipped
# picture: three steps in, and the item is still under the pointer, so the
# drag that follows takes it (it used to drift some 360 pixels away).
. "$(dirname "$0")/lib.sh"
E2E_SCREEN=1600x1024x24 e2e_setup_with_db
# The hotel at (400, 300) px on the map; the middle of its icon 37, 12 px in.
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 4500, 6000, 540, 1095);"
e2e_start_main
x=$((E2E_OX + 437)); y=$((E2E_OY + 312))
xdotool mousemove "$x" "$y"
sleep 0.3
for i in 1 2 3; do
  xdotool keydown ctrl click 4 keyup ctrl
  sleep 0.4
done
e2e_until '[ "$(e2e_ini_value MapZoom)" = 200 ]' || e2e_fail "zoom stored as '$(e2e_ini_value MapZoom)'"
e2e_screenshot zoomed
# 100 x 50 screen pixels at 200 %: 50 x 25 map pixels.
e2e_drag "$x" "$y" $((x + 100)) $((y + 50))
e2e_until '[ "$(e2e_sql "SELECT Left || '"'|'"' || Top FROM tblMap WHERE CtlName = '"'usrHotel1'"'")" = "6750.0|4875.0" ]' ||
  e2e_fail "the drag did not take the hotel: $(e2e_sql "SELECT Left || '|' || Top FROM tblMap")"
e2e_screenshot dragged
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
