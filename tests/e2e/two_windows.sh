#!/usr/bin/env bash
# Two clerks: two program windows side by side, each started from a program
# folder of its own whose UserDefault.ini names one Data.mdb on a shared
# folder. A hotel dragged in the first window shows in the second without
# a restart (the second can drag it where the first dropped it), the
# second's own hotel takes the next index, the first window shows that one
# in turn, and both rows survive.
E2E_SCREEN=2560x1024x24
. "$(dirname "$0")/lib.sh"
e2e_setup
mkdir -p "$E2E_DIR/share"
shared="$E2E_DIR/share/Data.mdb"
e2e_make_db "$shared"

# Two program folders, neither with a Data.mdb of its own.
e2e_program_folder
app1=$E2E_APPDIR
app2="$E2E_DIR/app2"
mkdir -p "$app2"
cp "$E2E_PROGRAM" "$app2/cityinfo"
for folder in "$app1" "$app2"; do
  printf '[UserDefault]\r\nDataBaseFilePath=%s\r\n' "$shared" >"$folder/UserDefault.ini"
done
sql() { sqlite3 -batch -noheader "$shared" "$1"; }

# Stops the second program too, whatever happens.
APP2_PID=
trap '[ -n "$APP2_PID" ] && kill "$APP2_PID" 2>/dev/null; e2e_cleanup' EXIT

# The window of a program that is not `other`, put into the screen half at `left`.
place_window() {
  local other=$1 left=$2 i wid
  for i in $(seq 1 200); do
    for wid in $(xdotool search --onlyvisible --name '城市基本信息' 2>/dev/null || true); do
      [ "$wid" = "$other" ] && continue
      xprop -id "$wid" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_NORMAL || continue
      e2e_wait_maximized "$wid"
      wmctrl -i -r "$wid" -b remove,maximized_vert,maximized_horz
      wmctrl -i -r "$wid" -e "0,$left,0,1260,980"
      sleep 0.7
      echo "$wid"
      return 0
    done
    sleep 0.1
  done
  e2e_fail "no second main window"
}
client_origin() {
  local origin
  origin=$(e2e_window_origin "$1")
  echo "${origin% *} $(( ${origin#* } + E2E_MENU_HEIGHT ))"
}

( cd "$E2E_DIR" && exec "$app1/cityinfo" >"$E2E_DIR/app.log" 2>&1 ) &
E2E_APP_PID=$!
w1=$(place_window none 0)
( cd "$E2E_DIR" && exec "$app2/cityinfo" >"$E2E_DIR/app2.log" 2>&1 ) &
APP2_PID=$!
w2=$(place_window "$w1" 1290)
read -r x1 y1 < <(client_origin "$w1")
read -r x2 y2 < <(client_origin "$w2")
e2e_log "windows $w1 at $x1,$y1 and $w2 at $x2,$y2"
[ "$x2" -gt $((x1 + 1200)) ] || e2e_fail "the windows are not side by side"

# The hotel palette icon: left 0, top 1320 twips (88 px), 73 x 36 px.
px=36; py=$((88 + 18))
e2e_drag $((x1 + px)) $((y1 + py)) $((x1 + px + 400)) $((y1 + py + 250))
[ "$(sql "SELECT CtlName || '|' || ItemName || '|' || Left || '|' || Top FROM tblMap")" = "usrHotel1|酒店宾馆2|6000.0|5070.0" ] ||
  e2e_fail "the first window's hotel was not stored: $(sql 'SELECT * FROM tblMap')"

# Within a poll or two the second window shows it where it was dropped.
sleep 1.5
e2e_screenshot side-by-side
e2e_drag $((x2 + px + 400)) $((y2 + py + 250)) $((x2 + px + 400)) $((y2 + py + 310))
[ "$(sql "SELECT Left || '|' || Top FROM tblMap WHERE CtlName = 'usrHotel1'")" = "6000.0|5970.0" ] ||
  e2e_fail "the second window did not show the first one's hotel: $(sql 'SELECT * FROM tblMap')"

# The second window's own hotel comes after it; the first window shows it.
e2e_drag $((x2 + px)) $((y2 + py)) $((x2 + px + 200)) $((y2 + py + 100))
[ "$(sql "SELECT ItemName || '|' || Left || '|' || Top FROM tblMap WHERE CtlName = 'usrHotel2'")" = "酒店宾馆3|3000.0|2820.0" ] ||
  e2e_fail "the second window's hotel was not stored as the next one: $(sql 'SELECT * FROM tblMap')"
sleep 1.5
e2e_drag $((x1 + px + 200)) $((y1 + py + 100)) $((x1 + px + 200)) $((y1 + py + 160))
[ "$(sql "SELECT Left || '|' || Top FROM tblMap WHERE CtlName = 'usrHotel2'")" = "3000.0|3720.0" ] ||
  e2e_fail "the first window did not show the second one's hotel: $(sql 'SELECT * FROM tblMap')"
e2e_screenshot both-hotels

[ "$(sql "SELECT count(*) FROM tblMap")" = 2 ] || e2e_fail "rows lost: $(sql 'SELECT * FROM tblMap')"
[ "$(sql "SELECT group_concat(名称, ',') FROM (SELECT 名称 FROM 酒店宾馆 ORDER BY 名称)")" = "酒店宾馆2,酒店宾馆3" ] ||
  e2e_fail "records: $(sql 'SELECT * FROM 酒店宾馆')"

e2e_close_window "$w2"
for i in $(seq 1 100); do kill -0 "$APP2_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP2_PID" 2>/dev/null && e2e_fail "the second program did not end"
wait "$APP2_PID" || e2e_fail "the second program ended with status $?"
APP2_PID=
e2e_close_window "$w1"
e2e_expect_exit 0
e2e_log "PASS"
