#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12: the MinGW-w64 i686 cross
# compiler (the -posix flavour, whose libstdc++ has std::thread and std::mutex),
# its Windows headers and libraries, with the kernel's (DDK) headers and the
# ntoskrnl import library the simulated card's driver is built against, and
# 32-bit Wine to run the test programs and host that driver. Only missing
# packages are installed, so a second run costs a fraction of a second.
set -euo pipefail

packages=(g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386)

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# apt and dpkg may be busy with another install on a shared machine.
retry() {
  local n
  for n in 1 2 3 4 5 6 7 8 9 10; do
    "$@" && return 0
    echo "setup-windows: '$*' failed (try $n), retrying in 15 s" >&2
    sleep 15
  done
  return 1
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup-windows: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
retry "${sudo[@]}" apt-get update -q
retry "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
