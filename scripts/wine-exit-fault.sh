#!/usr/bin/env bash
# Shows Wine's fault at a process's end with a program that is not this
# project's (scripts/wine-exit-fault.c): runs it RUNS times, PARALLEL at a time,
# in the Windows build's prefix and Wine session, and counts the exit statuses.
# A few runs in a thousand end with 139, the wine process's own SIGSEGV.
#
# usage: wine-exit-fault.sh [BUILD] [RUNS] [PARALLEL]   (build/windows 3000 16)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
runs=${2:-3000}
parallel=${3:-16}

program=$build/wine-exit-fault.exe
i686-w64-mingw32-gcc-posix -O2 -o "$program" "$root/scripts/wine-exit-fault.c"

export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
unset DISPLAY WAYLAND_DISPLAY
"$build/wine-session" start
trap '"$build/wine-session" stop' EXIT
echo "exit statuses of $runs runs of $(basename "$program"):"
seq "$runs" | xargs -P "$parallel" -I{} sh -c 'wine "$1" >/dev/null 2>&1 </dev/null; echo $?' _ "$program" |
  sort | uniq -c
