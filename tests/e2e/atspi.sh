# Windows read as a screen reader reads them: a session bus of the test's
# own with the accessibility bus on it, and the program's accessibility
# bridge on. A test sources this after lib.sh and calls
#   e2e_atspi_session "$0" "$@"
# before e2e_setup, then reads and presses with e2e_atspi (see atspi.py).

E2E_ATSPI_PY="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/atspi.py"

# Runs the test again inside a session bus that ends with it.
e2e_atspi_session() {
  if [ -z "${E2E_ATSPI_BUS:-}" ]; then
    # The accessibility bus keeps its socket in the runtime folder (else in
    # a fixed place under ~/.cache): a folder of the test's own, so tests
    # running side by side keep their buses apart.
    XDG_RUNTIME_DIR=$(mktemp -d /tmp/cityinfo-e2e-run.XXXXXX)
    export XDG_RUNTIME_DIR
    E2E_ATSPI_BUS=1 dbus-run-session -- bash "$@"
    local status=$?
    rm -rf "$XDG_RUNTIME_DIR"
    exit $status
  fi
  # Qt's bridge joins the accessibility bus only when it is up as the
  # program starts: start it now.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null \
    || e2e_fail "no accessibility bus"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Debian's own python, where python3-pyatspi lives.
e2e_atspi() { /usr/bin/python3 "$E2E_ATSPI_PY" "$@"; }

# The buttons of a window, one a line, compared with the expected lines.
e2e_expect_buttons() {
  local title=$1 role=$2 expected=$3 got
  got=$(e2e_atspi buttons "$title" --role "$role") || e2e_fail "no buttons in '$title' ($role)"
  [ "$got" = "$expected" ] || e2e_fail "buttons of '$title' read '$(echo $got)', expected '$(echo $expected)'"
  e2e_log "buttons of '$title' ($role): $(echo $got)"
}
