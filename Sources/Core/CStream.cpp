// Default operations of the stream interfaces and the serialised forms shared by every stream.
#include "Core/CStream.h"

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

// A scratch block: the 64 bytes inside the object for small counts, a pooled (or large) block otherwise.
class CScratchBlock {
public:
    explicit CScratchBlock(int32_t size)
        : bytes(size <= 64 ? inlineBytes : static_cast<uint8_t*>(poolAllocate(size_t(size)))) {}
    ~CScratchBlock() {
        if (bytes != inlineBytes) poolFree(bytes);
    }
    CScratchBlock(const CScratchBlock&) = delete;
    CScratchBlock& operator=(const CScratchBlock&) = delete;

    uint8_t* const bytes;

private:
    uint8_t inlineBytes[64];
};

// The staging block of the default text writers: full blocks go to the stream's write as they fill.
class CTextStage {
public:
    explicit CTextStage(COutputStream& target) : target(target) {}

    // Writes the staged bytes out when fewer than `room` bytes are free; null or the write's failure.
    [[nodiscard]] CErrorTrace* makeRoom(int room) {
        if (count <= int(sizeof block) - room) return nullptr;
        CErrorTrace* err = target.write(block, count);
        count = 0;
        return err;
    }
    void put(const uint8_t* bytes, int n) {
        std::memcpy(block + count, bytes, size_t(n));
        count += n;
    }
    // The last piece: nothing staged is success; otherwise the write's own result.
    [[nodiscard]] CErrorTrace* finish() { return count == 0 ? nullptr : target.write(block, count); }

private:
    COutputStream& target;
    int count = 0;
    uint8_t block[512];
};

}  // namespace

int encodeUtf8Unit(char32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        out[0] = uint8_t(0xF0 | (c >> 18));
        out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (c & 0x3F));
        return 4;
    }
    return encodeUtf8Unit(0xFFFD, out);
}

// --- CInputStream ---

const uint8_t* CInputStream::getDirectData() { return nullptr; }

CErrorTrace* CInputStream::skip(int32_t count) {
    if (count <= 0) return nullptr;
    const int32_t blockSize = count < 32768 ? count : 32768;
    CScratchBlock scratch(blockSize);
    for (int32_t left = count; left > 0;) {
        const int32_t n = left < blockSize ? left : blockSize;
        if (CErrorTrace* err = read(scratch.bytes, n)) return QEL_PASS(err);
        left -= n;
    }
    return nullptr;
}

CErrorTrace* CInputStream::read(void* data, int32_t* count) { return read(data, *count); }

CErrorTrace* CInputStream::readString(CString& out) {
    out.assign("");
    uint8_t lengthBytes[4];
    if (CErrorTrace* err = read(lengthBytes, 4)) return QEL_PASS(err);
    int32_t length;
    std::memcpy(&length, lengthBytes, 4);
    if (length <= 0) return nullptr;
    if (length > kMaxSerialisedStringBytes)
        return QEL_FAIL(CString("@qelstr_CInputStream_readString_StringDataTooLong String length %1 too long in "
                                "readString()."),
                        CString(length));
    CScratchBlock scratch(length);
    if (CErrorTrace* err = read(scratch.bytes, length)) return QEL_PASS(err);
    out.assignUtf8(reinterpret_cast<const char*>(scratch.bytes), length);
    return nullptr;
}

CErrorTrace* CInputStream::readFixedString(int32_t count, CString& out) {
    out.assign("");
    if (count <= 0) return nullptr;
    out.resize(count, false);
    // Zeroed first, so a failed read leaves no stale pool bytes in the string.
    std::memset(out.narrowText(), 0, size_t(count));
    if (CErrorTrace* err = read(out.narrowText(), count)) return QEL_PASS(err);
    out.resize(int(strnlen(out.narrowText(), size_t(count))), true);
    return nullptr;
}

CErrorTrace* CInputStream::readByteBuffer(CByteBuffer& out) {
    int32_t size;
    if (CErrorTrace* err = read(&size, 4)) return QEL_PASS(err);
    if (size < 0)
        return QEL_FAIL(CString("@qelstr_CInputStream_readByteBuffer_BadSize Invalid byte buffer size %1."),
                        CString(size));
    return readBytes(out, size);
}

int64_t CInputStream::getRemaining() {
    auto* positioned = dynamic_cast<CPosStream*>(this);
    if (positioned == nullptr) return -1;
    int64_t position = 0;
    int64_t size = 0;
    if (CErrorTrace* err = positioned->getPosition(position)) {
        freeErrorTrace(err);
        return -1;
    }
    if (CErrorTrace* err = positioned->getSize(size)) {
        freeErrorTrace(err);
        return -1;
    }
    return size >= position ? size - position : 0;
}

