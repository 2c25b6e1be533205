#!/usr/bin/env bash
# 初始化库内数据 keeps a copy beside Data.mdb, and its question says where.
# At the next start 恢复备份… lists the copy in a real window (time, clerk,
# before what, items, records); the question before it is put back keeps
# the data on Enter; 恢复 puts every row back and the map shows the items.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', 'Grand Hotel', 3000, 6000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrShool1', '一中', 4000, 2000, 540, 1095);
         INSERT INTO 酒店宾馆 (名称, 电话) VALUES ('Grand Hotel', '0871-1234');
         INSERT INTO 学校 (名称) VALUES ('一中');
         INSERT INTO 医院 (名称) VALUES ('人民医院');"
dump() { e2e_sql "SELECT * FROM tblMap ORDER BY 1; SELECT * FROM 酒店宾馆; SELECT * FROM 学校; SELECT * FROM 医院;"; }
before=$(dump)
title='城市基本信息'
copies="$E2E_APPDIR/Data.mdb.backups"

e2e_start_main
e2e_atspi menu 城市基本信息录入 初始化库内数据 || e2e_fail "no menu command 初始化库内数据"
question=$(e2e_atspi labels "$title" --role alert) || e2e_fail "no reset question"
[[ $question == *"清空之前, 库内数据自动备份到 $copies"* ]] || e2e_fail "the question does not say where the copy goes: $question"
e2e_atspi press "$title" '是(Y)' --role alert || e2e_fail "no button 是(Y)"
[ "$(e2e_atspi labels "$title" --role alert --timeout 20)" = '初始化完毕,请重新运行本程序' ] || e2e_fail "no message after the reset"
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
e2e_expect_exit 0
[ "$(e2e_sql 'select count(*) from tblMap') $(e2e_sql 'select count(*) from 酒店宾馆')" = "0 0" ] || e2e_fail "the reset left rows"
[ "$(ls "$copies" | grep -c '^Data-.*\.mdb$')" = 1 ] || e2e_fail "no copy in $copies: $(ls -A "$copies" 2>&1)"

# The next start: the list, the question, and the rows back.
open_list() {
  e2e_atspi menu 城市基本信息录入 恢复备份… || e2e_fail "no menu command 恢复备份…"
  e2e_wait_window '^恢复备份$' DIALOG 20 >/dev/null
  cells=$(e2e_atspi names 恢复备份 --kind 'table cell' --role dialog) || e2e_fail "the list of copies is empty"
}
e2e_start_main
open_list
e2e_log "listed: $(echo $cells)"
for w in 清空数据库之前 "$(id -un)" 2 3 "$(date +%Y-%m-%d)"; do
  grep -q -- "$w" <<<"$cells" || e2e_fail "the list lacks '$w': $(echo $cells)"
done
e2e_expect_buttons 恢复备份 dialog $'恢复(R)…\n取消'
e2e_atspi click 恢复备份 清空数据库之前 --kind 'table cell' --role dialog || e2e_fail "the copy cannot be chosen"
sleep 0.3
e2e_screenshot restore-list
e2e_atspi press 恢复备份 '恢复(R)…' --role dialog || e2e_fail "no button 恢复(R)…"
asked=$(e2e_atspi labels "$title" --role alert --timeout 20) || e2e_fail "no question before the restore"
[[ $asked == *"清空数据库之前, 2 个图标, 3 条记录"* ]] || e2e_fail "the question reads: $asked"
e2e_expect_buttons "$title" alert $'恢复(R)\n取消'
e2e_screenshot restore-question

# Enter, as a clerk confirms without reading: nothing is put back.
box=$(e2e_wait_window "^$title\$" DIALOG 10)
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return
e2e_until '! xwininfo -id "$box" 2>/dev/null | grep -q IsViewable' || e2e_fail "Enter did not close the question"
sleep 0.5
[ "$(e2e_sql 'select count(*) from tblMap')" = 0 ] || e2e_fail "Enter put the copy back"

open_list
e2e_atspi click 恢复备份 清空数据库之前 --kind 'table cell' --role dialog || e2e_fail "the copy cannot be chosen"
e2e_atspi press 恢复备份 '恢复(R)…' --role dialog || e2e_fail "no button 恢复(R)…"
e2e_atspi press "$title" '恢复(R)' --role alert --timeout 20 || e2e_fail "no button 恢复(R)"
done_text=$(e2e_atspi labels "$title" --role alert --timeout 20) || e2e_fail "no message after the restore"
[[ $done_text == *"的备份: 2 个图标, 3 条记录。"* ]] || e2e_fail "the message reads: $done_text"
e2e_atspi press "$title" '确定' --role alert || e2e_fail "no button 确定"
[ "$(dump)" = "$before" ] || e2e_fail "the rows did not come back: $(dump)"
items=$(e2e_atspi items "$title" --role frame --timeout 20) || e2e_fail "the map shows no items"
grep -q 'Grand Hotel' <<<"$items" && grep -q '一中' <<<"$items" || e2e_fail "the map shows: $(echo $items)"
e2e_screenshot restored-map
e2e_log "PASS"
