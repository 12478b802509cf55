// The zlib compressed block: the container of every compressed record (preset and bank files, the factory
// bank, the plug-in state chunk, application-data items and their embedded defaults).
//
// A block is a 12-byte CCompressedDataHeader followed by one zlib stream (RFC 1950). The header names the
// content with a four-character tag, gives the uncompressed size and protects that size with the Adler-32 of
// its four bytes; the content itself is protected by the zlib stream's own check value. All numbers are
// little-endian. COutputStream::writeCompressedData writes a block (zlib level 5, so its streams begin with
// 78 5E) and CInputStream::readCompressedData reads one written by any zlib settings.
//
// The reader reads ahead (CZipStream.h), so a block is always the last thing read from its stream. It trusts
// nothing in the block: a size above kMaxCompressedDataSize is refused before anything is allocated, and the
// zlib stream must produce exactly the stated size and end with a correct check value.
#pragma once
#include <cstdint>

namespace qel {

struct CCompressedDataHeader {
    uint32_t tag;    // four ASCII characters, first character in the lowest byte
    uint32_t size;   // bytes of uncompressed content
    uint32_t check;  // adler32(1, the four bytes of size)
};
static_assert(sizeof(CCompressedDataHeader) == 12);

// The tag of four characters as the little-endian u32 that the header stores ("aprs" -> 0x73727061).
constexpr uint32_t makeDataTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// zlib level of every block this system writes.
inline constexpr int kCompressedDataLevel = 5;
// Largest content size a reader accepts (256 MB, far above any record of the system); readers of a known
// kind of record pass a smaller bound.
inline constexpr uint32_t kMaxCompressedDataSize = 0x10000000u;

}  // namespace qel
