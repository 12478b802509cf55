#!/usr/bin/env bash
# Builds the MRPK fuzz target with clang's libFuzzer and AddressSanitizer and runs it for a fixed number of
# inputs (deterministic seed), starting from a few valid streams.
# Usage: scripts/fuzz.sh [runs] [work dir]      (defaults: 200000, build/fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-200000}"
work="${2:-$root/build/fuzz}"
clangxx="${CLANGXX:-clang++}"
mkdir -p "$work/corpus"
# Exit 77 (a skipped test under ctest) when this clang cannot build libFuzzer targets at all.
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$work/probe.cpp"
if ! "$clangxx" -fsanitize=fuzzer,address "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
  echo "clang++ without libFuzzer support: fuzz run skipped"
  exit 77
fi
"$clangxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/Sources" "$root/tests/Other/fuzz/MRPKFuzz.cpp" \
  "$root/Sources/Other/CMRPKDecoder.cpp" "$root/Sources/Other/CMRPKCompressor.cpp" -o "$work/mrpk_fuzz"
# Seeds: "abc" (decode mode, raw size 3) and a short stream with one reference; one compress-mode input.
printf '\x00\x03\x00\x00\x25\x03abc\x00\x00\x00' > "$work/corpus/seed_abc"
printf '\x00\x0d\x00\x00\x25\x08ABCDEFGH\x91\x00\x00\x00\x00\x00\x00\x00' > "$work/corpus/seed_ref"
printf '\x01abcabcabcabcabcabcabcabcabcabcabcabcabcabc0123456789' > "$work/corpus/seed_text"
"$work/mrpk_fuzz" -runs="$runs" -seed=1 -max_len=4096 "$work/corpus"
