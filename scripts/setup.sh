#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages), then
# configures and builds VELMORAK: the hosted tools and tests in build/, and
# VELMORAK.COM (build/platform/dos/VELMORAK.COM).
#
#   scripts/setup.sh            # normal build in build/
#   BUILD=build-asan SANITIZE=ON scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build python3 libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev libunicorn-dev libpng-dev zlib1g-dev libssl-dev
          console-setup-linux clang libclang-rt-14-dev tmux binutils)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD=${BUILD:-build}
SANITIZE=${SANITIZE:-OFF}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORAK_SANITIZE="$SANITIZE" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
