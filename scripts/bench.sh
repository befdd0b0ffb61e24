#!/usr/bin/env bash
# Runs every benchmark program (bench-*) of a build's bin directory in turn.
set -euo pipefail
bin=${1:?usage: bench.sh BIN_DIR}
found=0
for b in "$bin"/bench-*; do
  [ -x "$b" ] || continue
  found=1
  echo "=== $(basename "$b")"
  "$b"
done
[ $found -eq 1 ] || { echo "bench.sh: no benchmark in $bin" >&2; exit 1; }
