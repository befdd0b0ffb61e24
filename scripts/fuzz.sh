#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz-*) of a build's bin directory for a bounded
# time each (FUZZ_SECONDS, default 60), growing its corpus under fuzz/corpus/NAME.
#
# The committed corpus stays small: after a run it is minimised to the inputs
# that add coverage, each cut to FUZZ_MAX_LEN bytes (default 1024); hand-written
# seeds (files whose name is not a hash) are kept as they are.
#
# A crash does not stop the campaign: its input is copied into
# fuzz/regressions/NAME/, where the suite replays it through the target (make
# test) until it passes, and the run ends with a failure that names it.
set -euo pipefail
bin=${1:?usage: fuzz.sh BIN_DIR}
seconds=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-1024}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"
found=0
crashed=()
for f in "$bin"/fuzz-*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f"); name=${name#fuzz-}
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "=== fuzz-$name for $seconds s"
  before=$(ls "$artifacts" | grep -c "^$name-" || true)
  status=0
  "$f" -max_total_time="$seconds" -artifact_prefix="$artifacts/$name-" "$work" "$corpus" || status=$?
  if [ $status -ne 0 ] || [ "$(ls "$artifacts" | grep -c "^$name-" || true)" -ne "$before" ]; then
    mkdir -p "$root/fuzz/regressions/$name"
    for a in "$artifacts/$name-"*; do
      [ -f "$a" ] || continue
      cp -n "$a" "$root/fuzz/regressions/$name/" && crashed+=("fuzz/regressions/$name/$(basename "$a")")
    done
  fi
  # Minimise: the hashed inputs of the corpus and of this run, merged into a fresh
  # folder, replace the corpus's hashed inputs.
  min=$(mktemp -d)
  hashed=$(mktemp -d)
  find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec mv {} "$hashed" \;
  "$f" -merge=1 -max_len="$max_len" "$min" "$corpus" "$hashed" "$work" >/dev/null 2>&1 || true
  for m in "$min"/*; do
    [ -f "$m" ] || continue
    [ -e "$corpus/$(basename "$m")" ] || cp "$m" "$corpus/"
  done
  rm -rf "$work" "$min" "$hashed"
  echo "    corpus: $(ls "$corpus" | wc -l) files, $(du -sb "$corpus" | cut -f1) bytes"
done
[ $found -eq 1 ] || { echo "fuzz.sh: no fuzz target in $bin" >&2; exit 1; }
if [ ${#crashed[@]} -gt 0 ]; then
  echo "fuzz.sh: inputs that broke a target, now replayed by make test:" >&2
  printf '  %s\n' "${crashed[@]}" >&2
  exit 1
fi
