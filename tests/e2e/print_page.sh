#!/usr/bin/env bash
# 打印预览… opens Qt's print preview of the map's page; 导出PDF… asks for
# the page, then for the file name, and writes a PDF whose text (read with
# pdftotext) holds the map's name, the legend and the scale bar's label.
# The page rendered with pdftoppm is kept with the artifacts (print-page.png).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_sql "INSERT INTO tblMap VALUES ('usrHotel1', '春城饭店', 2200, 3000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrHotel2', '翠湖宾馆', 4200, 5200, 540, 1095);
         INSERT INTO tblMap VALUES ('usrShool1', '第一中学', 1500, 8000, 540, 1095);
         INSERT INTO tblMap VALUES ('usrHospital1', '市第一人民医院', 6500, 9500, 540, 1095);
         INSERT INTO tblMap VALUES ('usrMarket1', '百货大楼', 8000, 4000, 540, 1095);"
e2e_start_main
title='城市基本信息'

e2e_atspi menu 视图功能 打印预览… || e2e_fail "no menu command 打印预览…"
preview=$(e2e_wait_window '打印预览' '' 20)
sleep 1
e2e_screenshot preview
e2e_close_window "$preview"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended with the preview"

pdf="$E2E_DIR/map.pdf"
e2e_atspi menu 视图功能 导出PDF… || e2e_fail "no menu command 导出PDF…"
e2e_atspi press 导出PDF 确定 --role dialog || e2e_fail "no page dialog"
sleep 1
save=$(e2e_wait_window '导出PDF' '' 20)
xdotool windowactivate --sync "$save" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$pdf"
xdotool key --clearmodifiers Return
[ "$(e2e_atspi labels "$title" --role alert | head -n1)" = '地图已导出为PDF:' ] || e2e_fail "no message after the export"
e2e_atspi press "$title" 确定 --role alert || e2e_fail "no button 确定"

[ -s "$pdf" ] || e2e_fail "no PDF written"
text=$(pdftotext -layout "$pdf" - | tr -s ' ')
e2e_log "page text: $(echo $text)"
for want in 昆明市卫星影象图 图例 '酒店宾馆 2' '学校 1' '医院 1' '大型商场 1' '比例尺 约1:' ' 米'; do
  [[ $text == *"$want"* ]] || e2e_fail "the page has no '$want'"
done
[ "$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')" = 1 ] || e2e_fail "not one page"
if [ -n "$E2E_ARTIFACTS" ]; then
  mkdir -p "$E2E_ARTIFACTS"
  pdftoppm -r 80 -png -singlefile "$pdf" "$E2E_ARTIFACTS/print-page"
  cp "$pdf" "$E2E_ARTIFACTS/map.pdf"
fi
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
