#!/usr/bin/env bash
# The office's server restarted under a drag session, as a clerk has it: a
# server of the test's own is stopped at once (pg_ctl stop -m immediate) and
# started again. The status bar says the connection is being made again
# (read as a screen reader reads it); a drag made while the server is down
# is stored once it is back; a school another clerk stored before this
# program got its connection back comes onto the map; the rows are read
# back with psql.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup
e2e_program_folder

servers=$(cd "$(dirname "$0")/../server" && pwd)
state="$E2E_DIR/server"
bash "$servers/start.sh" "$state" >/dev/null || e2e_fail "the test's own server did not start"
stop_own_server() { bash "$servers/stop.sh" "$state"; e2e_cleanup; }
trap stop_own_server EXIT
host=$(cat "$state/host")
user=$(cat "$state/user")
bin=$(cat "$state/bin")
data=$(cat "$state/data")
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(runuser -u postgres --)
pg_ctl() { "${as_server[@]}" "$bin/pg_ctl" -D "$data" "$@" >/dev/null; }

export PGPASSFILE="$E2E_DIR/pgpass"
( umask 077 && printf '*:*:*:%s:%s\n' "$user" "$(cat "$state/password")" >"$PGPASSFILE" )
database="e2e_$$"
"$E2E_INITDB" --server "$host/$database" --user "$user" || e2e_fail "cityinfo-initdb --server failed"
printf '[UserDefault]\r\nSqlServer=%s\r\nSqlUser=%s\r\n' "$host/$database" "$user" >"$E2E_APPDIR/UserDefault.ini"
server_sql() { "$bin/psql" -h "$host" -U "$user" -d "$database" -X -A -t -q -v ON_ERROR_STOP=1 -c "$1"; }
title='城市基本信息'

e2e_start_main
x=$E2E_HOTEL_X; y=$E2E_HOTEL_Y
e2e_drag "$x" "$y" $((x + 400)) $((y + 250))
e2e_until '[ "$(server_sql "SELECT \"left\", top FROM tblMap WHERE CtlName = '"'usrHotel1'"'")" = "6000|5070" ]' ||
  e2e_fail "the first drag was not stored"

pg_ctl -m immediate -w stop || e2e_fail "the server did not stop"
e2e_log "server stopped"
status=
for i in $(seq 1 50); do
  status=$(e2e_atspi labels "$title" --role frame --timeout 2 2>/dev/null | grep '与服务器的连接已断开' || true)
  [ -n "$status" ] && break
  sleep 0.1
done
[ -n "$status" ] || e2e_fail "the status bar does not say that the connection is lost"
e2e_log "status: $status"
[[ $status == 与服务器的连接已断开，正在重新连接…* ]] || e2e_fail "unexpected status '$status'"
e2e_screenshot connection-lost

# A drag while the server is down: it waits for the connection.
e2e_drag $((x + 400)) $((y + 250)) $((x + 400)) $((y + 310))
pg_ctl -l "$data/../server.log" -w -t 60 start || e2e_fail "the server did not start again"
e2e_log "server started"
# Another clerk stores a school before this program is connected again.
server_sql "INSERT INTO tblMap VALUES ('usrShool1', '第一中学', 4500, 7500, 540, 1095)"

e2e_until '[ "$(server_sql "SELECT \"left\", top FROM tblMap WHERE CtlName = '"'usrHotel1'"'")" = "6000|5970" ]' ||
  e2e_fail "the drag made while the server was down was not stored: $(server_sql 'SELECT * FROM tblMap')"
items=
for i in $(seq 1 100); do
  items=$(e2e_atspi items "$title" --role frame --timeout 2 2>/dev/null || true)
  grep -qx '第一中学（学校）' <<<"$items" && break
  sleep 0.1
done
grep -qx '第一中学（学校）' <<<"$items" || e2e_fail "the other clerk's school is not on the map: $items"
e2e_until '! e2e_atspi labels "$title" --role frame --timeout 1 2>/dev/null | grep -q "与服务器的连接已断开"' ||
  e2e_fail "the status bar still says the connection is lost"
e2e_screenshot connected-again
[ "$(server_sql 'SELECT count(*) FROM tblMap')" = 2 ] || e2e_fail "rows: $(server_sql 'SELECT * FROM tblMap')"
! grep -q "保存地图信息失败" "$E2E_DIR/app.log" || e2e_fail "a save was refused: $(cat "$E2E_DIR/app.log")"

e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
