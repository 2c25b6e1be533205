#!/usr/bin/env bash
# The palette in real windows of every size: on an 800 x 600 screen and at
# scale factors 1, 1.5 and 2 (2 on a 1600 x 1200 screen is 800 x 600 again),
# every palette icon shows whole, and the last one (大型商场) is dragged onto
# the map and stored. A screenshot of each is kept with the artifacts.
. "$(dirname "$0")/lib.sh"

check() {
  local screen=$1 scale=$2 name=$3
  E2E_SCREEN=$screen e2e_setup_with_db
  export QT_SCALE_FACTOR=$scale
  e2e_start
  E2E_MAIN=$(e2e_wait_window '城市基本信息' NORMAL 20)
  e2e_wait_maximized "$E2E_MAIN"
  sleep 1
  local origin ox oy height column icons last x y
  origin=$(e2e_window_origin "$E2E_MAIN")
  ox=${origin% *}; oy=${origin#* }
  height=$(xwininfo -id "$E2E_MAIN" | awk '/^  Height:/ {print $2}')
  column=$(awk -v s="$scale" 'BEGIN { printf "%d", 73 * s + 0.5 }')
  e2e_screenshot "palette-$name"
  icons=$("$(dirname "$0")/palette_icons.py" "${E2E_ARTIFACTS:-$E2E_DIR}/palette-$name.png" "$ox" "$oy" "$height" "$column")
  e2e_log "$name: icons at $(echo "$icons" | tr '\n' ';')"
  [ "$(echo "$icons" | wc -l)" = 10 ] || e2e_fail "$name: $(echo "$icons" | wc -l) palette icons show"
  last=$(echo "$icons" | tail -n1)
  x=${last% *}; y=${last#* }
  # Onto the map, right of the palette and below the menu.
  e2e_drag "$x" "$y" $((ox + column * 5)) $((oy + height / 2))
  e2e_until "[ \"\$(e2e_sql \"SELECT count(*) FROM tblMap WHERE CtlName = 'usrMarket1'\")\" = 1 ]" ||
    e2e_fail "$name: the last palette icon placed nothing: $(e2e_sql 'SELECT CtlName FROM tblMap')"
  e2e_screenshot "palette-$name-placed"
  e2e_close_window "$E2E_MAIN"
  e2e_expect_exit 0
  kill "$E2E_WM_PID" "$E2E_X_PID" 2>/dev/null || true
  wait "$E2E_WM_PID" "$E2E_X_PID" 2>/dev/null || true
  rm -rf "$E2E_DIR"
  unset QT_SCALE_FACTOR
}

check 1280x1024x24 1 scale-1
check 800x600x24 1 800x600
check 1920x1200x24 1.5 scale-1.5
check 1600x1200x24 2 scale-2
e2e_log "PASS"
