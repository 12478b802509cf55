#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in three configurations: the release build
# (pool on; the whole product), ASan+UBSan (clang; pool bypassed so the sanitizer sees every block; the tests
# and the short fuzz runs) and ThreadSanitizer (pool bypassed too; only the tests that start threads, see
# tests/CMakeLists.txt).
# Usage: scripts/test.sh [release|asan|tsan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
which="${1:-all}"

# Build time (README says how long a clean clone takes on 2 cores): line tables instead of full debug
# information (enough for sanitizer reports and backtraces), and lld when it is there. Every configuration
# runs each test program whole, in a few gtest shards (QEL_TEST_WHOLE_PROGRAMS), not a process per test case.
# The test programs themselves are optimised less than the product (QEL_TEST_COMPILE_OPTIONS): the release
# build's libraries, the code under test, keep -O2, while test code at -Og compiles in two thirds of the time;
# the ThreadSanitizer build is -O1 throughout, which halves its compile time. The sanitizer build's test
# programs are not position-independent: relocating a large program at every start cost a quarter of that start.
ld=""
command -v ld.lld >/dev/null && ld=-fuse-ld=lld
# A compiler cache, when the machine has one (it is not among the packages installed here), serves every copy of
# this tree alike: paths are taken relative to the checkout.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The clang build's test programs use precompiled headers, which ccache caches only with this sloppiness.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
links=("-DCMAKE_SHARED_LINKER_FLAGS=$ld" "-DCMAKE_MODULE_LINKER_FLAGS=$ld")
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${links[@]}" "-DCMAKE_EXE_LINKER_FLAGS=$ld")
o2=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
o1=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# run_config <build dir> <target, or "" for everything> <cmake options>...
# ctest gets two slots a core and one more: a test that keeps a core busy takes two, one that mostly waits on
# its X server or timers (label "waits", tests/CMakeLists.txt) takes one and so runs beside the busy ones.
run_config() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  (cd "$dir" && ctest --output-on-failure -j $((2 * jobs + 1)))
}

# The release configuration builds the benchmarks too and runs each once as a smoke test (ctest label
# "bench", a token round count), so that none breaks unseen.
if [[ $which == release || $which == all ]]; then
  run_config build/release "" "${optimised[@]}" "${o2[@]}" -DQEL_TEST_COMPILE_OPTIONS=-Og \
    -DQEL_TEST_WHOLE_PROGRAMS=ON -DQEL_BUILD_BENCH=ON
fi
# The sanitizer configuration is built with clang: it compiles it in half the time GCC takes, checks more
# (calls of virtual functions that drop an error record, pointer overflow), and brings libFuzzer, so the fuzz
# targets link the same sanitized libraries instead of a build of their own.
if [[ $which == asan || $which == all ]]; then
  CC=clang CXX=clang++ ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_config build/asan qel_tests -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
      "${links[@]}" "-DCMAKE_EXE_LINKER_FLAGS=$ld -no-pie" -DQEL_SANITIZE=ON -DQEL_FUZZ=ON \
      -DQEL_TEST_WHOLE_PROGRAMS=ON
fi
if [[ $which == tsan || $which == all ]]; then
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
    run_config build/tsan qel_tests "${optimised[@]}" "${o1[@]}" -DQEL_TSAN=ON -DQEL_TEST_WHOLE_PROGRAMS=ON
fi
