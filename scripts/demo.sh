#!/usr/bin/env bash
# The main job: sets up and builds what the demo needs (velmorak-sim,
# VELMORAK.COM and the demo images; the tests and benchmarks are left to
# scripts/setup.sh and scripts/test.sh), then flashes the demo ROM image on
# the simulated notebook, live on this terminal. Extra arguments go
# to velmorak-sim (e.g. --speed 0, --fault verify-fail=1); the run starts in
# build/demo, so a file named in them is found from there.
#
#   SETUP=0 scripts/demo.sh     # run what is built already, no set-up
#   BUILD=other scripts/demo.sh # the build in other/ (with SETUP=0)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SETUP:-1}" != 0 ]; then
    TARGETS="velmorak-sim dos_VELMORAK velmorak_demo_images" scripts/setup.sh
fi
BUILD=$(cd "${BUILD:-build}" && pwd)
# From the image's own folder, so the File Name field shows "CLEAN.ROM".
cd "$BUILD/demo"
exec "$BUILD/tools/velmorak-sim/velmorak-sim" --report report.json --screenshot final.png "$@" \
    -- CLEAN.ROM
