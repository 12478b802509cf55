#!/usr/bin/env bash
# Counts the instructions of the plug-in's first load in a fresh process with callgrind, for machines whose
# processor offers no instruction counter to bench_first_load (virtual machines mostly): bundle load with
# ModuleEntry and the factory, instance creation and initialisation, setupProcessing (real time, block
# 512, at the given rate) and setActive; every thread of the process, the program's own start-up included
# (about 1.5 million instructions of the 50). Prints the total and the phases' inclusive counts.
# Usage: scripts/first_load_instructions.sh [build dir, default build/release] [rate, default 48000]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/release}"
rate="${2:-48000}"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
cmake --build "$dir" --target bench_first_load >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --separate-threads=no --callgrind-out-file="$out/cg.out" \
  "$dir/bench/bench_first_load" "$dir/Wendarium.vst3" "$rate" 512 >"$out/child.txt" 2>"$out/valgrind.txt"
echo "rate $rate: instructions (all threads) $(sed -n 's/^totals: //p' "$out/cg.out")"
callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$out/cg.out" 2>/dev/null |
  grep -E '^ *[0-9,]+ .*firstLoad(Module|Instance|Setup|Activate)\(' |
  sed -E 's/^ *([0-9,]+).*firstLoad([A-Za-z]+)\(.*/  \2 \1/' | awk '!seen[$1]++'
