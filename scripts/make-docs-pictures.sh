#!/usr/bin/env bash
# Regenerates the README's pictures in docs/ with the build's own
# velmorak-sim --screenshot/--screenshots, on the demo ROM images:
#   usage.png          the usage screen (no argument)
#   prompt.png         the project prompt (an image built for another project)
#   information.png    the information screen at the end of the program pass
#   verify-failed.png  the first verify pass of a Block that never verifies
#                      (a flash bit at 9001h that never programs)
#   verdict.png        "Flash Completely !"
#   verdict-error.png  "Flash Error !" after 11 failed attempts
# The usage screen and the verdicts are each run's --screenshot (its final
# screen), the others come from --screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
if [ ! -x "$BUILD/tools/velmorak-sim/velmorak-sim" ] || [ ! -f "$BUILD/demo/CLEAN.ROM" ]; then
    scripts/setup.sh
fi
SIM=$PWD/$BUILD/tools/velmorak-sim/velmorak-sim
DOCS=$PWD/docs

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME EXPECTED-STATUS ARGS...: one run into $work/NAME, from the demo
# folder so that the File Name field shows the image's own name.
run() {
    local name=$1 want=$2
    shift 2
    local status=0
    (cd "$BUILD/demo" && "$SIM" --no-live --screenshot "$work/$name-final.png" \
        --screenshots "$work/$name" "$@") 2>"$work/$name.log" || status=$?
    if [ "$status" != "$want" ]; then
        echo "make-docs-pictures: $name ended with $status, not $want:" >&2
        cat "$work/$name.log" >&2
        exit 1
    fi
}
pick() {  # pick NAME PATTERN TARGET: one of a run's --screenshots
    local found=("$work/$1"/*-"$2".png)
    cp "${found[0]}" "$DOCS/$3"
}
final() {  # final NAME TARGET: a run's --screenshot
    cp "$work/$1-final.png" "$DOCS/$2"
}

run usage 0
run clean 0 -- CLEAN.ROM
run prompt 0 --key y -- OTHERPRJ.ROM
run failing 1 --fault stuck-bit=0x9001 -- CLEAN.ROM

mkdir -p "$DOCS"
final usage usage.png
pick prompt prompt prompt.png
pick clean program-1 information.png
final clean verdict.png
pick failing verify-1 verify-failed.png
final failing verdict-error.png
echo "make-docs-pictures: docs/usage.png prompt.png information.png verify-failed.png verdict.png verdict-error.png"
