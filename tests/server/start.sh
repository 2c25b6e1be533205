#!/usr/bin/env bash
# Starts the tests' own database server: a fresh PostgreSQL cluster in a
# temporary folder, listening on a Unix socket in that folder only (no
# TCP), run as the postgres user when the tests run as root. What the tests
# need to reach it is written to the state folder given as the argument:
#   host      the socket folder     user      the login
#   password  its password          bin       the server's programs
# stop.sh stops it and removes both folders.
set -euo pipefail
state=${1:?usage: start.sh STATE-FOLDER}
here=$(cd "$(dirname "$0")" && pwd)

# A server left behind by a run that was killed goes first.
bash "$here/stop.sh" "$state"

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -n "$bin" ] && [ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] ||
  { echo "start.sh: no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps)" >&2; exit 1; }

dir=$(mktemp -d /tmp/cityinfo-pg.XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_server=(runuser -u postgres --)
fi

umask 077
mkdir -p "$state"
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$dir/pwfile"
[ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"

# Logins must give a password (scram), so that the tests can give a wrong one.
"${as_server[@]}" "$bin/initdb" -D "$dir/data" -U cityinfo --pwfile="$dir/pwfile" -A scram-sha-256 \
  -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
rm -f "$dir/pwfile"
cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
"${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 1; }

printf '%s\n' "$dir" >"$state/host"
printf '%s\n' cityinfo >"$state/user"
printf '%s\n' "$password" >"$state/password"
printf '%s\n' "$bin" >"$state/bin"
echo "database server for the tests on $dir"
