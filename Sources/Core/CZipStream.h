// Zip streams: stream adapters that put zlib between a caller and another stream.
//
// CInputZipStream decompresses a zlib stream (RFC 1950: two-byte header, deflate data, Adler-32 trailer; raw
// deflate and gzip are refused) read from an inner CInputStream; COutputZipStream compresses what is written
// to it (deflate, 15 window bits with the zlib wrapper, memory level 8, default strategy, the level given to
// open) and writes the compressed bytes to an inner COutputStream. Both keep zlib's record in the shared
// virtual base CZipStream, whose hooks take zlib's working memory from the pooled allocator.
//
// Use: construct (usually on the stack), open on the inner stream, read or write, close, destroy. The inner
// stream belongs to the caller and must stay alive until close. The input side reads ahead in 32768-byte
// refills, so after it the inner stream's position lies somewhere past the compressed data: a compressed
// stream is always the last thing read from its inner stream. The output side hands the inner stream full
// 32768-byte buffers as they fill and the rest at close. The destructor closes; a failure there is logged.
//
// One thread uses a zip stream at a time. Costs: a 32 KB buffer (allocated once) plus zlib's state (about
// 7 KB for inflate, about 256 KB for deflate), all pooled large blocks.
#pragma once
#include <cstdint>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CQelMemAllocator.h"
#include "Core/CStream.h"

namespace qel {

class CZipStream : public CQelMemAllocator {
public:
    static constexpr int32_t kBufferSize = 32768;

    CZipStream();
    ~CZipStream() override = default;
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

    // zlib's allocation hooks: items * size bytes from the pool (null when the product overflows), and the
    // release of such a block (null is ignored).
    static voidpf zlibAlloc(voidpf opaque, uInt items, uInt size);
    static void zlibFree(voidpf opaque, voidpf block);

protected:
    void setAllocationHooks();

    z_stream stream;
    // Whether zlib has been initialised on stream and not yet ended: open can fail before or inside the
    // initialiser, and close must then not end a stream that never started.
    bool isZlibRunning = false;
};

class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    CInputZipStream();
    ~CInputZipStream() override;

    // Closes a previous stream, reads the first refill from inner and starts the decompressor.
    [[nodiscard]] CErrorTrace* open(CInputStream& inner);
    using CInputStream::read;
    // Exactly count decompressed bytes, or a failure (also when the compressed stream ends first).
    [[nodiscard]] CErrorTrace* read(void* data, int32_t count) override;
    // Succeeds when the compressed stream ends exactly at the current output position and its check value
    // is correct; fails when it would produce more bytes, ends early or is damaged.
    [[nodiscard]] CErrorTrace* expectEnd();
    // Detaches the inner stream and ends the decompressor.
    [[nodiscard]] CErrorTrace* close();

private:
    [[nodiscard]] CErrorTrace* refill();

    CByteBuffer buffer;
    CInputStream* inner = nullptr;
};

class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    COutputZipStream();
    ~COutputZipStream() override;

    // Finishes a previous stream into its old inner stream, then starts a compressed stream at level (zlib's
    // scale, -1 for its default).
    [[nodiscard]] CErrorTrace* open(COutputStream& inner, int level);
    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override;
    // Finishes the compressed stream, writes what is left to the inner stream and ends the compressor
    // (zlib's memory is released even when finishing fails). The stream is closed in every case.
    [[nodiscard]] CErrorTrace* close();

private:
    CByteBuffer buffer;
    COutputStream* inner = nullptr;
};

}  // namespace qel
