#!/usr/bin/env bash
# The program on the office's database server: a real drag of a hotel is
# stored on the server (checked with psql), and after a restart the item is
# back where it was dropped. No Data.mdb is looked for or made.
. "$(dirname "$0")/lib.sh"
e2e_setup
e2e_program_folder
e2e_server_database "e2e_$$"
printf '[UserDefault]\r\nSqlServer=%s\r\nSqlUser=%s\r\n' "$E2E_SERVER_HOST/$E2E_SERVER_DB" "$E2E_SERVER_USER" \
  >"$E2E_APPDIR/UserDefault.ini"

e2e_start_main
x=$E2E_HOTEL_X; y=$E2E_HOTEL_Y
e2e_drag "$x" "$y" $((x + 400)) $((y + 250))
e2e_screenshot after-drag
row=$(server_sql 'SELECT CtlName, ItemName, "left", Top, Width, Height FROM tblMap')
e2e_log "stored: $row"
[[ $row == "usrHotel1|酒店宾馆2|6000|5070|1095|540" ]] || e2e_fail "unexpected row '$row'"
[ "$(server_sql 'SELECT 名称 FROM 酒店宾馆')" = "酒店宾馆2" ] || e2e_fail "no hotel record"

e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_start_main
e2e_screenshot restarted
# The restored item is where it was dropped: dragging it there moves it.
e2e_drag $((x + 400)) $((y + 250)) $((x + 400)) $((y + 310))
[ "$(server_sql "SELECT \"left\", Top FROM tblMap WHERE CtlName = 'usrHotel1'")" = "6000|5970" ] ||
  e2e_fail "the restored item was not at its place"
[ "$(server_sql 'SELECT count(*) FROM tblMap')" = 1 ] || e2e_fail "the restored item was stored twice"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
[ ! -e "$E2E_APPDIR/Data.mdb" ] || e2e_fail "a database file was made beside the program"
grep -q "$(cat "$CITYINFO_TEST_SERVER/password")" "$E2E_APPDIR/UserDefault.ini" && e2e_fail "the password is in the settings"
e2e_log "PASS"
