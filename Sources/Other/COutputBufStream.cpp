// The buffered output stream.
#include "Other/COutputBufStream.h"

#include <cstring>

#include "Core/CErrorTrace.h"

namespace qel {

COutputBufStream::~COutputBufStream() {
    if (CErrorTrace* err = flush()) {
        logErrorTrace(err);
        freeErrorTrace(err);
    }
}

CErrorTrace* COutputBufStream::open(COutputStream* newTarget) {
    if (used > 0)
        return QEL_FAIL(CString("@qelstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not "
                                "flushed."));
    target = newTarget;
    if (buffer.size() < kBufferSize) buffer.setSize(kBufferSize);  // nothing is waiting, nothing to keep
    return nullptr;
}

CErrorTrace* COutputBufStream::handOver(int32_t count) {
    if (target == nullptr)
        return QEL_FAIL(CString("@qelstr_COutputBufStream_write_NotOpen The buffered stream has no target."));
    if (CErrorTrace* err = target->write(buffer.data(), count)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* COutputBufStream::write(const void* data, int32_t count) {
    if (count <= 0) return nullptr;
    const auto* source = static_cast<const uint8_t*>(data);
    const int32_t capacity = buffer.size();
    const int32_t free = capacity - used;
    if (count <= free) {
        std::memcpy(buffer.data() + used, source, size_t(count));
        used += count;
        return nullptr;
    }
    if (free > 0) std::memcpy(buffer.data() + used, source, size_t(free));
    used = 0;
    if (capacity > 0)
        if (CErrorTrace* err = handOver(capacity)) return QEL_PASS(err);
    const int32_t rest = count - free;
    if (rest < capacity) {
        std::memcpy(buffer.data(), source + free, size_t(rest));
        used = rest;
        return nullptr;
    }
    if (target == nullptr)
        return QEL_FAIL(CString("@qelstr_COutputBufStream_write_NotOpen The buffered stream has no target."));
    if (CErrorTrace* err = target->write(source + free, rest)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* COutputBufStream::flush() {
    if (used <= 0) return nullptr;
    const int32_t n = used;
    used = 0;
    if (CErrorTrace* err = handOver(n)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* COutputBufStream::writeTextNarrow(const char* text, bool addTerminator) {
    if (buffer.size() < 2) return COutputStream::writeTextNarrow(text, addTerminator);
    int32_t filled = used;
    uint8_t* out = buffer.data();
    const int32_t capacity = buffer.size();
    for (const auto* p = reinterpret_cast<const uint8_t*>(text);; ++p) {
        if (capacity - filled < 2) {
            used = 0;
            const int32_t n = filled;
            filled = 0;
            if (CErrorTrace* err = handOver(n)) return QEL_PASS(err);
        }
        const uint8_t c = *p;
        if (c == 0) {
            if (addTerminator) out[filled++] = 0;
            break;
        }
        if (c < 0x80) {
            out[filled++] = c;
        } else {
            out[filled++] = uint8_t(0xC0 | (c >> 6));
            out[filled++] = uint8_t(0x80 | (c & 0x3F));
        }
    }
    used = filled;
    return nullptr;
}

CErrorTrace* COutputBufStream::writeTextWide(const char32_t* text, bool addTerminator) {
    if (buffer.size() < 4) return COutputStream::writeTextWide(text, addTerminator);
    int32_t filled = used;
    uint8_t* out = buffer.data();
    const int32_t capacity = buffer.size();
    for (const char32_t* p = text;; ++p) {
        if (capacity - filled < 4) {
            used = 0;
            const int32_t n = filled;
            filled = 0;
            if (CErrorTrace* err = handOver(n)) return QEL_PASS(err);
        }
        if (*p == 0) {
            if (addTerminator) out[filled++] = 0;
            break;
        }
        filled += encodeUtf8Unit(*p, out + filled);
    }
    used = filled;
    return nullptr;
}

}  // namespace qel
