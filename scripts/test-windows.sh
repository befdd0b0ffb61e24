#!/usr/bin/env bash
# Runs the Windows build's test suites under Wine inside one Wine session: the
# server is started once, before CTest reads the test lists (which already runs
# every test program once), and stopped however the run ends.
set -euo pipefail
build=${1:-build/windows}
jobs=${2:-4}

"$build/wine-session" start
trap '"$build/wine-session" stop' EXIT
ctest --preset windows -j "$jobs"
