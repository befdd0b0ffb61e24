#!/usr/bin/env bash
# The card library's ABI against its baseline in the repository (libabigail).
#
#   scripts/abi.sh check  [LIBRARY BASELINE HEADERS_DIR]
#   scripts/abi.sh accept [LIBRARY BASELINE HEADERS_DIR]
#
# Defaults: the dev build's libadc-card.so.1 (debug info needed),
# packaging/abi/libadc-card.so.1.abi, and the dev build's public headers
# (build/dev/include/adc): only types those headers define count.
#
# check fails when the library differs from the baseline in anything but added
# functions or variables: a removed or changed function, a changed layout of a
# public type, a changed vtable. Added ones pass with a note. accept rewrites the
# baseline from the library.
#
# The baseline is the same from any checkout on a machine of this kind: no paths
# or source locations in it (the source root is cut from the translation units'
# names), and packaging/abi/suppressions.abignore keeps the standard library's
# own types out of the comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=${1:-}
library=${2:-$root/build/dev/bin/libadc-card.so.1}
baseline=${3:-$root/packaging/abi/libadc-card.so.1.abi}
headers=${4:-$root/build/dev/include/adc}
suppressions=$root/packaging/abi/suppressions.abignore

case $mode in
  check | accept) ;;
  *)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
for f in "$library" "$headers"; do
  if [ ! -e "$f" ]; then
    echo "abi: $f is missing (build the dev preset first)" >&2
    exit 2
  fi
done

# The library's ABI in libabigail's XML form, on stdout.
describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
    --drop-private-types --drop-undefined-syms --headers-dir "$headers" "$library" |
    sed "s|path='$root/|path='|"
}

if [ "$mode" = accept ]; then
  describe >"$baseline.new"
  mv "$baseline.new" "$baseline"
  echo "abi: $baseline rewritten from $library"
  exit 0
fi

if [ ! -f "$baseline" ]; then
  echo "abi: no baseline $baseline; write one with: scripts/abi.sh accept" >&2
  exit 1
fi
current=$(mktemp --suffix=.abi)
trap 'rm -f "$current"' EXIT
describe >"$current"

# abidiff's status is a bit field: 1 error, 2 usage, 4 a change, 8 a change
# known to be incompatible. Without the added functions and variables, any
# change left is one that breaks a program built against the baseline.
status=0
report=$(abidiff --no-added-syms --suppressions "$suppressions" "$baseline" "$current") || status=$?
if [ $((status & 3)) -ne 0 ]; then
  echo "abi: abidiff could not compare (status $status):" >&2
  echo "$report" >&2
  exit 1
fi
if [ $status -ne 0 ]; then
  cat >&2 <<EOF
$report

abi: $(basename "$library") no longer matches its baseline: a program built
against the baseline would break. If the change is not intended, undo it. If it
is, the SONAME's major version must go up with it (project(VERSION) in the top
CMakeLists.txt: libadc-card.so.1 becomes .so.2, and the package libadc-card1
becomes libadc-card2); then accept the new ABI:
  scripts/abi.sh accept
EOF
  exit 1
fi

status=0
report=$(abidiff --suppressions "$suppressions" "$baseline" "$current") || status=$?
if [ $status -ne 0 ]; then
  cat <<EOF
$report

abi: $(basename "$library") adds to its baseline, which programs built against
the baseline do not notice; the minor version goes up with it. Accept the
additions so that later changes are checked against them:
  scripts/abi.sh accept
EOF
else
  echo "abi: $(basename "$library") matches its baseline"
fi
