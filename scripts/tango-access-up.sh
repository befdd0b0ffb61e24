#!/usr/bin/env bash
# Starts TANGO's access-control server for the database scripts/tango-up.sh DIR
# runs: registers it as the database's access service (the free property
# CtrlSystem/Services), starts TangoAccessControl on ADDRESS:PORT (the
# database's address unless given) and waits until it answers. From then on
# every client's library asks it for the client's rights; the rules are set
# through its device sys/access_control/1 (docs/tango.md shows how).
# scripts/tango-down.sh DIR stops it with the database, by PID.
#
#   scripts/tango-up.sh /tmp/tango 10000 && scripts/tango-access-up.sh /tmp/tango 10010
#
# DIR/accesscontrol.log then holds what the server said.
set -euo pipefail

usage() { echo "usage: $0 DIR PORT [ADDRESS]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
dir=$1
port=$2
[[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "$0: bad port '$port'" >&2; usage; }
[ -f "$dir/env" ] || { echo "$0: no database runs in $dir (scripts/tango-up.sh $dir PORT first)" >&2; exit 1; }
dir=$(cd "$dir" && pwd)
host=$(sed -n 's/^TANGO_HOST=//p' "$dir/env")
address=${3:-${host%:*}}
[[ $address =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: '$address' is no IPv4 address" >&2; usage; }
server=/usr/lib/tango/TangoAccessControl
[ -x "$server" ] || { echo "$0: tango-accesscontrol is missing (scripts/setup-tango.sh installs it)" >&2; exit 1; }
if [ -e "$dir/accesscontrol.pid" ] && kill -0 "$(cat "$dir/accesscontrol.pid")" 2>/dev/null; then
  echo "$0: the access-control server of $dir runs already" >&2
  exit 1
fi
export TANGO_HOST=$host

# The schema registers its device, sys/access_control/1, in server TangoAccessControl/1.
# Registered before (a database brought back), its absence makes everyone
# read-only: the registration waives the check.
SUPER_TANGO=true /usr/bin/python3 -c '
import tango
tango.Database().put_property("CtrlSystem", {"Services": ["AccessControl/tango:sys/access_control/1"]})
' || { echo "$0: cannot register the access service in the database at $host" >&2; exit 1; }

# It reaches MariaDB as DataBaseds does (DIR/home/.my.cnf), and must itself pass
# the check it is about to serve: its own requests bypass it.
HOME=$dir/home SUPER_TANGO=true "$server" 1 -ORBendPoint "giop:tcp:$address:$port" \
  </dev/null >"$dir/accesscontrol.log" 2>&1 &
pid=$!
echo $pid >"$dir/accesscontrol.pid"
for ((i = 0; i < 300; i++)); do
  if tango_admin --ping-device sys/access_control/1 1 >/dev/null 2>&1; then
    echo "tango-access-up: access control up at $address:$port for the database at $host"
    exit 0
  fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -TERM $pid 2>/dev/null || true
rm -f "$dir/accesscontrol.pid"
echo "$0: TangoAccessControl did not answer (see $dir/accesscontrol.log)" >&2
exit 1
