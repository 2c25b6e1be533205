#!/usr/bin/env bash
# Stops the tests' database server that start.sh started and removes its
# cluster and the state folder. Nothing to do when there is none.
set -uo pipefail
state=${1:?usage: stop.sh STATE-FOLDER}
[ -f "$state/host" ] || { rm -rf "$state"; exit 0; }
dir=$(cat "$state/host")
bin=$(cat "$state/bin" 2>/dev/null || true)
case "$dir" in
  /tmp/cityinfo-pg.*) ;;
  *) echo "stop.sh: $state/host names no server folder of the tests: $dir" >&2; exit 1 ;;
esac
if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
  as_server=()
  [ "$(id -u)" -eq 0 ] && as_server=(runuser -u postgres --)
  "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null ||
    "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
fi
rm -rf "$dir" "$state"
