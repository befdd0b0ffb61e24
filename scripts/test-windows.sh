#!/usr/bin/env bash
# Runs the Windows build's test suites under Wine inside one Wine session: the
# server is started once, before CTest reads the test lists (which already runs
# every test program once), and stopped however the run ends. Then the
# installation's checks (scripts/test-install.py --windows) in the same session.
#
# Every Wine process of the run (the server, services, the simulated card's
# driver, the test programs) is pinned to one CPU: Wine's processes wait on one
# another for every request, and across CPUs each wake-up costs more than the
# work. On these machines that makes the stage about four times as fast, also
# with two tests at a time. ADC_WINE_CPU picks the CPU (default: the first one
# this script may run on).
set -euo pipefail
build=${1:-build/windows}
jobs=${2:-4}

cpu=${ADC_WINE_CPU:-$(taskset -pc $$ | sed -E 's/.*: *//; s/[-,].*//')}
pin=(taskset -c "$cpu")

"${pin[@]}" "$build/wine-session" start
trap '"$build/wine-session" stop' EXIT
"${pin[@]}" ctest --preset windows -j "$jobs"
# The installation and its ZIP, with the example built against it.
"${pin[@]}" python3 "$(dirname "$0")/test-install.py" --windows "$build"
