#!/usr/bin/env bash
# Files dragged from another program (a real X drag and drop, from a small
# window of the test's own that drags as a file manager does) and dropped
# on the map: a picture, after the question, becomes the map's picture; a
# CSV opens the import preview and, confirmed, its rows come onto the map; a
# city database, after the question, opens in a new run of the program and
# this one ends. Two files at once, or a file of no use, are refused while
# dragged (the dragging program hears so) and nothing is asked.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
E2E_DRAG_SOURCE=${E2E_DRAG_SOURCE:?path of test-drag-source}
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_start_main
title='城市基本信息'

# Drags the files from the drag source onto the map at (x, y) of its client
# area, and sets DROPPED to what the source heard: copy, or ignore.
drop_on_map() {
  local x=$(( E2E_OX + $1 )) y=$(( E2E_OY + $2 )) i source sx sy
  shift 2
  "$E2E_DRAG_SOURCE" "$@" >"$E2E_DIR/source.out" 2>"$E2E_DIR/source.log" &
  local pid=$!
  source=$(e2e_wait_window 'drag source' '' 20)
  xdotool windowactivate --sync "$source" 2>/dev/null || true
  read -r sx sy < <(e2e_window_origin "$source")
  xdotool mousemove $((sx + 80)) $((sy + 60))
  sleep 0.3
  xdotool mousedown 1
  for i in $(seq 1 20); do
    xdotool mousemove $((sx + 80 + (x - sx - 80) * i / 20)) $((sy + 60 + (y - sy - 60) * i / 20))
    sleep 0.05
  done
  sleep 0.5
  xdotool mouseup 1
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null && e2e_fail "the drag did not end"
  wait "$pid" || true
  DROPPED=$(cat "$E2E_DIR/source.out")
  e2e_log "dropped $*: $DROPPED"
}
no_question() { [ -z "$(e2e_atspi labels "$title" --role alert --timeout 1 2>/dev/null)" ]; }

# Refused: two files at once, and a text that is no picture, no table and
# no database.
picture="$E2E_DIR/航拍 照片.photo"
convert -size 320x200 gradient:navy-orange "jpeg:$picture"
printf 'just some notes\n' >"$E2E_DIR/notes.txt"
drop_on_map 600 400 "$picture" "$E2E_DIR/notes.txt"
[ "$DROPPED" = ignore ] || e2e_fail "two files were taken ($DROPPED)"
drop_on_map 600 400 "$E2E_DIR/notes.txt"
[ "$DROPPED" = ignore ] || e2e_fail "a text file was taken ($DROPPED)"
no_question || e2e_fail "a refused drop asked something"

# A picture: the question names it; Yes, and it is the map's picture.
drop_on_map 600 400 "$picture"
[ "$DROPPED" = copy ] || e2e_fail "the picture was refused ($DROPPED)"
question=$(e2e_atspi labels "$title" --role alert) || e2e_fail "no question after the picture's drop"
[[ $question == *"$picture"* ]] || e2e_fail "the question does not name the picture: $question"
e2e_screenshot picture-question
e2e_atspi press "$title" '是(Y)' --role alert || e2e_fail "no button 是"
e2e_until '[ "$(e2e_ini_value MapPicture)" = "$picture" ]' || e2e_fail "MapPicture is '$(e2e_ini_value MapPicture)'"
sleep 0.5
e2e_screenshot picture-dropped

# A CSV: the import preview; 导入, and its hotel is on the map and stored.
csv="$E2E_DIR/新 店.csv"
printf '类别,名称,左(缇),上(缇)\n酒店宾馆,新店,4500,6000\n' >"$csv"
drop_on_map 600 400 "$csv"
[ "$DROPPED" = copy ] || e2e_fail "the CSV was refused ($DROPPED)"
e2e_wait_window '导入预览' '' 20 >/dev/null
e2e_screenshot import-preview
e2e_atspi press 导入预览 导入 || e2e_fail "no button 导入 in the preview"
e2e_atspi press "$title" 确定 --role alert || e2e_fail "no message after the import"
[ "$(e2e_sql "SELECT CtlName, ItemName, Left, Top FROM tblMap")" = "usrHotel1|新店|4500.0|6000.0" ] ||
  e2e_fail "the CSV's row: $(e2e_sql "SELECT * FROM tblMap")"
e2e_atspi items "$title" --role frame | grep -qx '新店（酒店宾馆）' || e2e_fail "the imported hotel is not on the map"

# A city database: Yes, and a new run of the program opens it while this
# one ends.
other="$E2E_DIR/其他 城市.mdb"
e2e_make_db "$other"
sqlite3 "$other" "INSERT INTO tblMap VALUES ('usrBank1', '湖畔银行', 4500, 6000, 540, 1095);
                  INSERT INTO 银行网点 (名称) VALUES ('湖畔银行');"
drop_on_map 600 400 "$other"
[ "$DROPPED" = copy ] || e2e_fail "the database was refused ($DROPPED)"
question=$(e2e_atspi labels "$title" --role alert) || e2e_fail "no question after the database's drop"
[[ $question == *"$other"* ]] || e2e_fail "the question does not name the database: $question"
e2e_atspi press "$title" '是(Y)' --role alert || e2e_fail "no button 是"
e2e_expect_exit 0
second=$(e2e_wait_window "$title" NORMAL 30)
E2E_APP_PID=$(xdotool getwindowpid "$second") # the new run, for the clean-up
e2e_wait_maximized "$second"
e2e_atspi items "$title" --role frame | grep -qx '湖畔银行（银行网点）' || e2e_fail "the new run does not show the dropped database"
e2e_screenshot new-run
e2e_close_window "$second"
for i in $(seq 1 100); do
  kill -0 "$E2E_APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$E2E_APP_PID" 2>/dev/null && e2e_fail "the new run did not end"
E2E_APP_PID=
[ -z "$(e2e_ini_value DataBaseFilePath)" ] || e2e_fail "the dropped database was stored in the settings"
e2e_log "PASS"
