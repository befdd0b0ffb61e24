#!/usr/bin/env bash
# Clears what a driver test killed by its timeout may have left. Under BASE: stops
# drivers still serving a mount there, lazily unmounts what is still mounted and
# removes the empty mount directories. At each ROOT (a root shared with the rest
# of the machine, such as the default one): lazily unmounts a driver's mount only
# when nothing serves it any more, so a driver some other run keeps is left alone.
# A timeout kills a test with everything it started, the driver's unmount helper
# included, which is how such a mount outlives its driver.
set -uo pipefail
base=${1:?usage: sweep-driver-mounts.sh BASE [ROOT...]}
shift

# Mount points are the fifth field of mountinfo, with blanks escaped in octal; the
# filesystem type follows the " - " separator.
mounts() {
  while read -r _ _ _ _ point rest; do
    case " $rest" in
      *" - "$1" "*) printf '%b\n' "$point" ;;
    esac
  done </proc/self/mountinfo
}

# Root unmounts directly; fusermount3 is for everyone else.
unmount() {
  umount -l "$1" 2>/dev/null || fusermount3 -uz "$1" 2>/dev/null
}

if [ -d "$base" ]; then
  given=$base
  base=$(cd "$base" && pwd -P)
  pids=()
  for proc in /proc/[0-9]*; do
    # A process that ended since the listing has nothing to read.
    cmd=$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline") || continue
    case "$cmd" in
      *adc-card-driverd*"--root $given/"* | *adc-card-driverd*"--root $base/"*)
        kill -TERM "${proc#/proc/}" 2>/dev/null && pids+=("${proc#/proc/}") ;;
    esac
  done
  # A driver told to stop unmounts itself; give each a few seconds to end (an
  # ended one may wait as a zombie for its parent).
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      read -r _ _ state _ 2>/dev/null <"/proc/$pid/stat" || break
      [ "$state" = Z ] && break
      sleep 0.05
    done
  done

  while read -r point; do
    case "$point" in
      "$base"/*) unmount "$point" ;;
    esac
  done < <(mounts '*')

  for dir in "$base"/drv-*; do
    [ -d "$dir" ] && rmdir "$dir" 2>/dev/null
  done
fi

for root in "$@"; do
  while read -r point; do
    # A served mount answers stat; one whose driver is gone does not.
    if [ "$point" = "$root" ] && ! timeout 10 stat "$point" >/dev/null 2>&1; then
      unmount "$point"
    fi
  done < <(mounts fuse.adc-card)
done
exit 0
