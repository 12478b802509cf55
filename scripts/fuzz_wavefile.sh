#!/usr/bin/env bash
# Builds the audio-file reader's fuzz target with clang's libFuzzer and AddressSanitizer and runs it for a
# fixed number of inputs (deterministic seed), starting from small valid WAVE, RF64, WAVE64, AIFF and
# AIFF-C files with metadata chunks.
# Usage: scripts/fuzz_wavefile.sh [runs] [work dir]      (defaults: 100000, build/fuzz-wavefile)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100000}"
work="${2:-$root/build/fuzz-wavefile}"
# The reader's closure in the framework.
source "$root/scripts/fuzz_build.sh"
qel_fuzz_build "$root" "$work" "$root/tests/Other/fuzz/WaveFileFuzz.cpp" "$work/wavefile_fuzz" \
  Platform/CUnfairLock.cpp Platform/CRealTimeThread.cpp Platform/CPlatformFatal.cpp Platform/CMonotonicClock.cpp \
  Core/CPoolAllocator.cpp Core/CString.cpp Core/CStringConvert.cpp Core/CStringSplit.cpp Core/CWildcard.cpp \
  Core/CStringArray.cpp Core/CArray.cpp Core/CByteBuffer.cpp Core/CTree.cpp Core/CNameMap.cpp \
  Core/CErrorTrace.cpp Core/CStream.cpp Core/CMemoryReader.cpp Core/CWriteSeqBuffer.cpp \
  Core/CNumberText.cpp Core/CFile.cpp Core/CSeedSource.cpp \
  Other/CMRPKDecoder.cpp Other/CMRPKCompressor.cpp Other/CCompressedDataMRPK.cpp \
  Other/CWaveFile.cpp Other/CWaveFileChunks.cpp Other/CWaveFileMeta.cpp Other/CWaveFileSamples.cpp \
  Other/CWaveFileWrite.cpp
python3 "$root/tests/Other/fuzz/wave_seeds.py" "$work/corpus"
"$work/wavefile_fuzz" -runs="$runs" -seed=1 -max_len=4096 "$work/corpus"
