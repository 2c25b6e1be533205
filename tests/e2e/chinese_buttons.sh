#!/usr/bin/env bash
# The standard buttons read in Chinese, as a screen reader reads them: the
# reset question shows 先导出…, 是 and 否, the scale input box 确定 and 取消, the
# message after the reset 确定. 否 keeps the data; 是 empties the tables and
# ends the program.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);
         INSERT INTO 酒店宾馆 (名称) VALUES ('Grand Hotel');"
e2e_start_main
title='城市基本信息'
question='您是否要清空数据库? 是后,将删除库内所有的数据'

e2e_atspi menu 城市基本信息录入 初始化库内数据 || e2e_fail "no menu command 初始化库内数据"
# The question, then where the copy made before the reset goes.
[[ "$(e2e_atspi labels "$title" --role alert)" == "$question"* ]] || e2e_fail "the reset question is not shown"
sleep 0.3
e2e_screenshot reset-question
e2e_expect_buttons "$title" alert $'先导出(E)…\n是(Y)\n否(N)'
e2e_atspi press "$title" '否(N)' --role alert || e2e_fail "no button 否(N)"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended after 否"
[ "$(e2e_sql 'select count(*) from tblMap') $(e2e_sql 'select count(*) from 酒店宾馆')" = "1 1" ] \
  || e2e_fail "否 changed the data"

e2e_atspi menu 功能信息 设定比例尺 || e2e_fail "no menu command 设定比例尺"
e2e_expect_buttons "$title" dialog $'确定\n取消'
e2e_screenshot scale-input
e2e_atspi press "$title" '取消' --role dialog || e2e_fail "no button 取消"
sleep 0.5

e2e_atspi menu 城市基本信息录入 初始化库内数据 || e2e_fail "no menu command 初始化库内数据"
e2e_atspi press "$title" '是(Y)' --role alert || e2e_fail "no button 是(Y)"
[ "$(e2e_atspi labels "$title" --role alert)" = '初始化完毕,请重新运行本程序' ] || e2e_fail "no message after the reset"
e2e_expect_buttons "$title" alert '确定'
e2e_screenshot reset-done
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
e2e_expect_exit 0
[ "$(e2e_sql 'select count(*) from tblMap') $(e2e_sql 'select count(*) from 酒店宾馆')" = "0 0" ] \
  || e2e_fail "是 left rows behind"
e2e_log "PASS"
