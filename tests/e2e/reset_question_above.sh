#!/usr/bin/env bash
# With two record windows open (they are kept on top), 初始化库内数据 asks
# above them, and Enter keeps the data: the question's default is 否.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);
         INSERT INTO 酒店宾馆 (名称) VALUES ('Grand Hotel');
         INSERT INTO 学校 (名称) VALUES ('一中');"
e2e_start_main
title='城市基本信息'
question='您是否要清空数据库? 是后,将删除库内所有的数据'

e2e_atspi menu 城市基本信息录入 酒店宾馆 || e2e_fail "no menu command 酒店宾馆"
hotels=$(e2e_wait_window '^酒店宾馆$' "" 20)
e2e_atspi menu 城市基本信息录入 学校 || e2e_fail "no menu command 学校"
schools=$(e2e_wait_window '^学校$' "" 20)
sleep 0.5

e2e_atspi menu 城市基本信息录入 初始化库内数据 || e2e_fail "no menu command 初始化库内数据"
[[ "$(e2e_atspi labels "$title" --role alert)" == "$question"* ]] || e2e_fail "the reset question is not shown"
box=$(e2e_wait_window "^$title\$" DIALOG 10)
sleep 0.3
e2e_expect_above "the reset question" "$box" "$hotels" "$schools"
e2e_screenshot reset-question-above-record-windows

# Enter, as a clerk confirms a box without reading it.
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return
e2e_until '! xwininfo -id "$box" 2>/dev/null | grep -q IsViewable' || e2e_fail "Enter did not close the question"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended: Enter emptied the database"
[ "$(e2e_sql 'select count(*) from tblMap') $(e2e_sql 'select count(*) from 酒店宾馆') $(e2e_sql 'select count(*) from 学校')" = "1 1 1" ] \
  || e2e_fail "Enter changed the data"
e2e_log "PASS"
