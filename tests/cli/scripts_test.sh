#!/usr/bin/env bash
# scripts/demo.sh and scripts/test.sh on a copy of the scripts whose set-up,
# ctest and fuzz runs only say what they were asked: demo.sh builds the
# demo's targets only (each one a target of the real build), test.sh names
# every phase before it starts, and both pass JOBS on.
#   scripts_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "scripts_test: $*" >&2
    exit 1
}

mkdir -p "$work/scripts" "$work/.ci" "$work/bin"
cp "$src/scripts/demo.sh" "$src/scripts/test.sh" "$work/scripts/"
cat >"$work/scripts/setup.sh" <<'STUB'
#!/usr/bin/env bash
echo "setup BUILD=${BUILD:-build} SANITIZE=${SANITIZE:-OFF} JOBS=${JOBS:-} TARGETS=${TARGETS:-}" >>"$LOG"
STUB
cat >"$work/.ci/fuzz" <<'STUB'
#!/usr/bin/env bash
echo "fuzz" >>"$LOG"
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "ctest $*" >>"$LOG"
STUB
chmod +x "$work/scripts/"*.sh "$work/.ci/fuzz" "$work/bin/ctest"
export LOG=$work/log

# The demo: the set-up builds three targets, then the flash runs.
: >"$LOG"
BUILD=$build JOBS=3 "$work/scripts/demo.sh" --no-live --speed 0 >"$work/demo.out" 2>&1 ||
    fail "demo.sh failed: $(cat "$work/demo.out")"
grep -q '"Flash Completely !"' "$work/demo.out" || fail "no flash shown: $(cat "$work/demo.out")"
# The README shows the demo's summary line as the demo prints it.
said=$(grep '^velmorak-sim: "Flash Completely !"' "$work/demo.out") || fail "no summary line"
grep -qxF -- "$said" "$src/README.md" || fail "the README does not show the demo's line: $said"
line=$(grep '^setup' "$LOG") || fail "demo.sh did not set up"
targets=${line#*TARGETS=}
[ -n "$targets" ] || fail "demo.sh builds every target: $line"
[[ $line == *"JOBS=3 "* ]] || fail "JOBS not passed on: $line"
for t in velmorak-sim dos_VELMORAK velmorak_demo_images; do
    [[ " $targets " == *" $t "* ]] || fail "demo.sh does not build $t: $line"
done
for t in $targets; do
    cmake --build "$build" --target "$t" >/dev/null || fail "$t is no target of the build"
done

# test.sh: each phase named before its step runs, in order.
: >"$LOG"
(cd "$work" && PATH=$work/bin:$PATH JOBS=2 scripts/test.sh) >"$work/test.out" 2>&1 ||
    fail "test.sh failed: $(cat "$work/test.out")"
expected=(
    "== test.sh: set-up and normal build (build/, 2 jobs)"
    "== test.sh: tests of the normal build"
    "== test.sh: ASan+UBSan build (build-asan/)"
    "== test.sh: tests of the ASan+UBSan build"
    "== test.sh: fuzz build (build-fuzz/) and fuzz, 60 s a target"
)
mapfile -t said < <(grep '^== test.sh: ' "$work/test.out")
[ "${said[*]}" == "${expected[*]}" ] || fail "phases: $(printf '%s|' "${said[@]}")"
mapfile -t steps <"$LOG"
[ "${#steps[@]}" -eq 5 ] || fail "steps: $(printf '%s|' "${steps[@]}")"
[[ ${steps[0]} == "setup BUILD=build SANITIZE=OFF JOBS=2 TARGETS=" ]] || fail "${steps[0]}"
[[ ${steps[1]} == "ctest --test-dir build "*"-j 2" ]] || fail "${steps[1]}"
[[ ${steps[2]} == "setup BUILD=build-asan SANITIZE=ON JOBS=2 TARGETS=" ]] || fail "${steps[2]}"
[[ ${steps[3]} == "ctest --test-dir build-asan "* ]] || fail "${steps[3]}"
[[ ${steps[4]} == "fuzz" ]] || fail "${steps[4]}"
echo "scripts_test: ok"
