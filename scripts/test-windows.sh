#!/usr/bin/env bash
# Runs the Windows build's test suites under Wine inside one Wine session: the
# server is started once, before CTest reads the test lists (which already runs
# every test program once), and stopped however the run ends. Then the
# installation's checks (scripts/test-install.py --windows) in the same session.
set -euo pipefail
build=${1:-build/windows}
jobs=${2:-4}

"$build/wine-session" start
trap '"$build/wine-session" stop' EXIT
ctest --preset windows -j "$jobs"
# The installation and its ZIP, with the example built against it.
python3 "$(dirname "$0")/test-install.py" --windows "$build"
