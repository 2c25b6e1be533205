#!/usr/bin/env bash
# Ctrl+V writes the snapshot ~temp.jpg — a BMP of the map area at 2.6/40
# pixel a twip, cut where the picture ends — and opens it in the viewer
# "视图查看".
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);"
e2e_start_main

xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+v
viewer=$(e2e_wait_window '视图查看' '' 20)
sleep 1
e2e_screenshot viewer
file="$E2E_APPDIR/~temp.jpg"
[ "$(head -c 2 "$file")" = "BM" ] || e2e_fail "~temp.jpg is no BMP"
read -r w h < <(identify -format '%w %h\n' "bmp:$file")

# The map's outer size follows the main window's: width - 1300, height - 600
# twips, in whole pixels; the snapshot takes 2.6/40 pixel of each twip, and
# no more than the shipped picture (1024 x 768) with its border of 2 pixels:
# the window's grey past it is left out.
read -r cw ch < <(xwininfo -id "$E2E_MAIN" | awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w, h}')
read -r l r t b < <(xprop -id "$E2E_MAIN" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
read -r ew eh < <(awk -v ow=$((cw + l + r)) -v oh=$((ch + t + b)) 'BEGIN {
  mw = int((ow * 15 - 1300) / 15 + 0.5); mh = int((oh * 15 - 600) / 15 + 0.5)
  w = int(mw * 15 * 2.6 / 40 + 0.5); h = int(mh * 15 * 2.6 / 40 + 0.5)
  printf "%d %d\n", (w < 1028 ? w : 1028), (h < 772 ? h : 772) }')
e2e_log "snapshot ${w}x${h}, expected ${ew}x${eh}"
[ "$w" = "$ew" ] && [ "$h" = "$eh" ] || e2e_fail "snapshot is ${w}x${h}, expected ${ew}x${eh}"
e2e_close_window "$viewer"
sleep 0.5
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
