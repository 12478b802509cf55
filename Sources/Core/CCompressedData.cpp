// The compressed block operations of the stream interfaces.
#include "Core/CCompressedData.h"

#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Core/CZipStream.h"

namespace qel {

namespace {

uint32_t sizeCheck(const uint32_t& size) {
    return uint32_t(adler32(1, reinterpret_cast<const Bytef*>(&size), 4));
}

// A u32 as the messages show it: signed decimal.
CString signedText(uint32_t value) { return CString(int32_t(value)); }

}  // namespace

CErrorTrace* COutputStream::writeCompressedData(const CByteBuffer& content, uint32_t tag) {
    CCompressedDataHeader header;
    header.tag = tag;
    header.size = uint32_t(content.size());
    header.check = sizeCheck(header.size);
    if (CErrorTrace* err = write(&header.tag, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = write(&header.size, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = write(&header.check, 4)) return QEL_PASS(err);
    // On failure the zip stream's destructor still closes it (logging what that close reports).
    COutputZipStream zip;
    if (CErrorTrace* err = zip.open(*this, kCompressedDataLevel)) return QEL_PASS(err);
    if (CErrorTrace* err = zip.write(content.data(), content.size())) return QEL_PASS(err);
    if (CErrorTrace* err = zip.close()) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* CInputStream::readCompressedData(CByteBuffer& out, uint32_t expectedTag, uint32_t maxSize) {
    if (maxSize > kMaxCompressedDataSize) maxSize = kMaxCompressedDataSize;
    CCompressedDataHeader header;
    if (CErrorTrace* err = read(&header.tag, 4)) return QEL_PASS(err);
    if (header.tag != expectedTag)
        return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when "
                                "reading compressed data (expected %1, read %2)."),
                        signedText(expectedTag), signedText(header.tag));
    if (CErrorTrace* err = read(&header.size, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = read(&header.check, 4)) return QEL_PASS(err);
    const uint32_t computed = sizeCheck(header.size);
    if (computed != header.check)
        return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when "
                                "reading compressed data (expected %1, read %2)."),
                        signedText(header.check), signedText(computed));
    // The size is only as trustworthy as a 4-byte checksum: bound it before sizing the destination. The zlib
    // stream must deliver exactly that size, so a small block that inflates to far more is refused here,
    // before any of it is inflated.
    if (header.size > maxSize)
        return QEL_FAIL(CString("@qelstr_CInputStream_readCompressedData_TooLarge Compressed data size %1 is above "
                                "the allowed %2 bytes."),
                        CString(static_cast<long long>(header.size)), CString(static_cast<long long>(maxSize)));
    CInputZipStream zip;
    if (CErrorTrace* err = zip.open(*this)) return QEL_PASS(err);
    // The zip stream cannot tell how much it will deliver, so the content grows only as it arrives.
    if (CErrorTrace* err = zip.readBytes(out, int32_t(header.size))) return QEL_PASS(err);
    // The stream must end here, which also verifies its check value over the content.
    if (CErrorTrace* err = zip.expectEnd()) return QEL_PASS(err);
    if (CErrorTrace* err = zip.close()) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
