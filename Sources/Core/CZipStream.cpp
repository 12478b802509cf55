#include "Core/CZipStream.h"

#include <cstring>

#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"

namespace qel {

namespace {

// zlib's own text for the last failure, or empty.
CString zlibMessage(const z_stream& stream) { return CString(stream.msg != nullptr ? stream.msg : ""); }

void logAndDrop(CErrorTrace* err) {
    if (err != nullptr) {
        logErrorTrace(err);
        freeErrorTrace(err);
    }
}

}  // namespace

// --- CZipStream ---

CZipStream::CZipStream() { std::memset(&stream, 0, sizeof stream); }

voidpf CZipStream::zlibAlloc(voidpf, uInt items, uInt size) {
    const uint64_t bytes = uint64_t(items) * uint64_t(size);
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return Z_NULL;
    return poolAllocate(size_t(bytes));
}

void CZipStream::zlibFree(voidpf, voidpf block) {
    if (block != Z_NULL) poolFree(block);
}

void CZipStream::setAllocationHooks() {
    stream.zalloc = &CZipStream::zlibAlloc;
    stream.zfree = &CZipStream::zlibFree;
    stream.opaque = Z_NULL;
}

// --- CInputZipStream ---

CInputZipStream::CInputZipStream() { buffer.setSize(kBufferSize); }

CInputZipStream::~CInputZipStream() { logAndDrop(close()); }

CErrorTrace* CInputZipStream::refill() {
    int32_t count = kBufferSize;
    if (CErrorTrace* err = inner->read(buffer.data(), &count)) return QEL_PASS(err);
    stream.next_in = buffer.data();
    stream.avail_in = uInt(count > 0 ? count : 0);
    return nullptr;
}

CErrorTrace* CInputZipStream::open(CInputStream& innerStream) {
    if (CErrorTrace* err = close()) return QEL_PASS(err);
    inner = &innerStream;
    setAllocationHooks();
    stream.next_in = Z_NULL;
    stream.avail_in = 0;
    if (CErrorTrace* err = refill()) return QEL_PASS(err);
    const int result = inflateInit(&stream);
    if (result != Z_OK)
        return QEL_FAIL(CString("@qelstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2)."),
                        CString(result), zlibMessage(stream));
    isZlibRunning = true;
    return nullptr;
}

CErrorTrace* CInputZipStream::read(void* data, int32_t count) {
    if (inner == nullptr)
        return QEL_FAIL(CString("@qelstr_CInputZipStream_read_NoStream Input stream not specified."));
    if (count <= 0) return nullptr;
    stream.next_out = static_cast<Bytef*>(data);
    stream.avail_out = uInt(count);
    for (;;) {
        if (stream.avail_out == 0) return nullptr;
        if (stream.avail_in == 0) {
            if (CErrorTrace* err = refill()) return QEL_PASS(err);
            if (stream.avail_in == 0)
                return QEL_FAIL(CString("@qelstr_CInputZipStream_read_EOF Premature end of file."));
        }
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            // The compressed stream is complete: no further call can produce the missing bytes.
            if (stream.avail_out != 0)
                return QEL_FAIL(CString("@qelstr_CInputZipStream_read_EOF Premature end of file."));
        } else if (result != Z_OK) {
            return QEL_FAIL(CString("@qelstr_CInputZipStream_read_inflate zlib inflate error %1 (%2)."),
                            CString(result), zlibMessage(stream));
        }
    }
}

