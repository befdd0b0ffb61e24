#!/usr/bin/env bash
# Runs every benchmark program (bench-*) of a build's bin directory in turn, keeps
# each one's results as JSON beside the programs, and writes the report of the run
# (bench/RESULTS.md, or the file given second). A Windows build given third has
# its benchmarks run under Wine (scripts/bench-windows.sh) into the same report.
set -euo pipefail
bin=${1:?usage: bench.sh BIN_DIR [REPORT [WINDOWS_BUILD]]}
root=$(cd "$(dirname "$0")/.." && pwd)
report=${2:-$root/bench/RESULTS.md}
windows=${3:-}
out="$bin/../bench-results"
rm -rf "$out"
mkdir -p "$out"
found=0
for b in "$bin"/bench-*; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "=== $name"
  "$b" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
[ $found -eq 1 ] || { echo "bench.sh: no benchmark in $bin" >&2; exit 1; }
[ -z "$windows" ] || "$root/scripts/bench-windows.sh" "$windows" "$out"
python3 "$root/scripts/bench-report.py" "$out" "$report"
