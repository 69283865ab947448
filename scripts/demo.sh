#!/usr/bin/env bash
# The main job: sets up and builds everything, then flashes the demo ROM
# image on the simulated notebook, live on this terminal. Extra arguments go
# to velmorak-sim (e.g. --speed 0, --fault verify-fail=1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
SIM=build/tools/velmorak-sim/velmorak-sim
IMAGE=build/demo/clean.rom
exec "$SIM" --report build/demo/report.json --screenshot build/demo/final.png "$@" -- "$IMAGE"
