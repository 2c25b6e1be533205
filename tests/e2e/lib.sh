# Shared steps of the real-window tests: a private X server with a window
# manager, a program folder of the test's own, and waits on real windows.
# Each test script sources this file and calls e2e_setup first.

set -euo pipefail

E2E_PROGRAM=${E2E_PROGRAM:?path of the cityinfo executable}
E2E_INITDB=${E2E_INITDB:?path of cityinfo-initdb}
E2E_ARTIFACTS=${E2E_ARTIFACTS:-}

e2e_log() { echo "[$(date +%T)] $*" >&2; }
e2e_fail() {
  e2e_log "FAIL: $*"
  e2e_screenshot "failure" || true
  exit 1
}

e2e_cleanup() {
  local pid
  for pid in ${E2E_APP_PID:-} ${E2E_WM_PID:-} ${E2E_X_PID:-}; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -n "${E2E_DIR:-}" ] && [ -z "${E2E_KEEP:-}" ] && rm -rf "$E2E_DIR"
  return 0
}

# Starts Xvfb on a free display (E2E_SCREEN, 1280x1024x24 unless set),
# then openbox so windows can be maximized.
e2e_setup() {
  E2E_DIR=$(mktemp -d /tmp/cityinfo-e2e.XXXXXX)
  trap e2e_cleanup EXIT
  local fdfile="$E2E_DIR/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${E2E_SCREEN:-1280x1024x24}" 3>"$fdfile" 2>"$E2E_DIR/xvfb.log" &
  E2E_X_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || e2e_fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fdfile")"
  openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS || true
  e2e_log "X server on $DISPLAY"
}

# A program folder of the test's own: a copy of the program (its folder is
# where it keeps Data.mdb and UserDefault.ini), with the programs it runs
# beside it, as in a portable folder (the Access converter and its reader).
e2e_program_folder() {
  E2E_APPDIR="$E2E_DIR/app"
  mkdir -p "$E2E_APPDIR"
  cp "$E2E_PROGRAM" "$E2E_APPDIR/cityinfo"
  local helper
  for helper in cityinfo-import cityinfo-access-reader; do
    cp "$(dirname "$E2E_PROGRAM")/$helper" "$E2E_APPDIR/"
  done
}

e2e_make_db() { "$E2E_INITDB" "$1"; }

# The common start of a test: the X server, a program folder, and an empty
# Data.mdb in it.
e2e_setup_with_db() {
  e2e_setup
  e2e_program_folder
  e2e_make_db "$E2E_APPDIR/Data.mdb"
}

# Starts the program (with the arguments given, if any).
e2e_start() {
  ( cd "$E2E_DIR" && exec "$E2E_APPDIR/cityinfo" "$@" >"$E2E_DIR/app.log" 2>&1 ) &
  E2E_APP_PID=$!
}

# Waits until the program has ended and checks its exit status.
e2e_expect_exit() {
  local expected=$1 timeout=${2:-20} i rc=0
  for i in $(seq 1 $((timeout * 10))); do
    if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
      wait "$E2E_APP_PID" || rc=$?
      E2E_APP_PID=
      [ "$rc" = "$expected" ] || e2e_fail "exit status $rc, expected $expected"
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the program did not end within ${timeout}s"
}

# Closes a window the way a user does, through the window manager.
# Under load a key can reach the window before the window manager gave it
# the focus: it is sent again while the window stays.
e2e_close_window() {
  local attempt i
  for attempt in 1 2 3; do
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
    for i in $(seq 1 30); do
      xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
      sleep 0.1
    done
  done
}

# The visible window whose title matches, optionally of a given window type
# (NORMAL, DIALOG ...); waits up to the timeout.
e2e_wait_window() {
  local title=$1 type=${2:-} timeout=${3:-20} i wid
  for i in $(seq 1 $((timeout * 10))); do
    for wid in $(xdotool search --onlyvisible --name "$title" 2>/dev/null || true); do
      if [ -z "$type" ] || xprop -id "$wid" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$type"; then
        echo "$wid"
        return 0
      fi
    done
    sleep 0.1
  done
  e2e_fail "no window '$title' $type within ${timeout}s"
}

# Window ids from bottom to top, as the window manager stacks them.
e2e_stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'; }

# A window's place in that order, 0 at the bottom; -1 when it is not listed.
e2e_stack_position() {
  local hex i=0 w
  hex=$(printf '0x%x' "$1")
  for w in $(e2e_stacking); do
    [ "$w" = "$hex" ] && { echo "$i"; return 0; }
    i=$((i + 1))
  done
  echo -1
}

# e2e_expect_above WHAT TOP WINDOW...: the window TOP is shown and stacked
# above each of the others.
e2e_expect_above() {
  local what=$1 top=$2 t w p
  shift 2
  xwininfo -id "$top" | grep -q IsViewable || e2e_fail "$what: it is not shown"
  t=$(e2e_stack_position "$top")
  for w in "$@"; do
    p=$(e2e_stack_position "$w")
    [ "$t" -gt "$p" ] || e2e_fail "$what: at $t, not above window $w at $p in $(e2e_stacking)"
  done
  e2e_log "$what: at $t, above $*"
}

