#!/usr/bin/env bash
# 图层 › 学校 unticked, then the school palette icon dragged onto the map:
# the layer is shown again first, so the new school is drawn where it was
# dropped, stored there, and listed by a screen reader; no hidden item
# stays behind at the palette. (A placed item is named after the palette
# icon that follows it: usrShool1 is 学校2.)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/atspi.sh"
e2e_atspi_session "$0" "$@"
e2e_setup_with_db
e2e_start_main
title='城市基本信息'

region() { import -window root -crop "200x120+$((E2E_OX + 360))+$((E2E_OY + 260))" +repage "$E2E_DIR/$1.png"; }
same() { [ "$(compare -metric AE "$E2E_DIR/$1.png" "$E2E_DIR/$2.png" null: 2>&1 || true)" = 0 ]; }
layers() { e2e_ini_value MapLayers; }

e2e_atspi menu 视图功能 图层 学校 || e2e_fail "no menu command 图层 › 学校"
e2e_until '[ "$(layers)" = 1110111111 ]' || e2e_fail "the layer was not hidden: MapLayers '$(layers)'"
xdotool mousemove 5 5
sleep 0.3
region before

# The school palette icon (top 3720 twips: 248 px), grabbed in its lower
# half, dropped at (400, 300) px of the map.
e2e_drag $((E2E_OX + 36)) $((E2E_OY + 248 + 18)) $((E2E_OX + 436)) $((E2E_OY + 318))
row() { e2e_sql "SELECT ItemName || '|' || Left || '|' || Top FROM tblMap WHERE CtlName = 'usrShool1'"; }
e2e_until '[ -n "$(row)" ]' || e2e_fail "the school was not stored"
e2e_log "stored: $(row)"
[ "$(row)" = "学校2|6000.0|4500.0" ] || e2e_fail "the school was stored as '$(row)'"
[ "$(layers)" = 1111111111 ] || e2e_fail "the layer stays hidden: MapLayers '$(layers)'"
xdotool mousemove 5 5
e2e_until 'region after; ! same before after' || e2e_fail "the new school is not drawn"
e2e_screenshot school-placed
items=$(e2e_atspi items "$title" --role frame) || e2e_fail "no items on the map"
[ "$items" = '学校2（学校）' ] || e2e_fail "the map lists '$(echo $items)'"
e2e_log "PASS"
