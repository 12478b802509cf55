// Stored form, run coding and validation of image layer pixel blocks.
#include "Other/CImageLayerData.h"

#include <cstring>

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

// The stored record up to its pixel block: the fixed fields (kFixedBytes), then the block's byte count.
constexpr int32_t kFixedBytes = 35;
constexpr int32_t kHeadBytes = kFixedBytes + 4;
// Sizes of the fixed fields in stored order: scale, the eight 16-bit fields, advance, channels, isCoded.
constexpr int32_t kFieldSizes[] = {8, 2, 2, 2, 2, 2, 2, 2, 2, 8, 2, 1};

inline int32_t loadI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

[[nodiscard]] CErrorTrace* writeI16(COutputStream& stream, int32_t field) {
    const int16_t v = int16_t(uint16_t(uint32_t(field) & 0xFFFF));
    return stream.write(&v, 2);
}

inline uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks one coded row from offset; false when a run or its payload leaves the block or the runs do not
// cover exactly width pixels.
bool isCodedRowValid(const uint8_t* block, int64_t size, int64_t offset, int64_t width, int32_t channels) {
    const int64_t opaque = codedOpaqueBytes(channels);
    const int64_t perType[4] = {0, channels, opaque, 0};
    int64_t covered = 0;
    while (covered < width) {
        if (offset >= size) return false;
        uint32_t header = block[offset];
        if (header & 4) {
            if (offset + 2 > size) return false;
            header |= uint32_t(block[offset + 1]) << 8;
            offset += 2;
        } else {
            offset += 1;
        }
        const int64_t n = header >> 3;
        const uint32_t type = header & 3;
        if (n == 0 || covered + n > width) return false;
        offset += n * perType[type] + (type == kRunSolid ? opaque : 0);
        if (offset > size) return false;
        covered += n;
    }
    return true;
}

}  // namespace

bool CImageLayerData::isPixelDataValid() const {
    if (channels != 1 && channels != 2 && channels != 4) return false;
    // A negative size has no pixels, like 0: every client walks rows and columns from 0 while below it.
    const int64_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    const uint8_t* block = getPixelData();
    const int64_t size = getPixelDataSize();
    if (!isCoded) return size >= w * h * channels;
    const int64_t table = 2 + 4 * h;
    if (size < table) return false;
    if (w == 0) return true;  // every row is empty; the drawing client never looks at the offsets
    for (int64_t r = 0; r < h; ++r) {
        const int64_t offset = loadU32(block + 2 + 4 * int64_t(r));
        if (offset == 0) continue;
        if (offset < table || !isCodedRowValid(block, size, offset, width, channels)) return false;
    }
    return true;
}

void CImageLayerData::unpackFixedFields(const uint8_t* fixed) {
    std::memcpy(&scale, fixed, 8);
    invScale = 1.0 / scale;
    width = loadI16(fixed + 8);
    height = loadI16(fixed + 10);
    offsetX = loadI16(fixed + 12);
    offsetY = loadI16(fixed + 14);
    extraWidth = loadI16(fixed + 16);
    extraHeight = loadI16(fixed + 18);
    alignFlags = uint32_t(loadI16(fixed + 20));
    shadeIndex = loadI16(fixed + 22);
    std::memcpy(&advance, fixed + 24, 8);
    channels = loadI16(fixed + 32);
    isCoded = fixed[34];
}

CErrorTrace* CImageLayerData::read(CInputStream& stream) {
    // A record whose head and block lie in memory the stream lets us read in place (a stored set's
    // payload: every glyph of a font) is taken in one step, its block referred to where it lies.
    if (const uint8_t* direct = stream.getDirectData()) {
        const int64_t left = stream.getRemaining();
        const int64_t size = left >= kHeadBytes ? int64_t(int32_t(loadU32(direct + kFixedBytes))) : -1;
        if (size >= 0 && size <= left - kHeadBytes) {
            if (CErrorTrace* err = stream.skip(int32_t(kHeadBytes + size))) return QEL_PASS(err);
            unpackFixedFields(direct);
            pixels.setSize(0);
            pixelRef = direct + kHeadBytes;
            pixelRefSize = int32_t(size);
            return checkPixels();
        }
    }
    // Anything else field by field, so that a short stream fails at the field that runs past its end.
    uint8_t fixed[kFixedBytes];
    int32_t at = 0;
    for (int32_t n : kFieldSizes) {
        if (CErrorTrace* err = stream.read(fixed + at, n)) return QEL_PASS(err);
        at += n;
    }
    unpackFixedFields(fixed);
    if (const uint8_t* direct = stream.getDirectData()) {
        // A successful skip proves that the count and the whole block lie in the stream's memory.
        if (CErrorTrace* err = stream.skipByteBuffer()) return QEL_PASS(err);
        pixels.setSize(0);
        pixelRef = direct + 4;
        pixelRefSize = int32_t(loadU32(direct));
    } else {
        pixelRef = nullptr;
        pixelRefSize = 0;
        if (CErrorTrace* err = stream.readByteBuffer(pixels)) return QEL_PASS(err);
    }
    return checkPixels();
}

CErrorTrace* CImageLayerData::checkPixels() {
    if (isPixelDataValid()) return nullptr;
    CErrorTrace* err = addErrorContext(
        nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
        CString("@qelstr_CImageLayerData_read_InvalidPixels Invalid pixel data in image layer (%1 x %2 pixels, "
                "%3 channels, %4 bytes)."),
        CString(width), CString(height), CString(channels), CString(getPixelDataSize()));
    discardPixels();
    return err;
}

