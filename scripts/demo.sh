#!/usr/bin/env bash
# The main job on simulated hardware: an acquisition on the simulated card, then
# (once built) the panel host's headless run against the phone simulator.
set -euo pipefail
bin=${1:?usage: demo.sh BIN_DIR}
out=${DEMO_DIR:-$(dirname "$bin")/demo}
mkdir -p "$out"

if [ -x "$bin/adcctl" ]; then
  echo "=== acquisition on the simulated WDM card"
  "$bin/adcctl" acquire --length 1024 --accumulations 16 \
      --csv "$out/acquisition.csv" --plot "$out/acquisition.svg"
  echo "=== temperature"
  "$bin/adcctl" temp --sensor pt100
fi
if [ -x "$bin/adc-panel-host" ]; then
  echo "=== ADC panel, headless, against the phone simulator"
  "$bin/adc-panel-host" --headless
fi
