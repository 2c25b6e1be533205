#!/usr/bin/env bash
# cityinfo --server HOST/DATABASE --user NAME: the program works on that
# server with no settings naming it (no Data.mdb is looked for or asked
# for), a drag is stored there, and the settings learn nothing of it.
. "$(dirname "$0")/lib.sh"
e2e_setup
e2e_program_folder
e2e_server_database "e2e_named_$$"

e2e_start_main --server "$E2E_SERVER_HOST/$E2E_SERVER_DB" --user "$E2E_SERVER_USER"
e2e_drag "$E2E_HOTEL_X" "$E2E_HOTEL_Y" $((E2E_HOTEL_X + 400)) $((E2E_HOTEL_Y + 250))
e2e_until '[ "$(server_sql "SELECT count(*) FROM tblMap")" = 1 ]' || e2e_fail "the drag was not stored on the server"
e2e_close_window "$E2E_MAIN"
e2e_expect_exit 0
[ ! -e "$E2E_APPDIR/Data.mdb" ] || e2e_fail "a Data.mdb was made"
! grep -qa -e SqlServer -e SqlUser -e DataBaseFilePath "$E2E_APPDIR/UserDefault.ini" 2>/dev/null ||
  e2e_fail "the settings name the database: $(cat "$E2E_APPDIR/UserDefault.ini")"
e2e_log "PASS"
