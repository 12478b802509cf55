#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in three configurations: the release build
# (pool on), ASan+UBSan (pool bypassed so the sanitizer sees every block) and ThreadSanitizer (pool bypassed too).
# Usage: scripts/test.sh [release|asan|tsan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
which="${1:-all}"

run_config() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

if [[ $which == release || $which == all ]]; then
  run_config build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [[ $which == asan || $which == all ]]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_config build/asan -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON
fi
if [[ $which == tsan || $which == all ]]; then
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
    run_config build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TSAN=ON -DQEL_FUZZ=OFF
fi