CErrorTrace* CInputStream::expectRemaining(int64_t bytes) {
    const int64_t left = getRemaining();
    if (left < 0 || bytes <= left) return nullptr;
    return QEL_FAIL(CString("@qelstr_CInputStream_expectRemaining_PastEnd Stored size %1 is larger than the %2 "
                            "bytes left."),
                    CString(static_cast<long long>(bytes)), CString(static_cast<long long>(left)));
}

CErrorTrace* CInputStream::readBytes(CByteBuffer& out, int32_t size) {
    out.setSize(0);
    if (size <= 0) return nullptr;
    if (CErrorTrace* err = expectRemaining(size)) return err;
    if (size <= kMaxTrustedPiece || getRemaining() >= 0) {
        out.setSize(size);
        return read(out.data(), size);
    }
    // The stream cannot say how much is left: the buffer grows only with bytes that have arrived.
    CWriteSeqBuffer pieces;
    CByteBuffer piece;
    piece.setSize(kMaxTrustedPiece);
    for (int32_t left = size; left > 0;) {
        const int32_t n = left < kMaxTrustedPiece ? left : kMaxTrustedPiece;
        if (CErrorTrace* err = read(piece.data(), n)) return err;
        pieces.put(piece.data(), n);
        left -= n;
    }
    pieces.getData(out);
    return nullptr;
}

CErrorTrace* CInputStream::skipByteBuffer() {
    int32_t size;
    if (CErrorTrace* err = read(&size, 4)) return QEL_PASS(err);
    // A negative size would move some streams backwards; it only comes from damaged data.
    if (size < 0)
        return QEL_FAIL(CString("@qelstr_CInputStream_skipByteBuffer_BadSize Invalid byte buffer size %1."),
                        CString(size));
    return skip(size);
}

// --- CPosStream ---

CErrorTrace* CPosStream::getPositionInt(int32_t& out) {
    int64_t value;
    if (CErrorTrace* err = getPosition(value)) return QEL_PASS(err);
    if (uint64_t(value) > 0x7FFFFFFFu)
        return QEL_FAIL(
            CString("@qelstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB."));
    out = int32_t(value);
    return nullptr;
}

CErrorTrace* CPosStream::getSizeInt(int32_t& out) {
    int64_t value;
    if (CErrorTrace* err = getSize(value)) return QEL_PASS(err);
    if (uint64_t(value) > 0x7FFFFFFFu)
        return QEL_FAIL(
            CString("@qelstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB."));
    out = int32_t(value);
    return nullptr;
}

// --- COutputStream ---

CErrorTrace* COutputStream::writeTextNarrow(const char* text, bool addTerminator) {
    CTextStage stage(*this);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const uint8_t c = *p;
        if (c < 0x80) {
            if (CErrorTrace* err = stage.makeRoom(1)) return QEL_PASS(err);
            stage.put(&c, 1);
        } else {
            if (CErrorTrace* err = stage.makeRoom(2)) return QEL_PASS(err);
            const uint8_t two[2] = {uint8_t(0xC0 | (c >> 6)), uint8_t(0x80 | (c & 0x3F))};
            stage.put(two, 2);
        }
    }
    if (addTerminator) {
        if (CErrorTrace* err = stage.makeRoom(1)) return QEL_PASS(err);
        const uint8_t zero = 0;
        stage.put(&zero, 1);
    }
    return stage.finish();
}

CErrorTrace* COutputStream::writeTextWide(const char32_t* text, bool addTerminator) {
    CTextStage stage(*this);
    for (const char32_t* p = text; *p != 0; ++p) {
        uint8_t bytes[4];
        const int n = encodeUtf8Unit(*p, bytes);
        if (n == 0) continue;
        if (CErrorTrace* err = stage.makeRoom(n == 1 ? 1 : 4)) return QEL_PASS(err);
        stage.put(bytes, n);
    }
    if (addTerminator) {
        if (CErrorTrace* err = stage.makeRoom(1)) return QEL_PASS(err);
        const uint8_t zero = 0;
        stage.put(&zero, 1);
    }
    return stage.finish();
}

CErrorTrace* COutputStream::writeString(const CString& text) {
    CWriteSeqBuffer encoded;
    CErrorTrace* encodeError = text.isWide ? encoded.writeTextWide(text.wideText(), false)
                                           : encoded.writeTextNarrow(text.narrowText(), false);
    if (encodeError) return QEL_PASS(encodeError);
    const uint32_t byteCount = uint32_t(encoded.getSize());
    if (CErrorTrace* err = write(&byteCount, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = encoded.writeTo(*this)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* COutputStream::writeByteBuffer(const CByteBuffer& buffer) {
    const int32_t size = buffer.size();
    if (CErrorTrace* err = write(&size, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = write(buffer.data(), size)) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
