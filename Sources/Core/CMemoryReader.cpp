/*
 * Bounds-checked reading over a byte block the caller owns. Each exact read or skip first tests
 * the request with fits. If it does not fit, it returns an end-of-block error and leaves the
 * position alone; otherwise it moves the position. The partial read never fails and shrinks the
 * count instead. read, skip and setPosition share the position, which all of them keep between 0
 * and size. getDirectData of the static form exposes the block at that position.
 */
#include "Core/CMemoryReader.h"

#include <cstring>

#include "Core/CErrorTrace.h"

namespace qel {

namespace {

// Starts a new error trace from none, with the caller's line and with position, count and size as
// the message's %1, %2 and %3.
[[nodiscard]] CErrorTrace* endOfBlock(int32_t line, const char* message, int32_t position, int32_t count, int32_t size) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString, CString(message),
                           CString(position), CString(count), CString(size));
}

// Copies count bytes; the sizes of single fields (the most frequent reads, one per field of a stored record)
// as fixed-size moves rather than a library call.
inline void copyBytes(void* out, const uint8_t* from, int32_t count) {
    // For example, a 4-byte field takes the constant-size case and not the generic copy.
    switch (count) {
        case 1: std::memcpy(out, from, 1); break;
        case 2: std::memcpy(out, from, 2); break;
        case 4: std::memcpy(out, from, 4); break;
        case 8: std::memcpy(out, from, 8); break;
        default: std::memcpy(out, from, size_t(count)); break;
    }
}

// Whether count bytes starting at position lie inside a block of size bytes (count may be negative).
bool fits(int32_t position, int32_t count, int32_t size) {
    // The sum is taken in 64 bits so it cannot wrap. Position 2147483000 plus count 1000 stays
    // large and fails the test instead of turning negative and passing.
    return count >= 0 && int64_t(position) + int64_t(count) <= int64_t(size);
}

}  // namespace

CMemoryReader::CMemoryReader(const void* data, int32_t size)
    : data(static_cast<const uint8_t*>(data)), size(size > 0 ? size : 0) {}

CErrorTrace* CMemoryReader::read(void* out, int32_t count) {
    if (!fits(position, count, size))
        return endOfBlock(__LINE__,
                          "@qelstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos "
                          "%1, count %2, size %3).",
                          position, count, size);
    // The position moves first, so nothing needs to be kept across the copy.
    const int32_t at = position;
    position = at + count;
    if (count > 0) copyBytes(out, data + at, count);
    return nullptr;
}

CErrorTrace* CMemoryReader::read(void* out, int32_t* count) {
    // Size 10, position 8, *count 5: the request does not fit, so n becomes 2. Two bytes are
    // copied, the position reaches 10 and *count is 2.
    int32_t n = *count;
    if (n < 0) n = 0;
    if (!fits(position, n, size)) n = size - position;
    if (n > 0) std::memcpy(out, data + position, size_t(n));
    position += n;
    *count = n;
    return nullptr;
}

CErrorTrace* CMemoryReader::skip(int32_t count) {
    if (!fits(position, count, size))
        return endOfBlock(__LINE__,
                          "@qelstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping "
                          "(pos %1, count %2, size %3).",
                          position, count, size);
    position += count;
    return nullptr;
}

CErrorTrace* CMemoryReader::getPosition(int64_t& out) {
    out = position;
    return nullptr;
}

CErrorTrace* CMemoryReader::setPosition(int64_t newPosition) {
    // Size itself is allowed: it is the end position, where reads return 0 bytes.
    if (newPosition < 0 || newPosition > size)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CMemoryReader_setPosition_seek Positioning beyond memory "
                                       "resource end (newpos %1, size %2)."),
                               CString(static_cast<long long>(newPosition)), CString(size));
    // The narrowing cannot lose bits, because the value was just checked to lie within 0 to the
    // int32 size.
    position = int32_t(newPosition);
    return nullptr;
}

CErrorTrace* CMemoryReader::getSize(int64_t& out) {
    out = size;
    return nullptr;
}

const uint8_t* CMemoryReaderStatic::getDirectData() {
    // At position == size, null is returned rather than a pointer one past the block.
    return position < size ? data + position : nullptr;
}

}  // namespace qel
