#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need, and only
# those that are missing, so that a second run costs a fraction of a second.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config binutils
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  librapidcheck-dev
  clang libclang-rt-dev
  fuse3 libfuse3-dev
  libfltk1.3-dev libx11-dev libpng-dev xvfb fonts-dejavu-core fonts-dejavu-extra
  valgrind python3 clang-format
  python3-dev python3-pybind11 python3-numpy python3-pytest python3-matplotlib
  dpkg-dev file lintian abigail-tools
  help2man groff-base man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
