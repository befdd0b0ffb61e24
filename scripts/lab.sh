#!/usr/bin/env bash
# A lab of three simulated cards on three "hosts", driven from one client:
# each card's adc-card-driverd and adc-tango-server run in a network namespace
# of their own (their own address, as three machines would have), a TANGO
# database runs here, and examples/tango/lab_acquire.py configures the three,
# starts them together, collects each card's data through its events and plots
# them side by side. Everything it started is stopped by PID at the end, also
# when a step fails. Needs root (network namespaces).
#
# usage: scripts/lab.sh [BIN_DIR [OUTPUT.png]]   (default build/dev/bin, lab.png)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/dev/bin}" && pwd)
output=${2:-lab.png}
cards=3
[ "$(id -u)" -eq 0 ] || { echo "lab: needs root for its network namespaces" >&2; exit 77; }
for need in ip nsenter; do command -v $need >/dev/null || { echo "lab: $need is missing" >&2; exit 1; }; done
[ -x "$bin/adc-tango-server" ] && [ -x "$bin/adc-card-driverd" ] || { echo "lab: no adc-tango-server in $bin" >&2; exit 1; }

# Names and a subnet of this run's own, so that two labs on one machine do not meet.
tag=$(( $$ % 100000 ))
subnet="10.$(( 128 + $$ % 100 )).$(( ($$ / 100) % 250 ))"
work=$(mktemp -d /tmp/adc-lab-XXXXXX)
pids=()
namespaces=()

teardown() {
  local status=$? pid i
  set +e
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  "$here/tango-down.sh" "$work/db" >/dev/null 2>&1
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null; done
  if [ $status -ne 0 ]; then
    echo "lab: failed; the programs' output:" >&2
    tail -n 20 "$work"/*.log "$work"/db/*.log >&2 2>/dev/null
  fi
  rm -rf "$work"
  exit $status
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One namespace per card, joined to this one by a veth pair: here .4N+1, there .4N+2.
for ((n = 1; n <= cards; n++)); do
  ns=adclab$tag-$n
  ip netns add "$ns"
  namespaces+=("$ns")
  ip link add "al$tag-$n" type veth peer name eth0 netns "$ns"
  ip addr add "$subnet.$((4 * n + 1))/30" dev "al$tag-$n"
  ip link set "al$tag-$n" up
  ip -n "$ns" addr add "$subnet.$((4 * n + 2))/30" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  # A route to the database only: with a default route, name lookups would go
  # out to a DNS server nothing forwards to and wait 10 s at every server's
  # start; without one they fail at once.
  [ $n -eq 1 ] || ip -n "$ns" route add "$subnet.5/32" via "$subnet.$((4 * n + 1))"
done

# The database on this side of the first pair, which every namespace reaches.
db_address=$subnet.5
db_port=10000
"$here/tango-up.sh" "$work/db" $db_port $db_address >/dev/null
export TANGO_HOST=$db_address:$db_port

# Waits (bounded) for a word in a log, while its program lives.
wait_for_log() {
  local log=$1 word=$2 pid=$3 i
  for ((i = 0; i < 300 * slow; i++)); do
    grep -q "$word" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Under memcheck (the valgrind stage) the servers run 20-50 times slower: the
# client's limits grow with them, or a loaded machine fails a sound lab.
slow=1
[ -n "${ADC_UNDER_VALGRIND:-}" ] && slow=6
limit=$((10 * slow)) fault_limit=$((3 * slow))

devices=()
for ((n = 1; n <= cards; n++)); do
  ns=adclab$tag-$n
  address=$subnet.$((4 * n + 2))
  # nsenter enters the network namespace only: the driver's FUSE mount stays
  # visible to the server beside it.
  nsenter --net=/run/netns/"$ns" "$bin/adc-card-driverd" --root "$work/card$n" --seed $((n * 11)) \
    >"$work/driver$n.log" 2>&1 &
  pids+=($!)
  wait_for_log "$work/driver$n.log" serving $! || { echo "lab: driver $n did not start" >&2; exit 1; }
  /usr/bin/python3 - "$n" "$work/card$n" <<'PY'
import sys, tango
n, root = sys.argv[1], sys.argv[2]
db = tango.Database()
info = tango.DbDevInfo()
info.name, info._class, info.server = f"lab/adc/{n}", "AdcCard", f"adc-tango-server/lab{n}"
db.add_device(info)
db.put_device_property(info.name, {"DeviceRoot": [root]})
PY
  nsenter --net=/run/netns/"$ns" env TANGO_HOST="$TANGO_HOST" "$bin/adc-tango-server" "lab$n" \
    -ORBendPoint "giop:tcp:$address:10001" >"$work/server$n.log" 2>&1 &
  pids+=($!)
  wait_for_log "$work/server$n.log" "Ready to accept request" $! || { echo "lab: server $n did not start" >&2; exit 1; }
  devices+=("lab/adc/$n")
done

echo "lab: ${#devices[@]} cards served at $subnet.6, .10, .14 (database $TANGO_HOST)"
export ORBclientTransportRule="* tcp"
client=$here/../examples/tango/lab_acquire.py
/usr/bin/python3 "$client" --timeout "$limit" --output "$output" "${devices[@]}"

[ "${LAB_FAULTS:-1}" = 1 ] || exit 0
# Card 2's server killed in the middle of an acquisition: a client's call fails
# within its time limit naming the device, and the other two cards go on.
server2=${pids[3]}
echo hold >"$work/card2/control"
/usr/bin/python3 -c 'import tango; tango.DeviceProxy("lab/adc/2").Start()'
kill -KILL "$server2"
wait "$server2" 2>/dev/null || true
if /usr/bin/python3 "$client" --no-plot --timeout "$fault_limit" "${devices[@]}" >"$work/fault.out" 2>&1; then
  echo "lab: the killed server's card was reported as delivering" >&2; cat "$work/fault.out" >&2; exit 1
fi
grep -q "lab/adc/2: failed" "$work/fault.out" && grep -q "lab/adc/1: 1024 points" "$work/fault.out" \
  && grep -q "lab/adc/3: 1024 points" "$work/fault.out" \
  || { echo "lab: with card 2's server killed:" >&2; cat "$work/fault.out" >&2; exit 1; }
echo "lab: card 2's server killed: $(grep 'lab/adc/2' "$work/fault.out" | cut -c1-100); cards 1 and 3 delivered"
# Started again, it takes its card again (the killed server's file was closed).
echo end >"$work/card2/control"
echo "complete-after 3" >"$work/card2/control"
nsenter --net=/run/netns/adclab$tag-2 env TANGO_HOST="$TANGO_HOST" "$bin/adc-tango-server" lab2 \
  -ORBendPoint "giop:tcp:$subnet.10:10001" >"$work/server2-again.log" 2>&1 &
pids[3]=$!
wait_for_log "$work/server2-again.log" "Ready to accept request" $! || { echo "lab: server 2 did not start again" >&2; exit 1; }
/usr/bin/python3 "$client" --no-plot --timeout "$limit" "${devices[@]}"
echo "lab: card 2's server started again; all three cards delivered"
