#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need, and only
# those that are missing, so that a second run costs a fraction of a second.
set -euo pipefail
. "$(dirname "$0")/setup-common.sh"

packages=(
  cmake ninja-build g++ make pkg-config binutils
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  librapidcheck-dev
  clang libclang-rt-dev
  fuse3 libfuse3-dev
  libfltk1.3-dev libx11-dev libpng-dev xvfb fonts-dejavu-core fonts-dejavu-extra
  valgrind python3 clang-format
  python3-dev python3-pybind11 python3-numpy python3-pytest python3-matplotlib
  python3-hypothesis mypy
  dpkg-dev file lintian abigail-tools
  piuparts debootstrap adequate
  doxygen
  help2man groff-base man-db
  libhdf5-dev python3-h5py hdf5-tools
)

setup_install_missing setup "${packages[@]}"
# The TANGO control system's packages, for the card server (tools/tango).
"$(dirname "$0")/setup-tango.sh"
