#!/usr/bin/env bash
# Clears what a driver test killed by its timeout may have left under BASE: stops
# drivers still serving a mount there, lazily unmounts what is still mounted and
# removes the empty mount directories.
set -uo pipefail
base=${1:?usage: sweep-driver-mounts.sh BASE}
[ -d "$base" ] || exit 0
given=$base
base=$(cd "$base" && pwd -P)

for proc in /proc/[0-9]*; do
  cmd=$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null) || continue
  case "$cmd" in
    *adc-card-driverd*"--root $given/"* | *adc-card-driverd*"--root $base/"*)
      kill -TERM "${proc#/proc/}" 2>/dev/null ;;
  esac
done
sleep 0.2

# Mount points are the fifth field of mountinfo, with blanks escaped in octal.
while read -r _ _ _ _ point _; do
  point=$(printf '%b' "$point")
  case "$point" in
    "$base"/*) fusermount3 -uz "$point" 2>/dev/null || umount -l "$point" 2>/dev/null ;;
  esac
done </proc/self/mountinfo

for dir in "$base"/drv-*; do
  [ -d "$dir" ] && rmdir "$dir" 2>/dev/null
done
exit 0
