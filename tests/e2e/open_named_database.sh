#!/usr/bin/env bash
# cityinfo DATABASE, as a file manager or a terminal starts it: the named
# file is this start's database, whatever lies beside the program, and the
# settings learn nothing of it. An Access file named so gets the conversion
# question; a file that is no city database is named in a message, and the
# program ends with status 1.
. "$(dirname "$0")/lib.sh"
E2E_MAKEMDB=${E2E_MAKEMDB:?path of test-make-city-mdb}
e2e_setup_with_db
folder="$E2E_DIR/其他 城市"
mkdir -p "$folder"
named="$folder/city.mdb"
e2e_make_db "$named"
printf '[UserDefault]\r\nscale=1:500\r\n' >"$E2E_APPDIR/UserDefault.ini"
settings=$(sha256sum <"$E2E_APPDIR/UserDefault.ini")
named_sql() { sqlite3 -batch -noheader "$named" "$1"; }

e2e_start_main "$named"
e2e_drag "$E2E_HOTEL_X" "$E2E_HOTEL_Y" $((E2E_HOTEL_X + 300)) $((E2E_HOTEL_Y + 200))
e2e_until '[ "$(named_sql "SELECT count(*) FROM tblMap")" = 1 ]' || e2e_fail "the drag was not stored in the named file"
[ "$(e2e_sql "SELECT count(*) FROM tblMap")" = 0 ] || e2e_fail "the drag went into the Data.mdb beside the program"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
[ "$(sha256sum <"$E2E_APPDIR/UserDefault.ini")" = "$settings" ] || e2e_fail "the settings changed: $(cat "$E2E_APPDIR/UserDefault.ini")"

# An Access file: the conversion question; Yes, and the program opens the
# converted file under the name it was given.
access="$folder/旧 Data.mdb"
"$E2E_MAKEMDB" "$access" 3
e2e_start "$access"
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot access-question
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Return # Yes is the default answer
# The conversion's progress window is titled like the program too: the
# main window is the maximized one that comes once the file is converted.
E2E_MAIN=$(e2e_wait_main_window 60)
[ "$(head -c 15 "$access")" = "SQLite format 3" ] || e2e_fail "the named Access file was not converted"
[ -f "$access.access" ] || e2e_fail "the old file was not kept beside it"
[ "$(sqlite3 -batch -noheader "$access" "SELECT count(*) FROM tblMap")" = 30 ] || e2e_fail "the converted rows are missing"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0

# No city database: the message names the file; the settings stay.
other="$folder/notes.sqlite"
sqlite3 "$other" "CREATE TABLE notes (t TEXT)"
e2e_start "$other"
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot not-a-city-database
grep -q "数据库文件“$other”打不开" "$E2E_DIR/app.log" || e2e_fail "the failure does not name the file: $(cat "$E2E_DIR/app.log")"
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Return
e2e_expect_exit 1
[ "$(sha256sum <"$E2E_APPDIR/UserDefault.ini")" = "$settings" ] || e2e_fail "the failure changed the settings"
e2e_log "PASS"
