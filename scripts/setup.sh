#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages), then
# configures and builds VELMORAK: the hosted tools and tests in build/, and
# VELMORAK.COM (build/platform/dos/VELMORAK.COM).
#
#   scripts/setup.sh            # normal build in build/
#   BUILD=build-asan SANITIZE=ON scripts/setup.sh
#   TARGETS="velmorak-sim dos_VELMORAK" scripts/setup.sh   # only these targets
#   JOBS=4 scripts/setup.sh     # build jobs (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build python3 libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev libunicorn-dev libpng-dev zlib1g-dev libssl-dev
          console-setup-linux clang clang-format tmux binutils
          nasm qemu-system-x86 seabios bochs bochsbios bochs-term vgabios dosbox xvfb xdotool)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "setup: installing ${missing[*]}" >&2
    if ((!updated)); then
        $SUDO apt-get update -qq
        updated=1
    fi
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
install_missing "${PACKAGES[@]}"
# The sanitizer and libFuzzer runtimes of the clang that is installed.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

# The commit-msg hook (a subject of at most 72 characters), in a git clone:
# put in place unless the clone has a commit-msg hook of its own.
if hooks=$(git rev-parse --git-path hooks 2>/dev/null); then
    if [ ! -e "$hooks/commit-msg" ] || grep -q 'scripts/setup.sh installs it' "$hooks/commit-msg"; then
        mkdir -p "$hooks" && cp scripts/commit-msg "$hooks/commit-msg"
    fi
fi

BUILD=${BUILD:-build}
SANITIZE=${SANITIZE:-OFF}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORAK_SANITIZE="$SANITIZE" \
    -DVELMORAK_WERROR=ON >/dev/null
# TARGETS is a blank-separated list of target names.
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" ${TARGETS:+--target $TARGETS}
