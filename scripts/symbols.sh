#!/usr/bin/env bash
# The symbols file of libadc-card1 (packaging/debian/libadc-card1/symbols), the
# one dpkg-shlibdeps reads to give a program the lowest libadc-card1 version
# that has every symbol it uses.
#
#   scripts/symbols.sh check  [PACKAGE_BUILD]
#   scripts/symbols.sh accept [PACKAGE_BUILD]
#
# PACKAGE_BUILD (default build/package) holds the packages of `make package`;
# the libraries are taken from its libadc-card1 package. check fails when they
# export a symbol the file lacks or lack one it has; accept rewrites the file
# from them, new symbols marked with the package's version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=${1:-}
build=$(cd "${2:-$root/build/package}" && pwd)
symbols=$root/packaging/debian/libadc-card1/symbols
case $mode in
  check | accept) ;;
  *)
    sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac

debs=("$build"/packages/libadc-card1_*.deb)
if [ ! -f "${debs[0]}" ] || [ ${#debs[@]} -ne 1 ]; then
  echo "symbols: no one libadc-card1 package in $build/packages (run make package first)" >&2
  exit 2
fi
version=$(dpkg-deb -f "${debs[0]}" Version)
scratch=$(mktemp -d "$build/symbols.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "${debs[0]}" "$scratch/root"
libraries=()
while IFS= read -r -d '' f; do
  libraries+=("-e$f")
done < <(find "$scratch/root" -type f -name 'lib*.so.*' -print0 | sort -z)

# Run where no debian/ folder is, so that nothing but the arguments counts.
cd "$scratch"
if [ "$mode" = check ]; then
  # -c4: any symbol or library added or gone fails, and the difference is shown.
  # Compared as a later version: a symbol of this version that has gone counts
  # as gone only from a version after its own.
  if ! dpkg-gensymbols -c4 -plibadc-card1 -v"$version+check" -I"$symbols" "${libraries[@]}" \
      -O"$scratch/symbols" 2>&1; then
    echo "symbols: the libraries' symbols differ from $symbols" >&2
    echo "symbols: a deliberate change: scripts/symbols.sh accept, and commit the file" >&2
    exit 1
  fi
  echo "symbols: $(grep -c '^ ' "$symbols") symbols of ${#libraries[@]} libraries as in the symbols file"
else
  if [ -f "$symbols" ]; then
    template=(-I"$symbols")
  else
    template=()
  fi
  dpkg-gensymbols -q -c0 -plibadc-card1 -v"$version" "${template[@]}" "${libraries[@]}" -O"$symbols"
  echo "symbols: wrote $symbols ($(grep -c '^ ' "$symbols") symbols)"
fi
