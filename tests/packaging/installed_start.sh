#!/usr/bin/env bash
# The program installed into a temporary prefix and started by its menu
# entry's command. Its folder is an install prefix's binary folder, so its
# files go to the user's data folder: the first start asks whether to make
# an empty database there; Yes, and the maximized main window follows on
# Data.mdb in that folder, where the snapshot goes too. Nothing is written
# beside the program.
. "$(dirname "$0")/lib.sh"
prefix="$PACKAGING_WORK/prefix"
"$CMAKE_COMMAND" --install "$CITYINFO_BUILD_DIR" --prefix "$prefix" >"$PACKAGING_WORK/install.log" ||
  { cat "$PACKAGING_WORK/install.log" >&2; packaging_fail "cmake --install failed"; }
while read -r f; do
  [ -f "$prefix/$f" ] || packaging_fail "the installation lacks $f"
done < <(packaging_expected_files)
bin_before=$(ls -A "$prefix/bin")

packaging_x_session installed_start "$prefix/bin"
data="$XDG_DATA_HOME/cityinfo"

# The menu starts it without a file: the entry's field codes (%f) stand for none.
command=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$CITYINFO_APP_ID.desktop" | sed 's/ *%[fFuU]//g')
[ -n "$command" ] || e2e_fail "the desktop entry has no Exec line"
e2e_log "starting the menu entry's command: $command"
# shellcheck disable=SC2086 # the command line is split as the desktop splits it
( cd "$PACKAGING_WORK" && PATH="$prefix/bin:$PATH" exec $command >"$E2E_DIR/app.log" 2>&1 ) &
E2E_APP_PID=$!

question=$(e2e_wait_window '城市基本信息' DIALOG 20)
e2e_screenshot first-start-question
xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
sleep 0.3
xdotool key Return # Yes is the default answer

E2E_MAIN=$(e2e_wait_window '城市基本信息' NORMAL 20)
e2e_wait_maximized "$E2E_MAIN"
sleep 0.7
e2e_screenshot main-window
[ -f "$data/Data.mdb" ] || e2e_fail "no Data.mdb in $data"
tables=$(sqlite3 -batch -noheader "$data/Data.mdb" \
  "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")
# The eleven tables and tblGeoref, the map's georeference.
[ "$tables" = 12 ] || e2e_fail "Data.mdb in the data folder has $tables tables, expected 12"
packaging_snapshot_into "$data"

e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
[ "$(ls -A "$prefix/bin")" = "$bin_before" ] || e2e_fail "files were written beside the installed program"
e2e_log "PASS"
