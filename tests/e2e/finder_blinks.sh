#!/usr/bin/env bash
# Ctrl+F opens the finder; typing a fragment narrows the list; a
# double-click on the entry closes the finder and makes that item blink on
# the map (two screenshots 200 ms apart differ at the item, and stay the
# same at an item that does not blink).
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrHotel2', 'Green Park Inn', 6000, 9000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrBank1', 'Bank of the Lake', 4500, 12000, 540, 1095);"
e2e_start_main

# The region of a map item on the screen (twips Left, Top).
crop() { # name left top
  import -window root -crop "73x36+$((E2E_OX + $2 / 15))+$((E2E_OY + $3 / 15))" +repage "$E2E_DIR/$1.png"
}
differs() { # a b
  [ "$(compare -metric AE "$E2E_DIR/$1.png" "$E2E_DIR/$2.png" null: 2>&1 || true)" != 0 ]
}

xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+f
find=$(e2e_wait_window '地图查找' '' 20)
xdotool windowactivate --sync "$find" 2>/dev/null || true
sleep 0.3
e2e_screenshot finder-open
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 'park'
sleep 0.5
e2e_screenshot finder-filtered
read -r fx fy < <(e2e_window_origin "$find")
# The list starts at (240, 960) twips in the finder; its first entry lies
# under the header.
xdotool mousemove $((fx + 16 + 40)) $((fy + 64 + 30))
sleep 0.2
xdotool click --repeat 2 --delay 80 1
sleep 0.5
if xdotool search --onlyvisible --name '地图查找' >/dev/null 2>&1; then
  e2e_fail "the finder did not close"
fi

# Screenshots 200 ms apart: the chosen item changes between some two of
# them (a blink phase is 200 ms; a slow capture can land on the same phase,
# so a few are taken), the other item never does.
seen=""
for k in 1 2 3 4 5 6; do
  crop "a$k" 9000 6000
  sleep 0.2
done
for k in 2 3 4 5 6; do
  differs a1 "a$k" && seen=yes
done
[ -n "$seen" ] || e2e_fail "the chosen item does not blink"
crop other-a 6000 3000
sleep 0.2
crop other-b 6000 3000
differs other-a other-b && e2e_fail "an item that was not chosen changes"
e2e_screenshot blinking
cp "$E2E_DIR"/a?.png "${E2E_ARTIFACTS:-$E2E_DIR}/" 2>/dev/null || true
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
