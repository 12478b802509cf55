#!/usr/bin/env bash
# Builds the image-set reader's fuzz target with clang's libFuzzer and AddressSanitizer and runs it for a
# fixed number of inputs (deterministic seed), starting from a few valid payloads.
# Usage: scripts/fuzz_imageset.sh [runs] [work dir]      (defaults: 100000, build/fuzz-imageset)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100000}"
work="${2:-$root/build/fuzz-imageset}"
# The reader's closure in the framework: streams, strings, the pool, error records, containers, the MRPK
# block, layers, images and the set.
source "$root/scripts/fuzz_build.sh"
qel_fuzz_build "$root" "$work" "$root/tests/Other/fuzz/ImageSetFuzz.cpp" "$work/imageset_fuzz" \
  Platform/CUnfairLock.cpp Platform/CRealTimeThread.cpp Platform/CPlatformFatal.cpp Platform/CMonotonicClock.cpp \
  Core/CPoolAllocator.cpp Core/CString.cpp Core/CStringConvert.cpp Core/CStringSplit.cpp Core/CWildcard.cpp \
  Core/CStringArray.cpp Core/CArray.cpp Core/CByteBuffer.cpp Core/CTree.cpp Core/CNameMap.cpp \
  Core/CErrorTrace.cpp Core/CStream.cpp Core/CMemoryReader.cpp Core/CWriteSeqBuffer.cpp \
  Core/CNumberText.cpp \
  Other/CMRPKDecoder.cpp Other/CMRPKCompressor.cpp Other/CCompressedDataMRPK.cpp Other/CImageLayerData.cpp \
  Other/CImageResampler.cpp Other/CImageLayer.cpp Other/CImage.cpp Other/CImageSet.cpp Other/CDataSet.cpp \
  Other/COutputBufStream.cpp Core/CFile.cpp Core/CResourceReader.cpp
# Seeds (payload mode): an empty set; one range and one image with a 2 x 1 alpha layer; a coded layer.
printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00' > "$work/corpus/seed_empty"
printf '\x01\x01\x00\x00\x00\x01\x00\x00\x00R\x02\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x02\x00\x00\x00\x7f\x80' \
  > "$work/corpus/seed_layer"
printf '\x01\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x40\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x01\x0b\x00\x00\x00\x01\x00\x06\x00\x00\x00\x13\x01\x02\x03\x04' \
  > "$work/corpus/seed_coded"
"$work/imageset_fuzz" -runs="$runs" -seed=1 -max_len=4096 "$work/corpus"
