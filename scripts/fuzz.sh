#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz-*) of a build's bin directory for a bounded
# time each (FUZZ_SECONDS, default 60), growing its corpus under fuzz/corpus/NAME.
# A crash stops the run and leaves its input in build/fuzz/artifacts/.
set -euo pipefail
bin=${1:?usage: fuzz.sh BIN_DIR}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"
found=0
for f in "$bin"/fuzz-*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f"); name=${name#fuzz-}
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "=== fuzz-$name for $seconds s"
  "$f" -max_total_time="$seconds" -artifact_prefix="$artifacts/$name-" "$work" "$corpus"
  # keep the committed corpus small: merge only inputs that add coverage
  "$f" -merge=1 "$corpus" "$work" >/dev/null 2>&1 || true
  rm -rf "$work"
done
[ $found -eq 1 ] || { echo "fuzz.sh: no fuzz target in $bin" >&2; exit 1; }
