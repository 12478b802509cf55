// The MRPK compressed block: the container of every image-set and font resource.
//
// A block is a 16-byte CCompressedDataHeaderMRPK followed by one MRPK stream (CMRPKCodec.h) of exactly
// `packedSize` bytes; empty content has no stream. The header check is the Adler-32 (start value 1) of the
// eight size bytes as stored. All numbers are little-endian.
//
// COutputStream::writeCompressedDataMRPK compresses into a scratch area of mrpkBound(n) bytes and writes the
// block; CInputStream::readCompressedDataMRPK reads one. When the source offers direct data (an embedded
// resource) the stream is decoded in place without copying; the source is first moved past the packed
// bytes, so a packed size beyond the source's end fails with the source's own error before any byte past
// its end is read. The reader trusts nothing: sizes are checked against each other and against a ceiling
// before the destination is sized, and the decoder checks every block. Both operations belong to the
// calling thread; neither keeps state.
#pragma once
#include <cstdint>

namespace qel {

struct CCompressedDataHeaderMRPK {
    uint32_t tag;         // chosen by the caller; image sets and fonts use 0
    uint32_t rawSize;     // bytes of content after decoding (read as int32)
    uint32_t packedSize;  // bytes of the stream that follows (read as int32)
    uint32_t check;       // adler32(1, the 8 bytes of rawSize and packedSize)
};
static_assert(sizeof(CCompressedDataHeaderMRPK) == 16);

// The shortest reference that COutputStream::writeCompressedDataMRPK lets its compressor use from now on,
// process-wide (mrpkCompress's minReference; 0, the format's own parse, until set). The tools that author
// the embedded image sets and fonts raise it: the module unpacks them at every load and never writes them.
void setMRPKWriterMinReference(int32_t length);
// The value those tools set: one 32-byte copy step of the decoder, since a shorter reference costs it a
// whole block for less than a step's bytes.
inline constexpr int32_t kMRPKResourceMinReference = 32;

}  // namespace qel
