# Sourced by scripts/setup-*.sh: the one way they find and install what is
# missing, so that a second run costs a fraction of a second.

# Runs a command, retrying: apt and dpkg may be busy with another install on a
# shared machine.
setup_retry() {
  local n
  for n in 1 2 3 4 5 6 7 8 9 10; do
    "$@" && return 0
    echo "setup: '$*' failed (try $n), retrying in 15 s" >&2
    sleep 15
  done
  return 1
}

# Installs those of the packages named that are not installed yet. $1 names
# the caller in its message; a function named by SETUP_BEFORE_INSTALL, if set,
# runs first (only when something is missing).
setup_install_missing() {
  local who=$1 p
  shift
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "$who: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "${SETUP_BEFORE_INSTALL:-}" ]; then
    "$SETUP_BEFORE_INSTALL" "${sudo[@]}"
  fi
  setup_retry "${sudo[@]}" apt-get update -q
  setup_retry "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
