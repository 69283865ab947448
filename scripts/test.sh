#!/usr/bin/env bash
# Sets up and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export JOBS

phase() { echo "== test.sh: $*" >&2; }

phase "set-up and normal build (build/, $JOBS jobs)"
scripts/setup.sh
phase "tests of the normal build"
ctest --test-dir build --output-on-failure -j "$JOBS"

phase "ASan+UBSan build (build-asan/)"
BUILD=build-asan SANITIZE=ON scripts/setup.sh
phase "tests of the ASan+UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS"

if [ -x .ci/fuzz ] && [ "${VELMORAK_SKIP_FUZZ:-0}" != 1 ]; then
    phase "fuzz build (build-fuzz/) and fuzz, ${FUZZ_SECONDS:-60} s a target"
    .ci/fuzz
fi
echo "test.sh: all tests passed"
