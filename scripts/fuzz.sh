#!/usr/bin/env bash
# The libFuzzer targets of the readers of stored data (tests/fuzz/*Fuzz.cpp), built with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer over the framework's sources (pool bypassed, so the
# sanitizer sees every block).
#
#   scripts/fuzz.sh build <work dir>                       builds every target into <work dir>
#   scripts/fuzz.sh run <target> <runs> <work dir> [flags]   runs one target (e.g. Preset) for <runs> inputs
#                                                           from a fixed seed, over its corpus
#   scripts/fuzz.sh <target> [runs]                         both, in build/fuzz (default 200000 runs)
#
# A target's corpus is tests/fuzz/corpus/<target>/: small valid seeds and every input that once crashed it
# (kept as regression cases), so each run first replays them all; tests/fuzz/<target>Seeds.py, where there
# is one, writes further seeds. New inputs found during a run go to
# <work dir>/corpus-<target>, never into the source tree. Exit 77 (a skipped test under ctest) when clang
# cannot build libFuzzer targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clangxx="${CLANGXX:-clang++}"

probe() {
  local work=$1
  mkdir -p "$work"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$work/probe.cpp"
  if ! "$clangxx" -fsanitize=fuzzer,address "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "clang++ without libFuzzer support: fuzz run skipped"
    exit 77
  fi
}

flags=(-std=c++20 -O1 -g1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -Werror=unused-result
       -ffp-contract=off -DQEL_POOL_BYPASS=1 -I "$root/Sources" -I "$root/tests/fuzz")
# The platform layer talks to the desktop's file chooser over D-Bus and shows windows through X11; a unit that
# a reader needs may bring either in.
read -r -a dbus_flags <<< "$(pkg-config --cflags dbus-1)"
read -r -a dbus_libs <<< "$(pkg-config --libs dbus-1 x11 xext xfixes xrandr)"
flags+=("${dbus_flags[@]}")

build() {
  local work=$1
  probe "$work"
  mkdir -p "$work/obj"
  # Every source of the libraries the readers live in (not the process graph, the wrapper or the VST3
  # binding), compiled eight to a unit like the libraries (scripts/unity-alone.txt lists the sources that
  # clash with a neighbour and stay alone); a unit is rebuilt when its list, one of its sources or any
  # framework header is newer than its object.
  local sources=() alone=() objects=() stale=() batch=() unit=0
  mapfile -t sources < <(cd "$root/Sources" && find Platform Core Other Audio -name '*.cpp' \
                           -not -path 'Audio/VST/*' -not -path 'Audio/Processes/*' \
                           -not -name 'CAudioWrapper*' | sort)
  mapfile -t alone < "$root/scripts/unity-alone.txt"
  mkdir -p "$work/unity"
  add_unit() {
    local u="$work/unity/unit$unit.cpp" o="$work/obj/unit$unit.o" text="" s
    for s in "$@"; do text+="#include \"$root/Sources/$s\""$'\n'; done
    [ -f "$u" ] && [ "$(cat "$u")"$'\n' = "$text" ] || printf '%s' "$text" > "$u"
    objects+=("$o")
    local fresh=1
    if [ ! -e "$o" ] || [ "$u" -nt "$o" ] || [ -n "$(find "$root/Sources" -name '*.h' -newer "$o" -print -quit)" ]; then
      fresh=0
    else
      for s in "$@"; do [ "$root/Sources/$s" -nt "$o" ] && { fresh=0; break; }; done
    fi
    ((fresh)) || stale+=("$unit")
    unit=$((unit + 1))
  }
  for s in "${sources[@]}"; do
    if printf '%s\n' "${alone[@]}" | grep -qxF "Sources/$s"; then
      add_unit "$s"
      continue
    fi
    batch+=("$s")
    if ((${#batch[@]} == 8)); then add_unit "${batch[@]}"; batch=(); fi
  done
  ((${#batch[@]})) && add_unit "${batch[@]}"
  # At most one compiler per core at a time; any failed compile stops the build.
  local running=0 max n
  max=${QEL_FUZZ_JOBS:-$(nproc)}
  for n in "${stale[@]}"; do
    "$clangxx" "${flags[@]}" -c "$work/unity/unit$n.cpp" -o "$work/obj/unit$n.o" &
    running=$((running + 1))
    if ((running >= max)); then
      wait -n
      running=$((running - 1))
    fi
  done
  while ((running > 0)); do
    wait -n
    running=$((running - 1))
  done
  rm -f "$work/libqel_fuzz.a"
  ar rcs "$work/libqel_fuzz.a" "${objects[@]}"
  for target in "$root"/tests/fuzz/*Fuzz.cpp; do
    "$clangxx" "${flags[@]}" -fsanitize=fuzzer "$target" "$work/libqel_fuzz.a" -lz -lpthread "${dbus_libs[@]}" \
      -o "$work/$(basename "$target" Fuzz.cpp)"
  done
}

run() {
  local name=$1 runs=$2 work=$3
  shift 3
  probe "$work"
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
  *) build "$root/build/fuzz"; run "$1" "${2:-200000}" "$root/build/fuzz" ;;
esac
