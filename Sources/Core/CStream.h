// The byte-stream interfaces through which everything the system stores, loads or exchanges passes.
//
// CInputStream reads, COutputStream writes, CPosStream adds a position and a size. CPosStream is only ever a
// virtual base, so a class that reaches it along two paths (a file reader is a CPosInputStream and a
// CFileBase) still has one positioning part. Implementations: the memory readers (CMemoryReader.h), the
// sequential write buffer (CWriteSeqBuffer.h), the zip streams (CZipStream.h), the files (CFile.h) and the
// resource reader (CResourceReader.h).
//
// Beside the virtual operations the interfaces carry the framework's serialised forms, the same on every
// stream: numbers as their little-endian bytes at their own width; a string as a u32 byte count followed by
// that many bytes of UTF-8 (no terminator); a byte buffer as an int32 size followed by the bytes; and the
// zlib and MRPK compressed blocks (CCompressedData.h, Other/CCompressedDataMRPK.h).
//
// No operation throws: a failure is a CErrorTrace (null = success), and every operation that passes a
// callee's failure on adds its own context line. A stream belongs to one thread at a time and has no lock.
// Scratch blocks of at most 64 bytes live on the stack; larger ones come from the pool.
#pragma once
#include <cstdint>

#include "Core/CCompressedData.h"

namespace qel {

class CString;
class CByteBuffer;
struct CErrorTrace;

// Longest serialised string that readString accepts, in bytes.
inline constexpr int32_t kMaxSerialisedStringBytes = 61440;

class CInputStream {
public:
    virtual ~CInputStream() = default;

    // The bytes at the current position when the stream's data lies in memory that outlives the call and
    // may be read in place; null otherwise (the default). Does not move the position.
    virtual const uint8_t* getDirectData();
    // Moves past count bytes. Default: reads into a scratch block of at most 32768 bytes and discards; a
    // count of 0 or less does nothing.
    [[nodiscard]] virtual CErrorTrace* skip(int32_t count);
    // Exact form: reads exactly count bytes or fails.
    [[nodiscard]] virtual CErrorTrace* read(void* data, int32_t count) = 0;
    // Counted form: reads at most *count bytes and sets *count to the number read. Default: the exact form
    // with the full count (so it delivers all of it or fails).
    [[nodiscard]] virtual CErrorTrace* read(void* data, int32_t* count);
    // Bytes between the position and the end, or -1 when the stream cannot tell. Default: size minus
    // position for streams that have both, -1 for the others (zip streams).
    virtual int64_t getRemaining();

    // Sizes read from stored data are never believed before the bytes are there. expectRemaining refuses
    // `bytes` when the stream knows that fewer are left ("Stored size %1 is larger than the %2 bytes
    // left."); a stream that cannot tell accepts any amount. Readers call it before allocating for a size.
    [[nodiscard]] CErrorTrace* expectRemaining(int64_t bytes);
    // Exactly `size` bytes into out (old contents dropped), allocating no more than the data really holds:
    // after expectRemaining, a stream that cannot tell what is left is read in pieces of at most
    // kMaxTrustedPiece bytes. A negative size reads nothing.
    [[nodiscard]] CErrorTrace* readBytes(CByteBuffer& out, int32_t size);
    static constexpr int32_t kMaxTrustedPiece = 1 << 20;

    // A serialised string; the string is empty after any failure. Lengths of 0 or less give an empty
    // string; lengths above kMaxSerialisedStringBytes fail. Text whose code points are all below 256 stays
    // narrow, anything else becomes wide.
    [[nodiscard]] CErrorTrace* readString(CString& out);
    // count raw bytes as 8-bit characters, cut at the first zero byte.
    [[nodiscard]] CErrorTrace* readFixedString(int32_t count, CString& out);
    // A serialised byte buffer into out (old contents dropped) with readBytes. A negative size is refused.
    [[nodiscard]] CErrorTrace* readByteBuffer(CByteBuffer& out);
    // Passes over a serialised byte buffer (its size, then skip). A negative size is refused.
    [[nodiscard]] CErrorTrace* skipByteBuffer();
    // A zlib compressed block whose tag must equal expectedTag (CCompressedData.h) and whose content is at
    // most maxSize bytes (what the caller's kind of record can hold; never above kMaxCompressedDataSize).
    [[nodiscard]] CErrorTrace* readCompressedData(CByteBuffer& out, uint32_t expectedTag,
                                                  uint32_t maxSize = kMaxCompressedDataSize);
    // An MRPK compressed block whose tag must equal expectedTag (Other/CCompressedDataMRPK.h; the
    // definition lives in qel_other).
    [[nodiscard]] CErrorTrace* readCompressedDataMRPK(CByteBuffer& out, uint32_t expectedTag);
};

class CPosStream {
public:
    virtual ~CPosStream() = default;

    [[nodiscard]] virtual CErrorTrace* getPosition(int64_t& position) = 0;
    [[nodiscard]] virtual CErrorTrace* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorTrace* getSize(int64_t& size) = 0;

    // getPosition or getSize for callers that work in int32: a value from 0 to 2^31 - 1 is stored, anything
    // else fails with the 2 GB message and leaves the out value unchanged.
    [[nodiscard]] CErrorTrace* getPositionInt(int32_t& position);
    [[nodiscard]] CErrorTrace* getSizeInt(int32_t& size);
};

class CPosInputStream : public CInputStream, public virtual CPosStream {};

class COutputStream {
public:
    virtual ~COutputStream() = default;

    // Writes exactly count bytes or fails.
    [[nodiscard]] virtual CErrorTrace* write(const void* data, int32_t count) = 0;
    // Zero-ended 8-bit text (code points 0 to 255) as UTF-8, optionally followed by one zero byte. Default:
    // staged through a 512-byte block on the stack and handed to write in pieces.
    [[nodiscard]] virtual CErrorTrace* writeTextNarrow(const char* text, bool addTerminator);
    // Zero-ended 32-bit text as UTF-8; surrogates and units above U+10FFFF are written as U+FFFD.
    [[nodiscard]] virtual CErrorTrace* writeTextWide(const char32_t* text, bool addTerminator);

    // Serialised string: u32 byte count, then the UTF-8 bytes (up to the string's first zero character).
    [[nodiscard]] CErrorTrace* writeString(const CString& text);
    // Serialised byte buffer: int32 size, then the bytes.
    [[nodiscard]] CErrorTrace* writeByteBuffer(const CByteBuffer& buffer);
    // A zlib compressed block with the given tag (CCompressedData.h).
    [[nodiscard]] CErrorTrace* writeCompressedData(const CByteBuffer& content, uint32_t tag);
    // An MRPK compressed block with the given tag (Other/CCompressedDataMRPK.h; defined in qel_other).
    [[nodiscard]] CErrorTrace* writeCompressedDataMRPK(const CByteBuffer& content, uint32_t tag);
};

class CPosOutputStream : public COutputStream, public virtual CPosStream {};

// UTF-8 of one code point of a wide text into out (room for 4 bytes); returns the byte count. A surrogate or
// a unit above U+10FFFF, which UTF-8 cannot hold, is written as U+FFFD (as the decoders read such
// sequences, see CUtf8.h). Shared by every text writer.
int encodeUtf8Unit(char32_t unit, uint8_t* out);

}  // namespace qel
