#!/usr/bin/env bash
# The libFuzzer targets of the readers of stored data (tests/fuzz/*Fuzz.cpp). They are built by CMake in a
# clang build with AddressSanitizer and UndefinedBehaviorSanitizer (pool bypassed, so the sanitizer sees
# every block): the test command's sanitizer configuration builds and runs them briefly; this script also
# builds them on their own, optimised a little, for long runs.
#
#   scripts/fuzz.sh build <build dir>                     configures and builds every target in <build dir>
#   scripts/fuzz.sh run <target> <runs> <work dir> [flags]  runs one target (e.g. Preset), built in <work dir>,
#                                                         for <runs> inputs from a fixed seed, over its corpus
#   scripts/fuzz.sh <target> [runs]                       both, in build/fuzz (default 200000 runs)
#
# A target's corpus is tests/fuzz/corpus/<target>/: small valid seeds, every input that once crashed it
# (kept as regression cases, named crash-*) and the coverage-minimised inputs of earlier long runs (merged
# with "<work dir>/<target> -merge=1 tests/fuzz/corpus/<target> <work dir>/corpus-<target>"), so each run,
# also CI's short one, first replays them all and starts from there; tests/fuzz/<target>Seeds.py, where there
# is one, writes further seeds. New inputs found during a run go to <work dir>/corpus-<target>, never into
# the source tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build() {
  local dir=$1 ld=""
  command -v ld.lld >/dev/null && ld=-fuse-ld=lld
  CC="${CLANG:-clang}" CXX="${CLANGXX:-clang++}" cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_EXE_LINKER_FLAGS=$ld" \
    -DQEL_SANITIZE=ON -DQEL_FUZZ=ON >/dev/null
  cmake --build "$dir" --target qel_fuzz_targets
}

run() {
  local name=$1 runs=$2 work=$3
  shift 3
  [ -x "$work/$name" ] || { echo "fuzz target $name is not built in $work"; exit 1; }
  mkdir -p "$work/corpus-$name"
  # A target whose seeds are built by a script (tests/fuzz/<target>Seeds.py) gets them in its work corpus.
  if [ -f "$root/tests/fuzz/${name}Seeds.py" ]; then python3 "$root/tests/fuzz/${name}Seeds.py" "$work/corpus-$name"; fi
  # Inputs of at most 4 KiB, and no single allocation above 64 MiB: a reader that sizes anything from a
  # stored count before the bytes are there shows up as a crash.
  local corpora=("$work/corpus-$name")
  [ -d "$root/tests/fuzz/corpus/$name" ] && corpora+=("$root/tests/fuzz/corpus/$name")
  "$work/$name" -runs="$runs" -seed=1 -max_len=4096 -malloc_limit_mb=64 -rss_limit_mb=2048 \
    -print_final_stats=1 "$@" "${corpora[@]}"
}

case "${1:-}" in
  build) build "${2:?work dir}" ;;
  run) run "${2:?target}" "${3:?runs}" "${4:?work dir}" "${@:5}" ;;
  "") echo "usage: scripts/fuzz.sh build <dir> | run <target> <runs> <dir> | <target> [runs]"; exit 2 ;;
  *) build "$root/build/fuzz"; run "$1" "${2:-200000}" "$root/build/fuzz/tests/fuzz" ;;
esac