CErrorTrace* CInputZipStream::expectEnd() {
    if (inner == nullptr)
        return QEL_FAIL(CString("@qelstr_CInputZipStream_read_NoStream Input stream not specified."));
    uint8_t extra;
    for (;;) {
        stream.next_out = &extra;
        stream.avail_out = 1;
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (stream.avail_out == 0)
            return QEL_FAIL(CString("@qelstr_CInputZipStream_expectEnd_TooLong Compressed data continues beyond "
                                    "the expected size."));
        if (result == Z_STREAM_END) return nullptr;
        const bool stalled = result == Z_BUF_ERROR && stream.avail_in != 0;
        if ((result != Z_OK && result != Z_BUF_ERROR) || stalled)
            return QEL_FAIL(CString("@qelstr_CInputZipStream_read_inflate zlib inflate error %1 (%2)."),
                            CString(result), zlibMessage(stream));
        if (stream.avail_in == 0) {
            if (CErrorTrace* err = refill()) return QEL_PASS(err);
            if (stream.avail_in == 0)
                return QEL_FAIL(CString("@qelstr_CInputZipStream_read_EOF Premature end of file."));
        }
    }
}

CErrorTrace* CInputZipStream::close() {
    if (inner == nullptr) return nullptr;
    inner = nullptr;
    if (!isZlibRunning) return nullptr;
    isZlibRunning = false;
    const int result = inflateEnd(&stream);
    if (result != Z_OK)
        return QEL_FAIL(CString("@qelstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2)."),
                        CString(result), zlibMessage(stream));
    return nullptr;
}

// --- COutputZipStream ---

COutputZipStream::COutputZipStream() { buffer.setSize(kBufferSize); }

COutputZipStream::~COutputZipStream() { logAndDrop(close()); }

CErrorTrace* COutputZipStream::open(COutputStream& innerStream, int level) {
    if (CErrorTrace* err = close()) return QEL_PASS(err);
    inner = &innerStream;
    setAllocationHooks();
    stream.next_in = Z_NULL;
    stream.avail_in = 0;
    const int result = deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
        return QEL_FAIL(CString("@qelstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2)."),
                        CString(result), zlibMessage(stream));
    isZlibRunning = true;
    stream.next_out = buffer.data();
    stream.avail_out = kBufferSize;
    return nullptr;
}

CErrorTrace* COutputZipStream::write(const void* data, int32_t count) {
    if (inner == nullptr)
        return QEL_FAIL(CString("@qelstr_COutputZipStream_write_NoStream Output stream not specified."));
    if (count <= 0) return nullptr;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = uInt(count);
    while (stream.avail_in != 0) {
        const int result = deflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK)
            return QEL_FAIL(CString("@qelstr_COutputZipStream_write_deflate zlib deflate error %1 (%2)."),
                            CString(result), zlibMessage(stream));
        if (stream.avail_out == 0) {
            if (CErrorTrace* err = inner->write(buffer.data(), kBufferSize)) return QEL_PASS(err);
            stream.next_out = buffer.data();
            stream.avail_out = kBufferSize;
        }
    }
    return nullptr;
}

CErrorTrace* COutputZipStream::close() {
    if (inner == nullptr) return nullptr;
    COutputStream* target = inner;
    inner = nullptr;
    if (!isZlibRunning) return nullptr;
    CErrorTrace* failure = nullptr;
    for (;;) {
        const int result = deflate(&stream, Z_FINISH);
        if (result == Z_OK) {
            if (stream.avail_out == 0) {
                if (CErrorTrace* err = target->write(buffer.data(), kBufferSize)) {
                    failure = QEL_PASS(err);
                    break;
                }
                stream.next_out = buffer.data();
                stream.avail_out = kBufferSize;
            }
        } else if (result == Z_STREAM_END) {
            if (CErrorTrace* err = target->write(buffer.data(), int32_t(kBufferSize - stream.avail_out)))
                failure = QEL_PASS(err);
            break;
        } else {
            failure = QEL_FAIL(CString("@qelstr_COutputZipStream_close_deflate zlib deflate error %1 (%2)."),
                               CString(result), zlibMessage(stream));
            break;
        }
    }
    // zlib's memory goes back to the pool whether or not finishing worked: the stream is closed either way.
    isZlibRunning = false;
    const int result = deflateEnd(&stream);
    if (failure != nullptr) return failure;
    if (result != Z_OK)
        return QEL_FAIL(CString("@qelstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2)."),
                        CString(result), zlibMessage(stream));
    return nullptr;
}

}  // namespace qel
