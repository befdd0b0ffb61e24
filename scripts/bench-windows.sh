#!/usr/bin/env bash
# Runs the Windows build's benchmark programs (bench-*.exe) under Wine, against
# the simulated card's kernel-mode driver installed for the run, and keeps each
# one's results as JSON in OUT_DIR, as scripts/bench.sh does for the Linux ones.
# The run is pinned to one CPU, as the Windows test stage is.
#
# usage: bench-windows.sh BUILD OUT_DIR
set -euo pipefail
build=$(cd "${1:?usage: bench-windows.sh BUILD OUT_DIR}" && pwd)
out=${2:?usage: bench-windows.sh BUILD OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cpu=${ADC_WINE_CPU:-$(taskset -pc $$ | sed -E 's/.*: *//; s/[-,].*//')}
pin=(taskset -c "$cpu")
"${pin[@]}" "$build/wine-session" start
trap '"${pin[@]}" "$build/wine-run" "$build/bin/adc-card-sim-install.exe" remove >/dev/null || true;
      "$build/wine-session" stop' EXIT
"${pin[@]}" "$build/wine-run" "$build/bin/adc-card-sim-install.exe" install
found=0
for b in "$build"/bin/bench-*.exe; do
  [ -f "$b" ] || continue
  found=1
  name=$(basename "$b" .exe)
  echo "=== $name"
  "${pin[@]}" "$build/wine-run" "$b" "--benchmark_out=$out/$name.json"
done
[ $found -eq 1 ] || { echo "bench-windows.sh: no benchmark in $build/bin" >&2; exit 1; }
