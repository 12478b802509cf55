# Sourced by the fuzz scripts: builds one libFuzzer target with AddressSanitizer and UBSan from framework
# sources. Exits 77 (a skipped test under ctest) when this clang cannot build libFuzzer targets at all.
# The pool is bypassed so that AddressSanitizer sees every block; objects are kept in <work>/obj and rebuilt
# when their source or any framework header is newer.
# Usage: qel_fuzz_build <root> <work dir> <harness .cpp> <output> <source under Sources/>...
qel_fuzz_build() {
  local root=$1 work=$2 harness=$3 output=$4
  shift 4
  local clangxx="${CLANGXX:-clang++}"
  mkdir -p "$work/corpus" "$work/obj"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$work/probe.cpp"
  if ! "$clangxx" -fsanitize=fuzzer,address "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "clang++ without libFuzzer support: fuzz run skipped"
    exit 77
  fi
  local flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
               -DQEL_POOL_BYPASS=1 -I "$root/Sources")
  local objects=() s o
  for s in "$@"; do
    o="$work/obj/$(echo "$s" | tr / _).o"
    if [ ! -e "$o" ] || [ "$root/Sources/$s" -nt "$o" ] ||
       [ -n "$(find "$root/Sources" -name '*.h' -newer "$o" -print -quit)" ]; then
      "$clangxx" "${flags[@]}" -c "$root/Sources/$s" -o "$o"
    fi
    objects+=("$o")
  done
  "$clangxx" "${flags[@]}" -fsanitize=fuzzer "$harness" "${objects[@]}" -lz -lpthread -o "$output"
}