void CImageLayerData::discardPixels() {
    width = height = 0;
    pixels.setSize(0);
    pixelRef = nullptr;
    pixelRefSize = 0;
}

CErrorTrace* CImageLayerData::write(COutputStream& stream) const {
    if (CErrorTrace* err = stream.write(&scale, 8)) return QEL_PASS(err);
    const int32_t shorts[] = {width, height, offsetX, offsetY, extraWidth, extraHeight, int32_t(alignFlags),
                              shadeIndex};
    for (int32_t v : shorts)
        if (CErrorTrace* err = writeI16(stream, v)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(&advance, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = writeI16(stream, channels)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(&isCoded, 1)) return QEL_PASS(err);
    const int32_t size = getPixelDataSize();
    if (CErrorTrace* err = stream.write(&size, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(getPixelData(), size)) return QEL_PASS(err);
    return nullptr;
}

void CImageLayerData::setPixels(const uint8_t* raw, int32_t bitsPerPixel) {
    isCoded = 1;
    pixelRef = nullptr;
    pixelRefSize = 0;
    const int32_t rows = height > 0 ? height : 0;
    const int32_t tableSize = 2 + 4 * rows;
    CByteBuffer table;
    table.setSize(tableSize);
    std::memset(table.data(), 0, size_t(tableSize));
    const uint16_t head = uint16_t(uint32_t(height) & 0xFFFF);
    std::memcpy(table.data(), &head, 2);

    const int32_t stride = bitsPerPixel / 8;
    const int32_t alphaByte = bitsPerPixel == 8 ? 0 : bitsPerPixel == 16 ? 1 : bitsPerPixel == 32 ? 3 : -1;
    // Bytes of a raw pixel that the coder reads for each channel count.
    const int32_t needed = channels == 4 ? 3 : channels == 2 ? 1 : 0;
    const bool usable = (channels == 1 || channels == 2 || channels == 4) && stride >= needed &&
                        stride > alphaByte && raw != nullptr;
    if (width <= 0 || !usable) {
        pixels = static_cast<CByteBuffer&&>(table);
        return;
    }

    CWriteSeqBuffer out;
    out.put(table.data(), tableSize);
    int64_t length = tableSize;
    const int32_t opaqueBytes = codedOpaqueBytes(channels);
    CByteBuffer scratch;
    scratch.setSize(kMaxLayerRun * channels);
    uint8_t* payload = scratch.data();

    for (int32_t r = 0; r < rows; ++r) {
        uint32_t rowOffset = uint32_t(length);
        const uint8_t* px = raw + int64_t(r) * width * stride;
        int32_t runClass = -1, count = 0, used = 0;
        bool solid = true;
        auto endRun = [&]() {
            if (count == 0) return;
            if (runClass == kRunTransparent && count == width) {
                rowOffset = 0;
            } else {
                const uint32_t type = runClass == kRunOpaque && solid ? uint32_t(kRunSolid) : uint32_t(runClass);
                uint8_t header[2];
                int32_t headerSize = 1;
                if (count <= 31) {
                    header[0] = uint8_t(count * 8 + int32_t(type));
                } else {
                    const uint16_t v = uint16_t(count * 8 + 4 + int32_t(type));
                    header[0] = uint8_t(v & 0xFF);
                    header[1] = uint8_t(v >> 8);
                    headerSize = 2;
                }
                const int32_t bytes = type == kRunSolid ? opaqueBytes : used;
                out.put(header, headerSize);
                if (bytes > 0) out.put(payload, bytes);
                length += headerSize + bytes;
            }
            count = 0;
            used = 0;
            solid = true;
        };
        for (int32_t x = 0; x < width; ++x, px += stride) {
            const int32_t a = alphaByte >= 0 ? px[alphaByte] : 255;
            const int32_t cls = a <= 3 ? kRunTransparent : a <= 253 ? kRunBlended : kRunOpaque;
            if (cls != runClass || count == kMaxLayerRun) {
                endRun();
                runClass = cls;
            }
            uint8_t* p = payload + used;
            if (cls == kRunBlended) {
                if (channels == 1) {
                    p[0] = uint8_t(a);
                } else if (channels == 2) {
                    p[0] = px[0];
                    p[1] = uint8_t(a);
                } else {
                    p[0] = px[2];
                    p[1] = px[1];
                    p[2] = px[0];
                    p[3] = uint8_t(a);
                }
                used += channels;
            } else if (cls == kRunOpaque) {
                if (channels == 2) {
                    p[0] = px[0];
                } else if (channels == 4) {
                    p[0] = px[2];
                    p[1] = px[1];
                    p[2] = px[0];
                    p[3] = 255;
                }
                if (count > 0 && opaqueBytes > 0 && std::memcmp(p, payload, size_t(channels == 4 ? 3 : 1)) != 0)
                    solid = false;
                used += opaqueBytes;
            }
            ++count;
        }
        endRun();
        std::memcpy(table.data() + 2 + 4 * int64_t(r), &rowOffset, 4);
    }
    out.getData(pixels);
    std::memcpy(pixels.data(), table.data(), size_t(tableSize));
}

}  // namespace qel
