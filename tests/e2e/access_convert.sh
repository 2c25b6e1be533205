#!/usr/bin/env bash
# An Access-format Data.mdb beside the program: the program asks whether to
# convert it. Yes: the old file is kept as Data.mdb.access, the main window
# comes up on the converted data (its items are on the map where the old
# file had them) and the new Data.mdb holds the rows. No: the program ends
# and the file is byte for byte as it was. A file that crashes the Access
# library: the program lives, says the file is damaged, ends; a file the
# library loops on: the progress dialog stays until 取消, which stops it.
# Each time the file stays byte for byte and nothing is left beside it.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
E2E_MAKEMDB=${E2E_MAKEMDB:?path of test-make-city-mdb}
E2E_ACCESS_FIXTURES=${E2E_ACCESS_FIXTURES:?the Access test files}
e2e_atspi_session "$0" "$@"
e2e_setup
e2e_program_folder
"$E2E_MAKEMDB" "$E2E_APPDIR/Data.mdb" 3
before=$(sha256sum <"$E2E_APPDIR/Data.mdb")

e2e_start
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot question
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Return # Yes is the default answer
E2E_MAIN=$(e2e_wait_main_window 60)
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
rm -rf "$E2E_APPDIR"/Data.mdb* "$E2E_APPDIR/UserDefault.ini"
"$E2E_MAKEMDB" "$E2E_APPDIR/Data.mdb" 3
before=$(sha256sum <"$E2E_APPDIR/Data.mdb")
e2e_start
dlg=$(e2e_wait_window '城市基本信息' DIALOG 20)
xdotool windowactivate --sync "$dlg" 2>/dev/null || true
sleep 0.3
xdotool key Escape # the No answer
e2e_expect_exit 1
[ "$(sha256sum <"$E2E_APPDIR/Data.mdb")" = "$before" ] || e2e_fail "No changed Data.mdb"
expect_alone() {
  [ -z "$(ls -A "$E2E_APPDIR" | grep -v -x -e cityinfo -e cityinfo-import -e cityinfo-access-reader -e Data.mdb -e UserDefault.ini)" ] \
    || e2e_fail "$1: files left: $(ls -A "$E2E_APPDIR" | tr '\n' ' ')"
}
expect_alone "No"

title='城市基本信息'
# The start with a damaged file, up to the answer Yes.
start_with() {
  rm -rf "$E2E_APPDIR"/Data.mdb* "$E2E_APPDIR/UserDefault.ini"
  cp "$E2E_ACCESS_FIXTURES/damaged/$1" "$E2E_APPDIR/Data.mdb"
  before=$(sha256sum <"$E2E_APPDIR/Data.mdb")
  e2e_start
  e2e_atspi press "$title" '是(Y)' --role alert --timeout 20 || e2e_fail "$1: no question"
}
# The message that ends the start: its text, then 确定, then the end.
expect_message() {
  local what=$1 words=$2 text
  text=$(e2e_atspi labels "$title" --role alert --timeout 60) || e2e_fail "$what: no message"
  e2e_log "$what: $(echo $text)"
  for w in 文件已损坏或无法读取 原文件没有改动 "$words"; do
    [[ $text == *"$w"* ]] || e2e_fail "$what: the message lacks '$w': $text"
  done
  e2e_screenshot "$what"
  e2e_atspi press "$title" 确定 --role alert || e2e_fail "$what: no 确定"
  e2e_expect_exit 1
  [ "$(sha256sum <"$E2E_APPDIR/Data.mdb")" = "$before" ] || e2e_fail "$what: Data.mdb changed"
  expect_alone "$what"
  pgrep -f "cityinfo-(import|access-reader) .*$E2E_APPDIR" >/dev/null && e2e_fail "$what: a converter is still running"
  return 0
}

start_with crash-catalogue.mdb
expect_message damaged-crash 读取程序意外终止

start_with hang-catalogue.mdb
labels=$(e2e_atspi labels "$title" --role dialog --timeout 20) || e2e_fail "no progress dialog"
[[ $labels == *正在转换数据库* ]] || e2e_fail "the progress dialog reads '$labels'"
sleep 2 # the reader loops: the dialog stays, and the window answers
e2e_atspi labels "$title" --role dialog >/dev/null || e2e_fail "the progress dialog went away by itself"
e2e_screenshot progress
e2e_atspi press "$title" 取消 --role dialog || e2e_fail "no 取消 in the progress dialog"
expect_message damaged-cancelled 转换已取消
e2e_log "PASS"
