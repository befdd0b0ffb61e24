#!/usr/bin/env bash
# Starts a TANGO database of its own in DIR, with no system service: a private
# MariaDB on a socket in DIR (no network), the tango schema from tango-db's own
# SQL, and DataBaseds listening on ADDRESS:PORT (default address 127.0.0.1).
# Waits until the database answers; on any failure stops what it started and
# exits non-zero. scripts/tango-down.sh DIR stops it all again, by PID; run
# again on that DIR, it brings the database back as it was.
#
#   scripts/tango-up.sh /tmp/tango 10000 && export TANGO_HOST=127.0.0.1:10000
#
# DIR/env then holds "TANGO_HOST=ADDRESS:PORT"; DIR/*.log what each program said.
set -euo pipefail

usage() { echo "usage: $0 DIR PORT [ADDRESS]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
dir=$1
port=$2
address=${3:-127.0.0.1}
[[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "$0: bad port '$port'" >&2; usage; }
[[ $address =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: '$address' is no IPv4 address" >&2; usage; }

schema=/usr/share/dbconfig-common/data/tango-db/install/mysql
databaseds=/usr/lib/tango/DataBaseds
for need in mariadb-install-db mariadbd mariadb tango_admin; do
  command -v "$need" >/dev/null || { echo "$0: $need is missing (scripts/setup-tango.sh installs it)" >&2; exit 1; }
done
[ -x "$databaseds" ] && [ -f "$schema" ] || { echo "$0: tango-db is missing (scripts/setup-tango.sh)" >&2; exit 1; }
if [ -e "$dir/mariadb.pid" ] || [ -e "$dir/databaseds.pid" ]; then
  echo "$0: $dir holds a database already; scripts/tango-down.sh $dir first" >&2
  exit 1
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
socket=$dir/mysql.sock
# A socket path longer than sun_path's 108 bytes cannot be bound.
[ ${#socket} -lt 100 ] || { echo "$0: $dir is too long a path for the database's socket" >&2; exit 1; }
mkdir -p "$dir/data" "$dir/home" "$dir/tmp"

fail() {
  echo "$0: $*" >&2
  "$(dirname "$0")/tango-down.sh" "$dir" >/dev/null 2>&1 || true
  exit 1
}

# Bounded wait: CHECK is tried every 0.1 s for at most SECONDS seconds while PID lives.
wait_for() {
  local seconds=$1 pid=$2; shift 2
  local i
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A folder this script made before and tango-down.sh stopped comes back with
# what it held (devices, properties, memorized settings).
again=false
[ -d "$dir/data/tango" ] && again=true

# Its temporary tables in a folder of its own: in the shared /tmp another
# program's clean-up (or another database's) was seen to take one away mid-install.
if ! $again; then
  mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$(id -un)" --skip-test-db \
    --auth-root-authentication-method=socket >"$dir/install.log" 2>&1 \
    || fail "mariadb-install-db failed (see $dir/install.log)"
fi

# Strict SQL mode refuses the statements of TangoAccessControl's rule commands.
mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$socket" --skip-networking --user="$(id -un)" \
  --pid-file="$dir/mariadbd.pid" --log-error="$dir/mariadb.log" --sql-mode=NO_ENGINE_SUBSTITUTION \
  </dev/null >/dev/null 2>&1 &
echo $! >"$dir/mariadb.pid"
sql=(mariadb --no-defaults --socket="$socket" --user=root)
wait_for 60 "$(cat "$dir/mariadb.pid")" "${sql[@]}" -e 'SELECT 1' || fail "MariaDB did not start (see $dir/mariadb.log)"

if ! $again; then
  "${sql[@]}" -e 'CREATE DATABASE tango' || fail "cannot create the tango database"
  (cd /usr/share/tango-db && "${sql[@]}" tango <"$schema") >"$dir/schema.log" 2>&1 \
    || fail "the tango schema did not load (see $dir/schema.log)"
fi

# DataBaseds finds its MariaDB through the [client] section of ~/.my.cnf.
printf '[client]\nsocket=%s\nuser=root\n' "$socket" >"$dir/home/.my.cnf"
HOME=$dir/home TANGO_HOST=$address:$port "$databaseds" 2 -ORBendPoint "giop:tcp:$address:$port" \
  </dev/null >"$dir/databaseds.log" 2>&1 &
echo $! >"$dir/databaseds.pid"
wait_for 30 "$(cat "$dir/databaseds.pid")" env TANGO_HOST="$address:$port" tango_admin --ping-database 1 \
  || fail "DataBaseds did not answer on $address:$port (see $dir/databaseds.log)"

echo "TANGO_HOST=$address:$port" >"$dir/env"
echo "tango-up: database up at $address:$port (export TANGO_HOST=$address:$port)"
