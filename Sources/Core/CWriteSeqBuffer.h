// CWriteSeqBuffer: the growable output stream in which records and messages are built before they leave
// for their destination (a byte buffer, another stream, or a caller's memory).
//
// The content is a list of chunks that only grows at its end, so data once written never moves and a write
// costs one copy. The first 1024 bytes live inside the object (no allocation for short records); then five
// chunks of 2048 bytes are opened, then chunks of 32768; a single write larger than the next chunk gets a
// chunk of exactly its remaining length. Text writes encode UTF-8 straight into the chunks and may close a
// chunk a few bytes short; every reader of the content skips such free tails.
//
// Writing never fails (every write returns null). One thread uses a buffer at a time; it has no lock.
// Objects that are allocated come from the pool.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CQelMemAllocator.h"
#include "Core/CStream.h"

namespace qel {

class CWriteSeqBuffer : public CQelMemAllocator, public COutputStream {
public:
    static constexpr int32_t kFirstChunkSize = 1024;
    static constexpr int32_t kSmallChunkSize = 2048;
    static constexpr int32_t kLargeChunkSize = 32768;
    // Chunks 1 to 5 are small; from the sixth chunk on they are large.
    static constexpr int32_t kSmallChunkLimit = 6;

    CWriteSeqBuffer();
    ~CWriteSeqBuffer() override;
    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;

    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override;
    // write for builders that have no failure path of their own: the same copy, nothing to check.
    void put(const void* data, int32_t count);
    [[nodiscard]] CErrorTrace* writeTextNarrow(const char* text, bool addTerminator) override;
    [[nodiscard]] CErrorTrace* writeTextWide(const char32_t* text, bool addTerminator) override;

    // Total bytes written.
    int32_t getSize() const;
    // Moves the whole content into out (its old storage is released) and empties this buffer.
    void getData(CByteBuffer& out);
    // Writes every chunk's bytes, in order, with target.write (the last chunk even when it holds nothing);
    // the first failure stops and is returned. The buffer is unchanged.
    [[nodiscard]] CErrorTrace* writeTo(COutputStream& target) const;
    // Copies the content to dest, which has room for getSize bytes; the buffer is unchanged.
    void copyTo(void* dest) const;
    // Releases every chunk after the first and returns to the empty state; the table keeps its capacity.
    void clear();
    // Diagnostic: writes the content to the process's standard output.
    void writeToStdout() const;

    // Number of chunks (at least 1) and the size of the current one; for tests and diagnostics.
    int32_t getChunkCount() const { return chunkCount; }
    int32_t getCurrentChunkSize() const { return chunkSize; }

private:
    struct CChunk {
        uint8_t* data;
        int32_t used;  // valid for every chunk but the last
    };

    // Closes the current chunk with its used bytes and opens one of max(growth-rule size, minSize) bytes.
    void openChunk(int32_t minSize);
    void releaseChunks();
    int32_t usedOf(int32_t index) const;

    int32_t chunkSize = kFirstChunkSize;
    int32_t remaining = kFirstChunkSize;
    uint8_t* cursor;
    CArray16<CChunk> chunks;
    int32_t chunkCount = 0;
    uint8_t firstChunk[kFirstChunkSize];
};

}  // namespace qel
