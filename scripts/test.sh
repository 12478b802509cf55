#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in three configurations: the release build
# (pool on; the whole product), ASan+UBSan (pool bypassed so the sanitizer sees every block; the tests and
# the short fuzz runs) and ThreadSanitizer (pool bypassed too; only the tests that start threads, see
# tests/CMakeLists.txt).
# Usage: scripts/test.sh [release|asan|tsan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
which="${1:-all}"

# run_config <build dir> <target, or "" for everything> <cmake options>...
run_config() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

if [[ $which == release || $which == all ]]; then
  run_config build/release "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=OFF
fi
if [[ $which == asan || $which == all ]]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_config build/asan qel_tests -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_FUZZ=ON
fi
if [[ $which == tsan || $which == all ]]; then
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
    run_config build/tsan qel_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TSAN=ON -DQEL_FUZZ=OFF
fi
