#!/usr/bin/env bash
# Starts a throw-away database server for the tests: a fresh PostgreSQL
# cluster in a temporary folder, listening on a Unix socket in that folder
# (and, when asked, on a TCP port of 127.0.0.1), run as the postgres user
# when the tests run as root. What the tests need to reach it is written to
# the state folder given as the first argument:
#   host      the socket folder     user      the login
#   password  its password          bin       the server's programs
#   data      the cluster's folder  port      the TCP port (--tcp only)
# Options after the state folder:
#   --tcp             listen on 127.0.0.1 too, on a free port
#   --ssl CERT KEY    TLS with this certificate and key (PEM; with --tcp)
# stop.sh stops it and removes both folders.
set -euo pipefail
state=${1:?usage: start.sh STATE-FOLDER [--tcp] [--ssl CERT KEY]}
shift
here=$(cd "$(dirname "$0")" && pwd)
tcp=
cert=
key=
while [ $# -gt 0 ]; do
  case "$1" in
    --tcp) tcp=1; shift ;;
    --ssl) cert=${2:?--ssl CERT KEY}; key=${3:?--ssl CERT KEY}; shift 3 ;;
    *) echo "start.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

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
listen_addresses = '${tcp:+127.0.0.1}'
unix_socket_directories = '$dir'
fsync = off
full_page_writes = off
CONF
# Commits are written out at once (synchronous_commit stays on): a server
# the tests stop with -m immediate keeps every commit it answered.
if [ -n "$cert" ]; then
  # The server reads its key only when the server's user alone may.
  cp "$cert" "$dir/data/server.crt"
  cp "$key" "$dir/data/server.key"
  chmod 0600 "$dir/data/server.key"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/data/server.crt" "$dir/data/server.key"
  printf "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n" >>"$dir/data/postgresql.conf"
fi

# A port another program holds makes the start fail: another one is tried.
port=5432
for attempt in 1 2 3 4 5 6 7 8; do
  [ -n "$tcp" ] && port=$((20000 + RANDOM % 40000))
  # In the configuration, so that a test's own restart keeps the port.
  printf 'port = %s\n' "$port" >>"$dir/data/postgresql.conf"
  if "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
    started=1
    break
  fi
  started=
  [ -n "$tcp" ] || break
done
[ -n "$started" ] || { cat "$dir/server.log" >&2; exit 1; }

printf '%s\n' "$dir" >"$state/host"
printf '%s\n' cityinfo >"$state/user"
printf '%s\n' "$password" >"$state/password"
printf '%s\n' "$bin" >"$state/bin"
printf '%s\n' "$dir/data" >"$state/data"
[ -n "$tcp" ] && printf '%s\n' "$port" >"$state/port"
echo "database server for the tests on $dir${tcp:+ and 127.0.0.1:$port}"
