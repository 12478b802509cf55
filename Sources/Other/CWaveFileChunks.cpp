// The audio-file chunk machinery: the bounded-read rule, the chunk headers of RIFF, RF64, WAVE64 and AIFF,
// the format chunks ("fmt ", "ds64", "COMM") with the 80-bit extended rate, and the field readers.
#include <cmath>
#include <cstring>

#include "Other/CWaveFile.h"
#include "Other/CWaveFileInternal.h"

namespace qel {

using namespace wavefile;

namespace {

using CGUID = CWaveFileBase::CGUID;
constexpr CGUID kGuidFmt = {0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr CGUID kGuidData = {0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr CGUID kGuidBext = {0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr CGUID kGuidSummary = {0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr CGUID kGuidMarkers = {0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
constexpr CGUID kSubFormatPCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr CGUID kSubFormatFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

[[nodiscard]] CErrorTrace* dataError(int64_t left, int64_t required, int line) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CWaveFile_checkDataLeft_DataError Data composition error (left %1, required %2)."),
                           num(left), num(required));
}

[[nodiscard]] CErrorTrace* channelCountError(int32_t count, int line) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CWaveFile_readWAVEFormat_ChannelCountError Unsupported channel count '%1'."),
                           num(count));
}

// Chunks may not carry the walk past the largest position a stream can hold.
constexpr int64_t kMaxPosition = INT64_MAX / 2;

}  // namespace

CErrorTrace* CWaveFile::checkDataLeft(int64_t& remaining, int64_t required) {
    // A negative requirement would add to what is left and let a walk run backwards.
    if (required < 0 || remaining < required) return dataError(remaining, required, __LINE__);
    remaining -= required;
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEChunkHeader(int64_t& remaining, uint64_t& code, int64_t& size, int64_t& next,
                                            bool padMustFit) {
    if (isWave64) {
        QEL_TRY(checkDataLeft(remaining, 24));
        CGUID guid;
        uint64_t raw = 0;
        QEL_TRY(readGUID(guid));
        QEL_TRY(readU64(raw));
        // A size below the header's own 24 bytes would move the walk backwards.
        if (raw < 24 || raw > uint64_t(kMaxPosition)) return dataError(remaining, raw < 24 ? 24 : int64_t(raw), __LINE__);
        streamPosition += 24;
        size = int64_t(raw) - 24;
        QEL_TRY(checkDataLeft(remaining, size));
        if (streamPosition > kMaxPosition - size - 8) return dataError(remaining, size, __LINE__);
        next = streamPosition + size;
        if (size % 8 != 0) {
            const int64_t pad = 8 - size % 8;
            QEL_TRY(checkDataLeft(remaining, pad));
            next += pad;
        }
        code = guid == kGuidFmt ? kFmt
             : guid == kGuidData ? kData
             : guid == kGuidBext ? kBext
             : guid == kGuidSummary ? kWave64SummaryList
             : guid == kGuidMarkers ? kWave64Markers
             : 0;
        return nullptr;
    }
    QEL_TRY(checkDataLeft(remaining, 8));
    uint32_t id = 0, size32 = 0;
    QEL_TRY(readU32(id));
    QEL_TRY(readU32(size32));
    size = size32;
    if (useDS64Sizes && id == kData) {
        if (!hasDS64)
            return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVE_DS64ChunkNotFound The required 'ds64' chunk not found when "
                                    "loading sample data."));
        size = dataSize;
    }
    code = id;
    streamPosition += 8;
    QEL_TRY(checkDataLeft(remaining, size));
    if (streamPosition > kMaxPosition - size - 1) return dataError(remaining, size, __LINE__);
    next = streamPosition + size;
    if (size & 1) {
        if (padMustFit) QEL_TRY(checkDataLeft(remaining, 1));
        next += 1;
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readAIFFChunkHeader(int64_t& remaining, uint64_t& code, int64_t& size, int64_t& next,
                                            bool padMustFit) {
    QEL_TRY(checkDataLeft(remaining, 8));
    uint32_t id = 0, size32 = 0;
    QEL_TRY(readU32(id));
    QEL_TRY(readU32BE(size32));
    code = id;
    size = size32;
    streamPosition += 8;
    next = streamPosition + size;
    QEL_TRY(checkDataLeft(remaining, size));
    if (size & 1) {
        if (padMustFit) QEL_TRY(checkDataLeft(remaining, 1));
        next += 1;
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEFormat(int64_t size) {
    int64_t left = size;
    uint16_t tag = 0, channels = 0, align = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0;
    QEL_TRY(checkDataLeft(left, 14));
    QEL_TRY(readU16(tag));
    QEL_TRY(readU16(channels));
    channelCount = channels;
    if (channels == 0 || channels > 256) return channelCountError(channels, __LINE__);
    QEL_TRY(readU32(rate));
    QEL_TRY(readU32(byteRate));
    QEL_TRY(readU16(align));
    sampleRate = rate;
    blockAlign = align;
    physicalBits = blockAlign * 8 / channelCount;
    if (tag == 1 || tag == 3) {
        QEL_TRY(checkDataLeft(left, 2));
        isFloat = tag == 3;
        channelMask = 0;
        QEL_TRY(readU16(bits));
        realBits = bits;
    } else if (tag == 0xFFFE) {
        QEL_TRY(checkDataLeft(left, 2));
        QEL_TRY(readU16(bits));
        realBits = bits;
        if (bits == 0) return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEFormat_WaveExtError Unsupported extensible WAVE format."));
        uint16_t extSize = 0, validBits = 0;
        uint32_t mask = 0;
        QEL_TRY(checkDataLeft(left, 2));
        QEL_TRY(readU16(extSize));
        if (extSize < 22)
            return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEFormat_WaveExtErrorSize Unsupported extensible WAVE format "
                                    "(block size '%1')."),
                            num(extSize));
        QEL_TRY(checkDataLeft(left, 22));
        QEL_TRY(readU16(validBits));
        QEL_TRY(readU32(mask));
        realBits = validBits;
        channelMask = mask;
        CGUID subFormat;
        QEL_TRY(readGUID(subFormat));
        if (subFormat == kSubFormatPCM) isFloat = false;
        else if (subFormat == kSubFormatFloat) isFloat = true;
        else return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEFormat_WaveExtFmtError Unsupported extensible WAVE format."));
    } else {
        return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEFormat_TagError Unsupported format tag '%1'."), num(tag));
    }
    QEL_TRY(checkFormat());
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEds64(int64_t size, int64_t& riffSize, int64_t& ds64DataSize) {
    int64_t left = size;
    QEL_TRY(checkDataLeft(left, 16));
    uint64_t riff = 0, data = 0;
    QEL_TRY(readU64(riff));
    QEL_TRY(readU64(data));
    // Sizes that do not fit a signed position would make chunks move the walk backwards.
    if (riff > uint64_t(kMaxPosition)) return dataError(left, int64_t(riff), __LINE__);
    if (data > uint64_t(kMaxPosition)) return dataError(left, int64_t(data), __LINE__);
    riffSize = int64_t(riff);
    ds64DataSize = int64_t(data);
    return nullptr;
}

CErrorTrace* CWaveFile::readAIFFFormat(int64_t size, uint32_t formType) {
    int64_t left = size;
    QEL_TRY(checkDataLeft(left, 18));
    uint16_t channels = 0, bits = 0;
    uint32_t frames = 0;
    QEL_TRY(readU16BE(channels));
    channelCount = channels;
    if (channels == 0 || channels > 256)
        return QEL_FAIL(CString("@qelstr_CWaveFile_readAIFFFormat_ChannelCountError Unsupported channel count '%1'."),
                        num(channels));
    QEL_TRY(readU32BE(frames));
    QEL_TRY(readU16BE(bits));
    frameCount = frames;
    realBits = bits;
    uint8_t extended[10];
    QEL_TRY(inputStream->read(extended, 10));
    sampleRate = extendedToDouble(extended);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return QEL_FAIL(CString("@qelstr_CWaveFile_readAIFFFormat_UnsupportedBitFormat Unsupported AIFF file format, bits %1."),
                        num(bits));
    physicalBits = bits;
    blockAlign = bits * channels / 8;
    isFloat = false;
    channelMask = 0;
    // Each "COMM" states the byte order afresh, so a repeated chunk cannot flip it twice.
    isLittleEndian = false;
    if (formType == kAIFC) {
        QEL_TRY(checkDataLeft(left, 4));
        uint32_t compression = 0;
        QEL_TRY(readU32(compression));
        if (compression == fourcc("sowt")) isLittleEndian = true;
        else if (compression == fourcc("fl32") || compression == fourcc("FL32") || compression == fourcc("fl64")) isFloat = true;
        else if (compression != fourcc("NONE"))
            return QEL_FAIL(CString("@qelstr_CWaveFile_readAIFFFormat_UnsupportedFormat Unsupported AIFF file format."));
    }
    QEL_TRY(checkFormat());
    return nullptr;
}

double CWaveFile::extendedToDouble(const uint8_t b[10]) {
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t high = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
    const uint32_t low = uint32_t(b[6]) << 24 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 8 | b[9];
    double value;
    if (exponent == 0 && high == 0 && low == 0) value = 0.0;
    else if (exponent == 0x7FFF) value = INFINITY;
    else value = std::ldexp(double(high), exponent - 16414) + std::ldexp(double(low), exponent - 16446);
    return (b[0] & 0x80) ? -value : value;
}

CErrorTrace* CWaveFile::readAIFFText(CString& target, int64_t size) {
    // The chunk size is bounded by the form's size only, which may claim more than the file holds.
    int64_t fileSize = 0;
    QEL_TRY(inputStream->getSize(fileSize));
    int64_t count = size;
    if (count > fileSize - streamPosition) count = fileSize - streamPosition;
    if (count < 0) count = 0;
    if (count > INT32_MAX / 2) count = INT32_MAX / 2;
    QEL_TRY(readNarrowString(target, int32_t(count)));
    return nullptr;
}

// --- Field readers ---

CErrorTrace* CWaveFile::readNarrowString(CString& target, int32_t count) {
    target = "";
    target.resize(count, false);
    QEL_TRY(inputStream->read(target.narrowText(), count));
    const void* zero = std::memchr(target.narrowText(), 0, size_t(count));
    if (zero) target.resize(int(static_cast<const char*>(zero) - target.narrowText()), true);
    return nullptr;
}

CErrorTrace* CWaveFile::readGUID(CGUID& guid) {
    QEL_TRY(readU32(guid.data1));
    QEL_TRY(readU16(guid.data2));
    QEL_TRY(readU16(guid.data3));
    QEL_TRY(inputStream->read(guid.data4, 8));
    return nullptr;
}

CErrorTrace* CWaveFile::readU16(uint16_t& value) {
    uint8_t b[2];
    QEL_TRY(inputStream->read(b, 2));
    value = uint16_t(b[0] | b[1] << 8);
    return nullptr;
}

CErrorTrace* CWaveFile::readU32(uint32_t& value) {
    uint8_t b[4];
    QEL_TRY(inputStream->read(b, 4));
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nullptr;
}

CErrorTrace* CWaveFile::readU64(uint64_t& value) {
    uint32_t low = 0, high = 0;
    QEL_TRY(readU32(low));
    QEL_TRY(readU32(high));
    value = uint64_t(high) << 32 | low;
    return nullptr;
}

CErrorTrace* CWaveFile::readU16BE(uint16_t& value) {
    uint8_t b[2];
    QEL_TRY(inputStream->read(b, 2));
    value = uint16_t(b[0] << 8 | b[1]);
    return nullptr;
}

CErrorTrace* CWaveFile::readU32BE(uint32_t& value) {
    uint8_t b[4];
    QEL_TRY(inputStream->read(b, 4));
    value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    return nullptr;
}

CErrorTrace* CWaveFile::seekTo(int64_t position) {
    if (inputStream == nullptr) return QEL_FAIL(CString("@qelstr_CWaveFile_seekTo_NotOpen No audio file is open."));
    QEL_TRY(inputStream->setPosition(position));
    return nullptr;
}

}  // namespace qel
