#include "Core/CWriteSeqBuffer.h"

#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"

namespace qel {

CWriteSeqBuffer::CWriteSeqBuffer() : cursor(firstChunk) {
    chunks.add(chunkCount, CChunk{firstChunk, 0});
}

CWriteSeqBuffer::~CWriteSeqBuffer() { releaseChunks(); }

void CWriteSeqBuffer::releaseChunks() {
    for (int32_t i = 1; i < chunkCount; ++i) poolFree(chunks[i].data);
    chunkCount = 1;
    chunks[0].used = 0;
    chunkSize = kFirstChunkSize;
    remaining = kFirstChunkSize;
    cursor = firstChunk;
}

void CWriteSeqBuffer::openChunk(int32_t minSize) {
    chunks[chunkCount - 1].used = chunkSize - remaining;
    const int32_t growth = chunkCount < kSmallChunkLimit ? kSmallChunkSize : kLargeChunkSize;
    const int32_t size = minSize > growth ? minSize : growth;
    uint8_t* block = static_cast<uint8_t*>(poolAllocate(size_t(size)));
    chunks.add(chunkCount, CChunk{block, 0});
    chunkSize = size;
    remaining = size;
    cursor = block;
}

int32_t CWriteSeqBuffer::usedOf(int32_t index) const {
    return index == chunkCount - 1 ? chunkSize - remaining : chunks[index].used;
}

CErrorTrace* CWriteSeqBuffer::write(const void* data, int32_t count) {
    put(data, count);
    return nullptr;
}

void CWriteSeqBuffer::put(const void* data, int32_t count) {
    if (count <= 0) return;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    if (remaining < count) {
        std::memcpy(cursor, source, size_t(remaining));
        source += remaining;
        count -= remaining;
        remaining = 0;
        openChunk(count);
    }
    std::memcpy(cursor, source, size_t(count));
    cursor += count;
    remaining -= count;
}

CErrorTrace* CWriteSeqBuffer::writeTextNarrow(const char* text, bool addTerminator) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p) {
        if (remaining < 2) openChunk(0);
        const uint8_t c = *p;
        if (c == 0) break;
        if (c < 0x80) {
            *cursor++ = c;
            remaining -= 1;
        } else {
            *cursor++ = uint8_t(0xC0 | (c >> 6));
            *cursor++ = uint8_t(0x80 | (c & 0x3F));
            remaining -= 2;
        }
    }
    if (addTerminator) {
        *cursor++ = 0;
        remaining -= 1;
    }
    return nullptr;
}

CErrorTrace* CWriteSeqBuffer::writeTextWide(const char32_t* text, bool addTerminator) {
    for (const char32_t* p = text;; ++p) {
        if (remaining < 4) openChunk(0);
        if (*p == 0) break;
        const int n = encodeUtf8Unit(*p, cursor);
        cursor += n;
        remaining -= n;
    }
    if (addTerminator) {
        *cursor++ = 0;
        remaining -= 1;
    }
    return nullptr;
}

int32_t CWriteSeqBuffer::getSize() const {
    int32_t total = 0;
    for (int32_t i = 0; i < chunkCount; ++i) total += usedOf(i);
    return total;
}

void CWriteSeqBuffer::getData(CByteBuffer& out) {
    const int32_t total = getSize();
    out.setSize(total);
    uint8_t* dest = out.data();
    for (int32_t i = 0; i < chunkCount; ++i) {
        const int32_t n = usedOf(i);
        if (n > 0) std::memcpy(dest, chunks[i].data, size_t(n));
        dest += n;
    }
    releaseChunks();
}

CErrorTrace* CWriteSeqBuffer::writeTo(COutputStream& target) const {
    for (int32_t i = 0; i < chunkCount; ++i) {
        if (CErrorTrace* err = target.write(chunks[i].data, usedOf(i)))
            return passErrorContext(err, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    return nullptr;
}

void CWriteSeqBuffer::copyTo(void* dest) const {
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < chunkCount; ++i) {
        const int32_t n = usedOf(i);
        if (n > 0) std::memcpy(out, chunks[i].data, size_t(n));
        out += n;
    }
}

void CWriteSeqBuffer::clear() { releaseChunks(); }

void CWriteSeqBuffer::writeToStdout() const {
    for (int32_t i = 0; i < chunkCount; ++i) std::fwrite(chunks[i].data, 1, size_t(usedOf(i)), stdout);
    std::fflush(stdout);
}

}  // namespace qel
