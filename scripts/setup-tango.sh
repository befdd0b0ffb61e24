#!/usr/bin/env bash
# Installs the TANGO control system's Debian 12 packages the card server, its
# tests, the lab and its client, and the operator's Taurus panel (shot under
# Xvfb in the tests) need, and only those that are missing.
# The database comes up later in a private folder (scripts/tango-up.sh), so
# nothing here configures or starts a service.
set -euo pipefail
. "$(dirname "$0")/setup-common.sh"

packages=(
  libtango-dev tango-db mariadb-server tango-accesscontrol libtango-tools
  python3-tango python3-matplotlib iproute2 util-linux python3-taurus xvfb
)

# tango-db asks (through dbconfig-common) whether to set up a system database;
# it is never wanted: the project runs its own.
tango_preseed() {
  echo "tango-db tango-db/dbconfig-install boolean false" | "$@" debconf-set-selections
}

SETUP_BEFORE_INSTALL=tango_preseed setup_install_missing setup-tango "${packages[@]}"
