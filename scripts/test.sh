#!/usr/bin/env bash
# Sets up and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$JOBS"

BUILD=build-asan SANITIZE=ON scripts/setup.sh
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS"

if [ -x .ci/fuzz ] && [ "${VELMORAK_SKIP_FUZZ:-0}" != 1 ]; then
    .ci/fuzz
fi
echo "test.sh: all tests passed"
