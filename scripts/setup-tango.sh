#!/usr/bin/env bash
# Installs the TANGO control system's Debian 12 packages the card server, its
# tests, the lab and its client need, and only those that are missing.
# The database comes up later in a private folder (scripts/tango-up.sh), so
# nothing here configures or starts a service.
set -euo pipefail

packages=(
  libtango-dev tango-db mariadb-server tango-accesscontrol libtango-tools
  python3-tango python3-matplotlib iproute2 procps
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
# tango-db asks (through dbconfig-common) whether to set up a system database;
# it is never wanted: the project runs its own.
echo "tango-db tango-db/dbconfig-install boolean false" | "${sudo[@]}" debconf-set-selections
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
