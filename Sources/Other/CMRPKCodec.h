// The MRPK codec: a byte-oriented LZ format built for fast decoding of image sets and fonts.
//
// A stream starts with one byte: the format (1 or 2) in its high four bits and the minimum reference length
// in its low four bits. Blocks follow, each starting with a header byte B: bits 4-5 are the block type t
// (0 literal run, 1-3 reference with t offset bytes), bits 0-3 a length code, bits 6-7 two offset bits that
// the block lends to the next reference. A three-byte offset field uses 21 bits; its top three bits carry
// the low bits of the next reference's offset. mrpkCompress writes format 2 with minimum length 5 (streams
// begin with 0x25); both decoders read untrusted bytes and never read or write outside the areas given.
//
// Everything here is plain functions over caller-owned memory with no framework dependency, so the fuzz
// target and the format checker can build this file on its own. Thread-safe: no shared state. Costs:
// compression is one hash probe of seven entries per input position with a table of at most 8 MB taken
// from the system heap for the call; decoding is one copy per block, in 16- or 32-byte steps away from the
// ends.
#pragma once
#include <cstdint>

namespace qel {

// Decoder results other than success (which returns the raw size).
enum EMRPKResult : int32_t {
    kMRPKBadArguments = -1,   // negative sizes, missing destination, packed bytes for empty content...
    kMRPKTruncated = -2,      // stream shorter than its format allows, or a block running past its end
    kMRPKOutputOverrun = -3,  // a block would write beyond the raw size (the output is filled up to it)
    kMRPKBadReference = -4,   // an offset before the output's start, or a copy longer than its offset
    kMRPKSizeMismatch = -5,   // the stream ended with another decoded size than the raw size
    kMRPKBadFormat = -6,      // a format number other than 1 and 2
};

// Format-2 stream header byte written by the compressor: format 2, minimum reference length 5.
inline constexpr uint8_t kMRPKStreamHeader = 0x25;
// Longest reference the compressor emits.
inline constexpr int32_t kMRPKMaxMatch = 529;

// Size of an output area that any compressed stream of n input bytes fits in (16 for n <= 0).
int64_t mrpkBound(int64_t n);

// Compresses n bytes into out, which has room for mrpkBound(n) bytes; returns the packed length (0 for
// n <= 0), or -1 when the hash table could not be allocated (nothing usable was written).
// minReference: references shorter than this are not used, and their bytes travel in literal blocks.
// Every block costs the decoder about as much as copying a few hundred bytes, so content that is unpacked
// far more often than it is written is worth a longer stream with fewer blocks; up to 5 (the default)
// the stream is the format's own parse.
int32_t mrpkCompress(const uint8_t* in, int32_t n, uint8_t* out, int32_t minReference = 0);

// The two stream decoders: decode packedSize bytes at src into exactly rawSize bytes at dst. Return rawSize
// or one of the negative results above. The caller has checked the arguments (see mrpkDecode).
int32_t mrpkDecodeFormat1(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize);
int32_t mrpkDecodeFormat2(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize);
// The format-2 decoder as it runs on processors without AVX (16-byte copy steps; mrpkDecodeFormat2 takes
// 32-byte steps where it can). Same results on every stream; tests and the fuzz target hold them to it.
int32_t mrpkDecodeFormat2Narrow(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize);

// Checks the arguments, then dispatches on the stream's format. Packed size 0 with raw size 0 is empty
// content (result 0).
int32_t mrpkDecode(const uint8_t* src, int32_t packedSize, uint8_t* dst, int32_t rawSize);

// The largest raw size that packedSize bytes of any valid stream can decode to (every minimum length up
// to 15 counted); readers refuse larger claims before allocating.
int64_t mrpkMaxRawSize(int64_t packedSize);

}  // namespace qel
