#!/usr/bin/env bash
# A message opens above the window that asked, also when that window is
# kept on top: the record window's refusal of 删除 (before any question),
# and its failure message when another user's lock refuses the delete
# after the question, both stack above the record window and show.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);
         INSERT INTO 酒店宾馆 (名称) VALUES ('Grand Hotel');
         INSERT INTO 酒店宾馆 (名称) VALUES ('无图宾馆');"
e2e_start_main
title='城市基本信息'

# The message box titled like the program (the main window shares the
# title): the one of dialog type.
message_window() { e2e_wait_window "^$title\$" DIALOG "${1:-10}"; }
e2e_atspi menu 城市基本信息录入 酒店宾馆 || e2e_fail "no menu command 酒店宾馆"
rid=$(e2e_wait_window '^酒店宾馆$' "" 20)
sleep 0.5

# 1. The record a map item carries cannot go from a window opened from the
# menu: refused at once, no question asked first.
e2e_atspi press 酒店宾馆 '删除(D)' || e2e_fail "no button 删除(D)"
[ "$(e2e_atspi labels "$title" --role alert)" = '该信息对应地图信息,您不能用这种方式删除她,请您双击地图上的该建筑图标, 在打开的窗口中删除她!' ] \
  || e2e_fail "no refusal shown"
sleep 0.3
e2e_expect_above "refusal" "$(message_window)" "$rid"
e2e_screenshot refusal-above-record-window
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
sleep 0.3

# 2. Another user holds the write lock: the delete fails after the prompt.
e2e_atspi press 酒店宾馆 '下一条' || e2e_fail "no button 下一条"
sleep 0.3
python3 -c "
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN IMMEDIATE')
print('locked', flush=True)
time.sleep(60)
" "$E2E_APPDIR/Data.mdb" > "$E2E_DIR/lock.out" &
lock_pid=$!
for i in $(seq 1 50); do grep -q locked "$E2E_DIR/lock.out" && break; sleep 0.1; done
grep -q locked "$E2E_DIR/lock.out" || e2e_fail "the lock was not taken"
e2e_atspi press 酒店宾馆 '删除(D)' || e2e_fail "no button 删除(D)"
e2e_atspi press "$title" '是(Y)' --role alert || e2e_fail "no delete question"
failure=$(e2e_atspi labels "$title" --role alert --timeout 20) || e2e_fail "no failure message"
case $failure in
  删除记录失败*数据库文件正被其他用户锁定*) ;;
  *) e2e_fail "failure message reads '$failure'" ;;
esac
sleep 0.3
e2e_expect_above "failure" "$(message_window)" "$rid"
e2e_screenshot failure-above-record-window
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
kill "$lock_pid" 2>/dev/null || true
wait "$lock_pid" 2>/dev/null || true
[ "$(e2e_sql "select count(*) from 酒店宾馆")" = 2 ] || e2e_fail "a record went"
e2e_log "PASS"
