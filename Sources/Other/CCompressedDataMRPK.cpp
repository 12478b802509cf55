// The MRPK block operations of the stream interfaces.
#include "Other/CCompressedDataMRPK.h"

#include <zlib.h>

#include <atomic>
#include <climits>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Other/CMRPKCodec.h"

namespace qel {

namespace {

std::atomic<int32_t> gWriterMinReference{0};

uint32_t sizesCheck(const CCompressedDataHeaderMRPK& header) {
    return uint32_t(adler32(1, reinterpret_cast<const Bytef*>(&header.rawSize), 8));
}

CString signedText(uint32_t value) { return CString(int32_t(value)); }

[[nodiscard]] CErrorTrace* invalidData(int32_t packedSize, int32_t rawSize) {
    return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedDataMRPK_InvalidData2 Invalid uncompressed data "
                            "(expected %1 bytes, read %2)."),
                    CString(packedSize), CString(rawSize));
}

}  // namespace

void setMRPKWriterMinReference(int32_t length) { gWriterMinReference.store(length, std::memory_order_relaxed); }

CErrorTrace* COutputStream::writeCompressedDataMRPK(const CByteBuffer& content, uint32_t tag) {
    const int32_t n = content.size();
    const int64_t bound = mrpkBound(n);
    if (bound > INT32_MAX)
        return QEL_FAIL(CString("@qelstr_COutputStream_writeCompressedDataMRPK_TooLarge Content of %1 bytes is too "
                                "large for a compressed block."),
                        CString(n));
    // Compress before anything is written, so a failure leaves no half block behind.
    CByteBuffer packed;
    packed.setSize(int32_t(bound));
    const int32_t packedSize =
        mrpkCompress(content.data(), n, packed.data(), gWriterMinReference.load(std::memory_order_relaxed));
    if (packedSize < 0)
        return QEL_FAIL(CString("@qelstr_COutputStream_writeCompressedDataMRPK_NoMemory Not enough memory to "
                                "compress %1 bytes."),
                        CString(n));
    CCompressedDataHeaderMRPK header;
    header.tag = tag;
    header.rawSize = uint32_t(n);
    header.packedSize = uint32_t(packedSize);
    header.check = sizesCheck(header);
    if (CErrorTrace* err = write(&header.tag, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = write(&header.rawSize, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = write(&header.check, 4)) return QEL_PASS(err);
    if (packedSize > 0)
        if (CErrorTrace* err = write(packed.data(), packedSize)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* CInputStream::readCompressedDataMRPK(CByteBuffer& out, uint32_t expectedTag) {
    CCompressedDataHeaderMRPK header;
    if (CErrorTrace* err = read(&header.tag, 4)) return QEL_PASS(err);
    if (header.tag != expectedTag)
        return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedDataMRPK_InvalidData Invalid ID encountered "
                                "when reading compressed data (expected %1, read %2)."),
                        signedText(expectedTag), signedText(header.tag));
    if (CErrorTrace* err = read(&header.rawSize, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = read(&header.check, 4)) return QEL_PASS(err);
    const uint32_t computed = sizesCheck(header);
    if (computed != header.check)
        return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedDataMRPK_HeadCRC Invalid CRC encountered when "
                                "reading compressed data (expected %1, read %2)."),
                        signedText(header.check), signedText(computed));
    const int32_t rawSize = int32_t(header.rawSize);
    const int32_t packedSize = int32_t(header.packedSize);
    // The sizes are only as trustworthy as a 4-byte checksum: refuse impossible pairs before allocating.
    if (packedSize < 0 || rawSize < 0 || (packedSize == 0) != (rawSize == 0) ||
        uint32_t(rawSize) > kMaxCompressedDataSize || rawSize > mrpkMaxRawSize(packedSize))
        return invalidData(packedSize, rawSize);
    // The packed bytes must be there before anything is sized for the content they promise.
    if (packedSize == 0) {
        out.setSize(0);  // empty content: nothing follows the header
        return nullptr;
    }
    const uint8_t* packed = getDirectData();
    CByteBuffer scratch;
    if (packed != nullptr) {
        // Moving past the stream first proves that all of its bytes lie in the source's memory.
        if (CErrorTrace* err = skip(packedSize)) return QEL_PASS(err);
    } else {
        if (CErrorTrace* err = readBytes(scratch, packedSize)) return QEL_PASS(err);
        packed = scratch.data();
    }
    out.setSize(rawSize);
    if (mrpkDecode(packed, packedSize, out.data(), rawSize) != rawSize) return invalidData(packedSize, rawSize);
    return nullptr;
}

}  // namespace qel
