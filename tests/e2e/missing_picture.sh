#!/usr/bin/env bash
# The clerk's map picture is gone: the message why shows over the main
# window once that is on the screen (not on an empty screen before it) and
# offers 恢复自带图片, after which the next start asks nothing.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
printf '[UserDefault]\r\nMapPicture=%s\r\n' "$E2E_DIR/gone.jpg" > "$E2E_APPDIR/UserDefault.ini"
title='城市基本信息'
e2e_start

told=$(e2e_atspi labels "$title" --role alert --timeout 20) || e2e_fail "nothing was said"
case $told in
  地图图片没有打开*"$E2E_DIR/gone.jpg"*) ;;
  *) e2e_fail "the message reads '$told'" ;;
esac
box=$(e2e_wait_window "^$title\$" DIALOG 10)
main=$(e2e_wait_window "$title" NORMAL 1)
e2e_is_maximized "$main" || e2e_fail "the main window is not on the screen yet"
e2e_expect_above "the picture message" "$box" "$main"
# Over the middle of the window, not at the screen's corner.
read -r bx by < <(e2e_window_origin "$box")
[ "$bx" -gt 200 ] && [ "$by" -gt 200 ] || e2e_fail "the message lies at $bx,$by"
e2e_expect_buttons "$title" alert $'恢复自带图片\n更换地图图片…\n确定'
e2e_screenshot picture-message
e2e_atspi press "$title" '恢复自带图片' --role alert || e2e_fail "no button 恢复自带图片"
e2e_until '[ -z "$(e2e_ini_value MapPicture)" ]' || e2e_fail "MapPicture is still '$(e2e_ini_value MapPicture)'"
e2e_close_window "$main"
e2e_expect_exit 0

e2e_start_main
if e2e_atspi labels "$title" --role alert --timeout 3 >/dev/null 2>&1; then
  e2e_fail "the message came again"
fi
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
e2e_log "PASS"