# The first visible window titled so (a whole title, a pattern) that is
# none of the given ids; waits up to 20 s.
e2e_wait_new_window() {
  local title=$1 i wid known
  shift
  for i in $(seq 1 200); do
    for wid in $(xdotool search --onlyvisible --name "$title" 2>/dev/null || true); do
      known=
      for w in "$@"; do [ "$w" = "$wid" ] && known=1; done
      [ -z "$known" ] && { echo "$wid"; return 0; }
    done
    sleep 0.1
  done
  e2e_fail "no new window '$title' within 20s"
}

e2e_is_maximized() {
  local state
  state=$(xprop -id "$1" _NET_WM_STATE 2>/dev/null || true)
  [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}

# The main window: the maximized one of the windows titled as it is (a
# conversion's progress window carries the title too, and may be up first).
e2e_wait_main_window() {
  local timeout=${1:-20} i wid
  for i in $(seq 1 $((timeout * 10))); do
    for wid in $(xdotool search --onlyvisible --name '城市基本信息' 2>/dev/null || true); do
      if xprop -id "$wid" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_NORMAL && e2e_is_maximized "$wid"; then
        echo "$wid"
        return 0
      fi
    done
    sleep 0.1
  done
  e2e_fail "no maximized main window within ${timeout}s"
}

e2e_wait_maximized() {
  local i
  for i in $(seq 1 100); do
    e2e_is_maximized "$1" && return 0
    sleep 0.1
  done
  e2e_fail "window $1 is not maximized"
}

e2e_screenshot() {
  local name=$1 out
  out="${E2E_ARTIFACTS:-$E2E_DIR}/$name.png"
  mkdir -p "$(dirname "$out")"
  import -window root "$out" 2>/dev/null && e2e_log "screenshot $out"
}

# A settings value as the program stored it (GBK on disk).
e2e_ini_value() {
  local key=$1 file="$E2E_APPDIR/UserDefault.ini"
  [ -f "$file" ] || return 0
  iconv -f GBK -t UTF-8 "$file" | tr -d '\r' | sed -n "s/^$key=//p" | head -n1
}

# The top-left corner of a window's inside, in screen pixels: "X Y".
e2e_window_origin() {
  # xwininfo, not xdotool: xdotool counts the frame's offset twice.
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}

# The main window's client area starts under its menu bar.
E2E_MENU_HEIGHT=${E2E_MENU_HEIGHT:-18}

# Drags with the left button from (x1,y1) to (x2,y2), screen pixels, in steps.
e2e_drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 i steps=10
  xdotool mousemove "$x1" "$y1"
  sleep 0.2
  xdotool mousedown 1
  for i in $(seq 1 $steps); do
    xdotool mousemove $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
    sleep 0.03
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
}

e2e_sql() { sqlite3 -batch -noheader "$E2E_APPDIR/Data.mdb" "$1"; }

# True once the condition (shell code) holds, tried for up to 10 s: on a
# loaded machine the program answers a key or a drag in its own time.
e2e_until() {
  local i
  for i in $(seq 1 100); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Starts the program with Data.mdb beside it (or with the arguments given)
# and waits for the maximized main window; sets E2E_MAIN and E2E_OX/E2E_OY
# (its client area's origin).
e2e_start_main() {
  e2e_start "$@"
  e2e_find_main
}

# Waits for the maximized main window of the program started already.
e2e_find_main() {
  E2E_MAIN=$(e2e_wait_window '城市基本信息' NORMAL 20)
  e2e_wait_maximized "$E2E_MAIN"
  sleep 0.7
  local origin
  origin=$(e2e_window_origin "$E2E_MAIN")
  E2E_OX=${origin% *}
  E2E_OY=$(( ${origin#* } + E2E_MENU_HEIGHT ))
  # The hotel palette icon (left 0, top 1320 twips: 88 px; 73 x 36 px):
  # the middle of its lower half, where a drag takes it.
  E2E_HOTEL_X=$((E2E_OX + 36))
  E2E_HOTEL_Y=$((E2E_OY + 88 + 18))
}

# A city database of the test's own on the tests' server (tests/server/
# start.sh), made by cityinfo-initdb --server, after e2e_setup. The password
# comes from a password file, never from the settings. Sets E2E_SERVER_HOST,
# E2E_SERVER_USER and E2E_SERVER_DB; server_sql runs a statement there.
e2e_server_database() {
  local state=${CITYINFO_TEST_SERVER:?the tests database server (tests/server/start.sh)}
  E2E_SERVER_HOST=$(cat "$state/host")
  E2E_SERVER_USER=$(cat "$state/user")
  E2E_SERVER_BIN=$(cat "$state/bin")
  E2E_SERVER_DB=$1
  export PGPASSFILE="$E2E_DIR/pgpass"
  ( umask 077 && printf '*:*:*:%s:%s\n' "$E2E_SERVER_USER" "$(cat "$state/password")" >"$PGPASSFILE" )
  "$E2E_INITDB" --server "$E2E_SERVER_HOST/$E2E_SERVER_DB" --user "$E2E_SERVER_USER" ||
    e2e_fail "cityinfo-initdb --server failed"
}
server_sql() {
  "$E2E_SERVER_BIN/psql" -h "$E2E_SERVER_HOST" -U "$E2E_SERVER_USER" -d "$E2E_SERVER_DB" -X -A -t -q \
    -v ON_ERROR_STOP=1 -c "$1"
}
