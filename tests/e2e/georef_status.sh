#!/usr/bin/env bash
# A georeferenced map in a real window: the status bar under the map shows
# the pointer's longitude/latitude and Gauss-Krueger coordinates as the
# pointer moves over the picture (read through the accessibility bus), an
# item is dragged as before, and 地图配准… opens on the stored points.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
# 2 m a pixel, north up: E = 571000 + 2 x, N = 2772000 - 2 y on the picture,
# whose corner lies at (1125, 135) twips on the map.
points='[{"x":0,"y":0,"e":571000,"n":2772000,"on":true},{"x":1000,"y":0,"e":573000,"n":2772000,"on":true},{"x":0,"y":800,"e":571000,"n":2770400,"on":true}]'
e2e_sql "INSERT INTO tblGeoref VALUES (1, 'affine', 4543, 4490, 2, 0, 571000, 0, -2, 2772000, 0, 0, 1,
           0.5, 0, -285500, 0, -0.5, 1386000, 0, 0, 1, 1125, 135, 1000, 800, '$points');
         INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 3000, 540, 1095);"
e2e_start_main
title='城市基本信息'

# The pointer at (300, 200) px of the map: the picture's pixel (225, 191),
# give or take the pixel the window manager's frame may shift it.
xdotool mousemove $((E2E_OX + 300)) $((E2E_OY + 200))
sleep 0.3
xdotool mousemove $((E2E_OX + 301)) $((E2E_OY + 200))
xdotool mousemove $((E2E_OX + 300)) $((E2E_OY + 200))
sleep 0.5
labels=$(e2e_atspi labels "$title" --role frame) || e2e_fail "the window's labels are not read"
e2e_log "status: $(echo "$labels" | grep 经度)"
echo "$labels" | grep -q '经度 102\.[0-9]*°  纬度 25\.[0-9]*°    X 57145[02]\.00  Y 27716[12][0-9]\.00 米 (CGCS2000 / 3-degree Gauss-Kruger CM 102E)' ||
  e2e_fail "the status bar does not show the pointer's place: $(echo "$labels" | grep 经度)"
e2e_screenshot status-bar

# The hotel's caption at (200, 200) + (36, 30) px: a drag stores it as always.
e2e_drag $((E2E_OX + 236)) $((E2E_OY + 230)) $((E2E_OX + 336)) $((E2E_OY + 280))
e2e_until '[ "$(e2e_sql "SELECT Left || \"|\" || Top FROM tblMap")" = "4500.0|3750.0" ]' ||
  e2e_fail "the drag stored '$(e2e_sql "SELECT Left || '|' || Top FROM tblMap")'"

e2e_atspi menu 功能信息 地图配准… || e2e_fail "no menu command 地图配准…"
dlg=$(e2e_wait_window '地图配准' '' 20)
sleep 0.5
e2e_screenshot georef-dialog
dialog=$(e2e_atspi labels '地图配准' --role dialog) || e2e_fail "the dialog's labels are not read"
echo "$dialog" | grep -q 'EPSG:4543' || e2e_fail "the dialog names no fit system: $(echo $dialog)"
e2e_atspi press '地图配准' '取消' --role dialog || e2e_fail "no button 取消"
sleep 0.3
[ "$(e2e_sql "SELECT count(*) FROM tblGeoref")" = 1 ] || e2e_fail "取消 changed the georeference"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
