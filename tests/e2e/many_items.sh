#!/usr/bin/env bash
# A map of 30,000 items: the main window comes up painted, an item among
# them is dragged and its new place stored, and a hotel dragged from the
# palette is stored as the next of its family.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
# 3,000 items of each family spread over the map (x 300-900, y 250-550 px),
# and usrMarket3001 on its own at (150, 650) px.
e2e_sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000),
         k(key) AS (VALUES ('usrHotel'), ('usrFactory'), ('usrGov'), ('usrShool'), ('usrHospital'),
                           ('usrBank'), ('usrPost'), ('usrHouse'), ('usrMine'), ('usrMarket'))
         INSERT INTO tblMap SELECT key || i, key || '-' || i, 15 * (250 + (i * 7) % 300),
                                   15 * (300 + (i * 13 + length(key)) % 600), 540, 1095 FROM n, k;
         INSERT INTO tblMap VALUES ('usrMarket3001', '独立商场', 9750, 2250, 540, 1095);"
[ "$(e2e_sql 'SELECT count(*) FROM tblMap')" = 30001 ] || e2e_fail "the map was not filled"
e2e_start_main
e2e_screenshot many-items

# The lone market: its caption at (150 + 36, 650 + 30) px in the client area.
x=$((E2E_OX + 186)); y=$((E2E_OY + 680))
e2e_drag "$x" "$y" $((x + 40)) $((y + 20))
[ "$(e2e_sql "SELECT Left, Top FROM tblMap WHERE CtlName = 'usrMarket3001'")" = "2850.0|10050.0" ] ||
  e2e_fail "the dragged item was not stored at its new place: $(e2e_sql "SELECT Left, Top FROM tblMap WHERE CtlName = 'usrMarket3001'")"

# From the hotel palette icon: the next hotel is usrHotel3001.
x=$E2E_HOTEL_X; y=$E2E_HOTEL_Y
e2e_drag "$x" "$y" $((x + 160)) $((y + 500))
[ "$(e2e_sql "SELECT ItemName || '|' || Left || '|' || Top FROM tblMap WHERE CtlName = 'usrHotel3001'")" = "酒店宾馆3002|2400.0|8820.0" ] ||
  e2e_fail "the new hotel was not stored: $(e2e_sql "SELECT * FROM tblMap WHERE CtlName = 'usrHotel3001'")"
xdotool mousemove 5 5
sleep 0.3
e2e_screenshot after-drags
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
