#!/usr/bin/env bash
# An Access-format Data.mdb beside the program: the program asks whether to
# convert it. Yes: the old file is kept as Data.mdb.access, the main window
# comes up on the converted data (its items are on the map where the old
# file had them) and the new Data.mdb holds the rows. No: the program ends
# and the file is byte for byte as it was.
. "$(dirname "$0")/lib.sh"
E2E_MAKEMDB=${E2E_MAKEMDB:?path of test-make-city-mdb}
e2e_setup
e2e_program_folder
# The converter and its reader go beside the program, as installed.
cp "$(dirname "$E2E_PROGRAM")/cityinfo-import" "$(dirname "$E2E_PROGRAM")/cityinfo-access-reader" "$E2E_APPDIR/"
"$E2E_MAKEMDB" "$E2E_APPDIR/Data.mdb" 3
before=$(sha256sum <"$E2E_APPDIR/Data.mdb")

e2e_start
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot question
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Return # Yes is the default answer
E2E_MAIN=$(e2e_wait_window '城市基本信息' NORMAL 30)
e2e_wait_maximized "$E2E_MAIN"
sleep 0.7
origin=$(e2e_window_origin "$E2E_MAIN")
E2E_OX=${origin% *}
E2E_OY=$(( ${origin#* } + E2E_MENU_HEIGHT ))
e2e_screenshot converted

[ "$(sha256sum <"$E2E_APPDIR/Data.mdb.access")" = "$before" ] || e2e_fail "the old file was not kept as it was"
[ "$(head -c 15 "$E2E_APPDIR/Data.mdb")" = "SQLite format 3" ] || e2e_fail "Data.mdb is not the converted database"
[ "$(e2e_sql "SELECT count(*) FROM tblMap")" = 30 ] || e2e_fail "tblMap rows missing"
[ "$(e2e_sql "SELECT 编号, 名称, 房间数目 FROM 酒店宾馆 WHERE 编号 = 2")" = "2|酒店宾馆2|102" ] || e2e_fail "hotel records missing"

# usrHotel1 was stored at Left 1500, Top 600 twips (100, 40 px): dragging it
# from there moves it, so it is on the map at its old place.
x=$((E2E_OX + 100 + 36)); y=$((E2E_OY + 40 + 18))
e2e_drag "$x" "$y" $((x + 200)) $((y + 100))
moved=$(e2e_sql "SELECT Left, Top FROM tblMap WHERE CtlName = 'usrHotel1'")
[ "$moved" = "4500.0|2100.0" ] || e2e_fail "the converted item was not on the map at its place ($moved)"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0

# No: a fresh Access file, the same question, and the program ends.
rm -f "$E2E_APPDIR"/Data.mdb* "$E2E_APPDIR/UserDefault.ini"
"$E2E_MAKEMDB" "$E2E_APPDIR/Data.mdb" 3
before=$(sha256sum <"$E2E_APPDIR/Data.mdb")
e2e_start
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Escape # the No answer
e2e_expect_exit 1
[ "$(sha256sum <"$E2E_APPDIR/Data.mdb")" = "$before" ] || e2e_fail "No changed Data.mdb"
[ -z "$(ls -A "$E2E_APPDIR" | grep -v -x -e cityinfo -e cityinfo-import -e cityinfo-access-reader -e Data.mdb -e UserDefault.ini)" ] || e2e_fail "files left: $(ls "$E2E_APPDIR")"
e2e_log "PASS"
