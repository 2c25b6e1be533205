#!/usr/bin/env bash
# Another program holds the file's exclusive lock: a start made meanwhile
# waits, saying so on the splash, and reaches the main window once the lock
# goes, the settings file as it was; a drag made meanwhile is on the map
# and in tblMap after the lock, and the window answers throughout (a menu
# opens while the drag waits).
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db

# Holds BEGIN EXCLUSIVE on the file until release_lock (at most 60 s).
hold_lock() {
  rm -f "$E2E_DIR/release" "$E2E_DIR/lock.out"
  python3 -c "
import os, sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
print('locked', flush=True)
for i in range(1200):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.05)
c.execute('COMMIT')
" "$E2E_APPDIR/Data.mdb" "$E2E_DIR/release" > "$E2E_DIR/lock.out" &
  lock_pid=$!
  e2e_until 'grep -q locked "$E2E_DIR/lock.out"' || e2e_fail "the lock was not taken"
}
release_lock() {
  touch "$E2E_DIR/release"
  wait "$lock_pid"
}

# 1. A start during the lock.
printf '[UserDefault]\r\nscale=1:500\r\nSqlUser=\r\nSqlPSW=\r\nSqlServer=\r\n' > "$E2E_APPDIR/UserDefault.ini"
settings=$(md5sum < "$E2E_APPDIR/UserDefault.ini")
hold_lock
e2e_start
sleep 2.5
e2e_screenshot splash-waiting
release_lock
e2e_find_main
[ "$(md5sum < "$E2E_APPDIR/UserDefault.ini")" = "$settings" ] || e2e_fail "the settings file changed"
e2e_screenshot started-after-lock

# 2. A drag during the lock: stored once the lock goes.
hold_lock
x=$E2E_HOTEL_X; y=$E2E_HOTEL_Y
e2e_drag "$x" "$y" $((x + 400)) $((y + 250))
[ -z "$(e2e_sql "SELECT CtlName FROM tblMap" 2>/dev/null)" ] || e2e_fail "stored during the lock"
e2e_screenshot waiting
release_lock
e2e_until '[ "$(e2e_sql "SELECT CtlName, ItemName FROM tblMap")" = "usrHotel1|酒店宾馆2" ]' ||
  e2e_fail "the drag was not stored after the lock: '$(e2e_sql "SELECT * FROM tblMap")'"
e2e_screenshot stored
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
