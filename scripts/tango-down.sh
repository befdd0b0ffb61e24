#!/usr/bin/env bash
# Stops what scripts/tango-up.sh DIR started, by the PIDs it recorded in DIR:
# the access-control server and DataBaseds first, then MariaDB. Each gets
# SIGTERM and a bounded wait, then SIGKILL. The folder with its logs stays.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1

stop() {
  local file=$dir/$1 seconds=$2 pid i
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < seconds * 10; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    # Reaped by its parent shell long gone: wait until the kernel lets it go.
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$file"
}

stop accesscontrol.pid 10
stop databaseds.pid 10
stop mariadb.pid 30
rm -f "$dir/env" "$dir/mysql.sock"
exit 0
