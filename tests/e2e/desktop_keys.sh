#!/usr/bin/env bash
# The main window as the desktop sees it: it carries the program's icon
# (not the window manager's generic one) and its class; Ctrl+Shift+P opens
# the print preview, and Ctrl+Q ends the program as 退出 does.
. "$(dirname "$0")/lib.sh"
e2e_setup_with_db
e2e_start_main

icon=$(xprop -id "$E2E_MAIN" _NET_WM_ICON | head -n1)
[[ $icon == *"Icon ("* ]] || e2e_fail "the main window has no icon of its own: $icon"
sizes=$(xprop -id "$E2E_MAIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
e2e_log "icon sizes: $sizes"
[[ $sizes == *"Icon (16 x 16)"* && $sizes == *"Icon (128 x 128)"* ]] || e2e_fail "icon sizes: $sizes"
[[ $(xprop -id "$E2E_MAIN" WM_CLASS) == *'"cityinfo"'* ]] || e2e_fail "WM_CLASS: $(xprop -id "$E2E_MAIN" WM_CLASS)"

press() {
  xdotool windowactivate --sync "$E2E_MAIN" 2>/dev/null || true
  xdotool key --clearmodifiers "$1"
}
press ctrl+shift+p
preview=$(e2e_wait_window '打印预览' '' 20)
e2e_screenshot preview
e2e_close_window "$preview"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended with the preview"

press ctrl+q
e2e_expect_exit 0
e2e_log "PASS"
