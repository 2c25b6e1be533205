#!/usr/bin/env bash
# A real drag from the hotel palette icon onto the map stores the row and
# the record; after a restart the item is back where it was dropped and the
# next hotel gets the next index.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_start_main

x=$E2E_HOTEL_X; y=$E2E_HOTEL_Y
e2e_drag "$x" "$y" $((x + 400)) $((y + 250))
e2e_screenshot after-drag
row=$(e2e_sql "SELECT CtlName, ItemName, Left, Top, Width, Height FROM tblMap")
e2e_log "stored: $row"
[[ $row == "usrHotel1|酒店宾馆2|6000.0|5070.0|1095.0|540.0" ]] || e2e_fail "unexpected row '$row'"
[ "$(e2e_sql "SELECT 名称 FROM 酒店宾馆")" = "酒店宾馆2" ] || e2e_fail "no hotel record"

e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_start_main
e2e_screenshot restarted

# The restored item is where it was dropped: dragging it there moves it.
e2e_drag $((x + 400)) $((y + 250)) $((x + 400)) $((y + 310))
[ "$(e2e_sql "SELECT Left, Top FROM tblMap WHERE CtlName = 'usrHotel1'")" = "6000.0|5970.0" ] ||
  e2e_fail "the restored item was not at its place"
# The palette icon is a fresh one: the next hotel is usrHotel2, named 酒店宾馆3.
e2e_drag "$x" "$y" $((x + 200)) $((y + 100))
[ "$(e2e_sql "SELECT ItemName FROM tblMap WHERE CtlName = 'usrHotel2'")" = "酒店宾馆3" ] ||
  e2e_fail "the next hotel did not get the next index"
e2e_screenshot second-hotel
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
