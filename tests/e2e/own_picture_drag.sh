#!/usr/bin/env bash
# "更换地图图片…": a 6000 x 4500 aerial photo (a JPEG under another name) is
# chosen in the real file dialog and becomes the map; Ctrl and the wheel
# zoom it to 150 % at the pointer, and a drag of an item on it stores the
# map's twips. The picture and the zoom are remembered: after a restart the
# photo is the map again, at 150 %.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
# The hotel at (400, 300) px on the map.
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 4500, 6000, 540, 1095);"
photo="$E2E_DIR/aerial photo.data"
convert -size 6000x4500 gradient:'#1f3f2f'-'#e0d0a0' -quality 85 "jpeg:$photo" || e2e_fail "no photo made"
[ "$(identify -format '%m %w %h' "$photo")" = "JPEG 6000 4500" ] || e2e_fail "the photo is no 6000x4500 JPEG"
e2e_start_main

# A spot of the map away from the items: the shipped picture, then the photo.
spot() { import -window root -crop "40x40+$((E2E_OX + 900))+$((E2E_OY + 600))" +repage "$E2E_DIR/$1.png"; }
spot shipped

e2e_atspi menu 功能信息 更换地图图片… || e2e_fail "no menu command 更换地图图片…"
dlg=$(e2e_wait_window '更换地图图片' '' 20)
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$photo"
xdotool key Return
for i in $(seq 1 100); do
  [ "$(e2e_ini_value MapPicture)" = "$photo" ] && break
  sleep 0.1
done
[ "$(e2e_ini_value MapPicture)" = "$photo" ] || e2e_fail "the photo was not taken: '$(e2e_ini_value MapPicture)'"
sleep 0.5
spot photo
[ "$(compare -metric AE "$E2E_DIR/shipped.png" "$E2E_DIR/photo.png" null: 2>&1 || true)" != 0 ] ||
  e2e_fail "the map does not show the photo"
e2e_screenshot photo-as-map

# Two notches with Ctrl held, at the map's top-left corner: 150 %, the
# corner staying where it is. Items keep their size on the screen, the
# middle of their icon (37, 12 px into them) on their place: the hotel's
# icon middle is at (437, 312) x 1.5 = (656, 468) px now, its top-left
# corner at (619, 456).
xdotool mousemove "$E2E_OX" "$E2E_OY"
sleep 0.2
xdotool keydown ctrl click 4 click 4 keyup ctrl
sleep 0.5
[ "$(e2e_ini_value MapZoom)" = "150" ] || e2e_fail "zoom stored as '$(e2e_ini_value MapZoom)'"
e2e_screenshot zoomed
# Grabbed at its caption and moved 150 x 75 screen pixels: 100 x 50 map pixels.
x=$((E2E_OX + 619 + 36)); y=$((E2E_OY + 456 + 30))
e2e_drag "$x" "$y" $((x + 150)) $((y + 75))
row=$(e2e_sql "SELECT Left || '|' || Top FROM tblMap WHERE CtlName = 'usrHotel1'")
[ "$row" = "7500.0|5250.0" ] || e2e_fail "the drag stored '$row', expected 7500.0|5250.0"
e2e_screenshot dragged

e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_start_main
sleep 0.5
spot again
[ "$(compare -metric AE "$E2E_DIR/shipped.png" "$E2E_DIR/again.png" null: 2>&1 || true)" != 0 ] ||
  e2e_fail "the photo is not the map after the restart"
# Still at 150 %: the hotel (now at 500, 350 px on the map) is where the
# drag left it, its top-left corner at (537, 362) x 1.5 less (37, 12).
x=$((E2E_OX + 769 + 36)); y=$((E2E_OY + 531 + 30))
e2e_drag "$x" "$y" $((x + 30)) "$y"
[ "$(e2e_sql "SELECT Left FROM tblMap WHERE CtlName = 'usrHotel1'")" = "7800.0" ] ||
  e2e_fail "after the restart the hotel was not where it was left at 150 %"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
