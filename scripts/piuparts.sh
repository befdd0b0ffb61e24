#!/usr/bin/env bash
# The Debian packages built in PACKAGE_BUILD/packages installed together into a
# clean Debian 12 system, removed and purged again, by piuparts: nothing left
# behind, nothing broken, and adequate finding nothing (--fail-if-inadequate).
#
#   scripts/piuparts.sh [PACKAGE_BUILD]      (default build/package)
#
# The clean system is a bookworm base made by debootstrap from the archive apt
# uses here, cached as PACKAGE_BUILD/../piuparts/bookworm.tar.gz so that later
# runs reuse it (delete it to make it anew). piuparts needs root and a machine
# that lets it chroot and mount /proc in the chroot; where it cannot, this says
# why and exits 0 without testing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/package}" && pwd)
cache=$(dirname "$build")/piuparts
base=$cache/bookworm.tar.gz

skip() {
  echo "piuparts: SKIPPED, the packages are not tested: $*"
  exit 0
}

# The first archive serving bookworm's main component to apt (one-line or
# deb822 sources).
mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 ~ / bookworm / && $0 ~ / main/ {
           for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /(^|\n)Suites:[^\n]*(^| )bookworm( |\n|$)/ && /(^|\n)Components:[^\n]* main/ {
           for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, u, " "); print u[2]; exit } }' "$f"
  done
}

debs=()
while IFS= read -r -d '' f; do
  debs+=("$f")
done < <(find "$build/packages" -maxdepth 1 -name '*.deb' -print0 | sort -z)
[ ${#debs[@]} -gt 0 ] || { echo "piuparts: no package in $build/packages (run make package first)" >&2; exit 2; }

[ "$(id -u)" -eq 0 ] || skip "piuparts needs root (it builds and enters a chroot), and this runs as $(id -un)"
url=$(mirror | head -n 1)
[ -n "$url" ] || { echo "piuparts: apt has no archive for bookworm main here" >&2; exit 2; }

# Whether this machine lets a chroot have its /proc (containers often refuse
# mounts): the one reason to skip, found out before anything takes long.
mkdir -p "$cache"
probe=$(mktemp -d "$cache/probe.XXXXXX")
trap 'umount "$probe" 2>/dev/null || true; rmdir "$probe" 2>/dev/null || true' EXIT
if ! why=$(mount -t proc proc "$probe" 2>&1); then
  skip "this machine refuses to mount /proc for a chroot ($why)"
fi
umount "$probe"

if [ ! -s "$base" ]; then
  echo "piuparts: making the bookworm base from $url (once: $base)"
  tree=$(mktemp -d "$cache/base.XXXXXX")
  if ! debootstrap --variant=minbase bookworm "$tree" "$url" > "$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$tree"
    echo "piuparts: debootstrap failed (its log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  tar -C "$tree" -czf "$base.part" .
  rm -rf "$tree"
  mv "$base.part" "$base"
fi

echo "piuparts: installing, removing and purging ${debs[*]##*/}"
log=$cache/piuparts.log
rm -f "$log"  # piuparts adds to it
if ! piuparts --basetgz="$base" --mirror="$url main" --distribution=bookworm --fail-if-inadequate \
    --log-file="$log" --tmpdir="$cache" "${debs[@]}" > /dev/null 2>&1; then
  grep -E '^[0-9:]+ (FAIL|ERROR|WARN)|Running adequate|adequate' "$log" | tail -n 40 >&2 || true
  echo "piuparts: FAILED (its whole log: $log)" >&2
  exit 1
fi
echo "piuparts: passed: $(grep -E 'PASS' "$log" | tail -n 1)"
