#!/usr/bin/env bash
# Ctrl+Z after a drag: the item goes back on the screen and its row in
# tblMap to where it was; Ctrl+Y does the drag again, and so does
# Ctrl+Shift+Z (GNOME's and KDE's redo). Ctrl+Z after placing
# a hotel from the palette takes it off the map with its row and record.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrBank1', 'Bank of the Lake', 4500, 6000, 540, 1095);
         INSERT INTO 银行网点 (名称) VALUES ('Bank of the Lake');"
e2e_start_main

region() { import -window root -crop "200x120+$((E2E_OX + 360))+$((E2E_OY + 260))" +repage "$E2E_DIR/$1.png"; }
same() { [ "$(compare -metric AE "$E2E_DIR/$1.png" "$E2E_DIR/$2.png" null: 2>&1 || true)" = 0 ]; }
row() { e2e_sql "SELECT Left || '|' || Top FROM tblMap WHERE CtlName = 'usrBank1'"; }
key() {
  xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
  sleep 0.5
}

xdotool mousemove 5 5
sleep 0.3
region before
# The bank at (400, 300) px, grabbed at its caption.
e2e_drag $((E2E_OX + 436)) $((E2E_OY + 330)) $((E2E_OX + 496)) $((E2E_OY + 370))
e2e_until '[ "$(row)" = "6900.0|5100.0" ]' || e2e_fail "the drag stored '$(row)'"
xdotool mousemove 5 5
e2e_until 'region dragged; ! same before dragged' || e2e_fail "the drag did not show"

key ctrl+z
e2e_until '[ "$(row)" = "6000.0|4500.0" ]' || e2e_fail "Ctrl+Z left the row at '$(row)'"
e2e_until 'region undone; same before undone' || e2e_fail "Ctrl+Z did not bring the bank back on the screen"
e2e_screenshot undone
key ctrl+y
e2e_until '[ "$(row)" = "6900.0|5100.0" ]' || e2e_fail "Ctrl+Y left the row at '$(row)'"
e2e_until 'region redone; same dragged redone' || e2e_fail "Ctrl+Y did not move the bank again on the screen"
key ctrl+z
e2e_until '[ "$(row)" = "6000.0|4500.0" ]' || e2e_fail "the second Ctrl+Z left the row at '$(row)'"
key ctrl+shift+z
e2e_until '[ "$(row)" = "6900.0|5100.0" ]' || e2e_fail "Ctrl+Shift+Z left the row at '$(row)'"

# A hotel placed from the palette, then undone: no row, no record.
e2e_drag $((E2E_OX + 36)) $((E2E_OY + 88 + 18)) $((E2E_OX + 236)) $((E2E_OY + 600))
hotel() { echo "$(e2e_sql "SELECT count(*) FROM tblMap WHERE CtlName = 'usrHotel1'") $(e2e_sql "SELECT count(*) FROM 酒店宾馆")"; }
e2e_until '[ "$(hotel)" = "1 1" ]' || e2e_fail "the hotel was not placed"
key ctrl+z
e2e_until '[ "$(hotel)" = "0 0" ]' || e2e_fail "Ctrl+Z left the placed hotel's row or record"
[ "$(row)" = "6900.0|5100.0" ] || e2e_fail "undoing the placing moved the bank"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
