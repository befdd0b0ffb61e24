#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12: the MinGW-w64 i686 cross
# compiler (the -posix flavour, whose libstdc++ has std::thread and std::mutex),
# its Windows headers and libraries, with the kernel's (DDK) headers and the
# ntoskrnl import library the simulated card's driver is built against, and
# 32-bit Wine to run the test programs and host that driver. Only missing
# packages are installed, so a second run costs a fraction of a second.
set -euo pipefail
. "$(dirname "$0")/setup-common.sh"

packages=(g++-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386)

# wine32:i386 needs the architecture before apt-get update.
add_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "$@" dpkg --add-architecture i386
  fi
}
SETUP_BEFORE_INSTALL=add_i386 setup_install_missing setup-windows "${packages[@]}"
