#!/usr/bin/env bash
# The portable folder, packed by cpack and unpacked into a folder of any
# name: it holds the commands, README, licence and changelog, and the
# program keeps its files beside itself there. A database made beside it
# with the folder's own cityinfo-initdb opens without a question, the
# snapshot lands beside it, and the user's data folder stays untouched.
. "$(dirname "$0")/lib.sh"
archive=$(packaging_pack_portable "$PACKAGING_WORK/pack")
[ -n "$archive" ] || packaging_fail "cpack made no .tar.gz"
unpacked="$PACKAGING_WORK/解压 到这里"
mkdir -p "$unpacked"
tar -xzf "$archive" -C "$unpacked"
folder=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
[ "$(printf '%s\n' "$folder" | wc -l)" = 1 ] || packaging_fail "the archive does not hold one folder"
for f in "${PACKAGING_COMMANDS[@]}" README.md LICENSE CHANGELOG; do
  [ -f "$folder/$f" ] || packaging_fail "the portable folder lacks $f"
done

packaging_x_session portable_start "$folder"

E2E_APPDIR="$folder"
e2e_make_db "$folder/Data.mdb"
e2e_start_main
[ -z "$(xdotool search --onlyvisible --name '城市基本信息' 2>/dev/null | while read -r w; do
  xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q DIALOG && echo "$w"; done)" ] || e2e_fail "a prompt was shown"
packaging_snapshot_into "$folder"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
[ ! -e "$XDG_DATA_HOME/cityinfo" ] || e2e_fail "the portable program wrote into the user's data folder"
e2e_log "PASS"
