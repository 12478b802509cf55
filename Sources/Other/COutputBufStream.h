// COutputBufStream: an output stream that collects small writes in a 32768-byte buffer and hands them to a
// target stream in large pieces (saving data sets to files, text writers). A write larger than what fits
// after the waiting bytes goes straight to the target instead of being copied in pieces; text is encoded
// as UTF-8 directly into the buffer.
//
// open attaches the target (refused while bytes are waiting, so a stream is flushed before it moves to
// another target); flush hands the waiting bytes over; the destructor flushes and logs a failure. The
// stream never flushes or closes its target, which must outlive the last flush. Bytes of a failed
// hand-over are dropped. One thread uses a stream at a time; the buffer is allocated once, by the first
// open.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CStream.h"

namespace qel {

class COutputBufStream : public COutputStream {
public:
    static constexpr int32_t kBufferSize = 32768;

    COutputBufStream() = default;
    ~COutputBufStream() override;
    COutputBufStream(const COutputBufStream&) = delete;
    COutputBufStream& operator=(const COutputBufStream&) = delete;

    [[nodiscard]] CErrorTrace* open(COutputStream* newTarget);
    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override;
    [[nodiscard]] CErrorTrace* writeTextNarrow(const char* text, bool addTerminator) override;
    [[nodiscard]] CErrorTrace* writeTextWide(const char32_t* text, bool addTerminator) override;
    [[nodiscard]] CErrorTrace* flush();

    int32_t getUsed() const { return used; }

private:
    // Hands the first count buffer bytes to the target.
    [[nodiscard]] CErrorTrace* handOver(int32_t count);

    COutputStream* target = nullptr;
    CByteBuffer buffer;
    int32_t used = 0;
};

}  // namespace qel
