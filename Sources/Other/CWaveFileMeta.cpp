// The audio-file metadata readers: cue points, LIST INFO texts and adtl labels and regions, sampler data,
// the broadcast extension, and the WAVE64 summary list and markers, with the string readers they share.
// Every reader works against the bytes left in its chunk; what it leaves unread the walk skips.
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Other/CWaveFile.h"
#include "Other/CWaveFileInternal.h"

namespace qel {

using namespace wavefile;

namespace {

// Longest text a metadata string may have, in bytes.
constexpr int64_t kMaxTextBytes = 131072;
constexpr int64_t kMaxLoops = 8192;
constexpr int64_t kMaxSamplerBytes = 1048576;

[[nodiscard]] CErrorTrace* stringTooLong(const char* messageId, int64_t length, int line) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString(CString(messageId), " Invalid or unsupported textual string detected (l=%1)."), num(length));
}

}  // namespace

CWaveFileBase::CMarker* CWaveFile::findMarker(int64_t id) {
    for (int32_t i = 0; i < markerCount; ++i)
        if (markers[i]->id == id) return markers[i];
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEcue(int64_t size) {
    int64_t left = size;
    uint32_t count = 0;
    QEL_TRY(checkDataLeft(left, 4));
    QEL_TRY(readU32(count));
    for (uint32_t i = 0; i < count; ++i) {
        QEL_TRY(checkDataLeft(left, 24));
        uint32_t id = 0, position = 0, chunk = 0, chunkStart = 0, blockStart = 0, offset = 0;
        QEL_TRY(readU32(id));
        QEL_TRY(readU32(position));
        QEL_TRY(readU32(chunk));
        QEL_TRY(readU32(chunkStart));
        QEL_TRY(readU32(blockStart));
        QEL_TRY(readU32(offset));
        // Points into silence chunks have no place in the sample data.
        if (chunk != kData) continue;
        CMarker& m = addMarker();
        m.id = id;
        m.position = position;
        m.blockStart = blockStart;
        m.sampleOffset = offset;
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVELIST(int64_t size) {
    int64_t left = size;
    uint32_t type = 0;
    QEL_TRY(checkDataLeft(left, 4));
    QEL_TRY(readU32(type));
    if (type != kINFO && type != kAdtl) return nullptr;
    streamPosition += 4;
    while (left > 8) {
        uint64_t code = 0;
        int64_t subSize = 0, next = 0;
        QEL_TRY(readWAVEChunkHeader(left, code, subSize, next, true));
        if (type == kINFO) {
            if (subSize > kMaxTextBytes) return stringTooLong("@qelstr_CWaveFile_readWAVELIST_StringTooLong", subSize, __LINE__);
            CString text;
            QEL_TRY(readNarrowString(text, int32_t(subSize)));
            setInfoTag(fourccText(uint32_t(code)), text);
        } else if (code == kLabl) {
            QEL_TRY(readWAVEListADTLlabl(subSize));
        } else if (code == kLtxt) {
            QEL_TRY(readWAVEListADTLltxt(subSize));
        }
        QEL_TRY(seekTo(next));
        streamPosition = next;
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEListADTLlabl(int64_t size) {
    int64_t left = size;
    QEL_TRY(checkDataLeft(left, 4));
    if (left < 2) return nullptr;
    uint32_t id = 0;
    QEL_TRY(readU32(id));
    CMarker* m = findMarker(id);
    if (m == nullptr) return nullptr;
    if (left > kMaxTextBytes) return stringTooLong("@qelstr_CWaveFile_readWAVEListADTLlabl_StringTooLong", left, __LINE__);
    QEL_TRY(readNarrowString(m->label, int32_t(left)));
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEListADTLltxt(int64_t size) {
    int64_t left = size;
    QEL_TRY(checkDataLeft(left, 12));
    if (left < 2) return nullptr;
    uint32_t id = 0, length = 0, purpose = 0;
    QEL_TRY(readU32(id));
    QEL_TRY(readU32(length));
    QEL_TRY(readU32(purpose));
    if (purpose != kRgn) return nullptr;
    if (CMarker* m = findMarker(id)) m->length = length;
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEsmpl(int64_t size) {
    int64_t left = size;
    QEL_TRY(checkDataLeft(left, 36));
    CSamplerInfo& s = newSamplerInfo();
    uint32_t v[9];
    for (uint32_t& field : v) QEL_TRY(readU32(field));
    s.manufacturer = v[0];
    s.product = v[1];
    s.samplePeriod = v[2];
    s.midiUnityNote = v[3];
    s.midiPitchFraction = v[4];
    s.smpteFormat = v[5];
    s.smpteOffset = v[6];
    const int64_t loops = v[7], bytes = v[8];
    if (loops > kMaxLoops)
        return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEsmpl_TooManyLoops Invalid or unsupported number of sample loops "
                                "detected (c=%1)."),
                        num(loops));
    if (bytes > kMaxSamplerBytes)
        return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVEsmpl_SamplerDataTooLong Invalid or unsupported sampler data "
                                "detected (l=%1)."),
                        num(bytes));
    QEL_TRY(checkDataLeft(left, 24 * loops));
    s.loops.setCapacity(int32_t(loops));
    for (int64_t i = 0; i < loops; ++i) {
        uint32_t f[6];
        for (uint32_t& field : f) QEL_TRY(readU32(field));
        s.loops.add(s.loopCount, CSampleLoop{f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    if (bytes > 0) {
        QEL_TRY(checkDataLeft(left, bytes));
        s.samplerData.setSize(int32_t(bytes));
        QEL_TRY(inputStream->read(s.samplerData.data(), int32_t(bytes)));
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVEbext(int64_t size) {
    int64_t left = size;
    CBroadcastInfo& b = newBroadcastInfo();
    QEL_TRY(readBWFString(b.description, 256, left));
    QEL_TRY(readBWFString(b.originator, 32, left));
    QEL_TRY(readBWFString(b.originatorReference, 32, left));
    QEL_TRY(readBWFString(b.originationDate, 10, left));
    QEL_TRY(readBWFString(b.originationTime, 8, left));
    QEL_TRY(checkDataLeft(left, 8));
    QEL_TRY(readU64(b.timeReference));
    QEL_TRY(checkDataLeft(left, 2));
    QEL_TRY(readU16(b.version));
    QEL_TRY(checkDataLeft(left, 64));
    QEL_TRY(inputStream->read(b.umid, 64));
    QEL_TRY(checkDataLeft(left, 190));
    QEL_TRY(inputStream->read(b.reserved, 190));
    QEL_TRY(readBWFString(b.codingHistory, left, left));
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVE64SummaryList(int64_t size) {
    int64_t left = size;
    uint32_t count = 0;
    QEL_TRY(checkDataLeft(left, 4));
    QEL_TRY(readU32(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = 0, length = 0;
        QEL_TRY(checkDataLeft(left, 8));
        QEL_TRY(readU32(tag));
        QEL_TRY(readU32(length));
        CString text;
        QEL_TRY(readUnicodeString(text, length, left));
        setInfoTag(fourccText(tag), text);
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVE64Markers(int64_t size) {
    int64_t left = size;
    uint32_t count = 0;
    QEL_TRY(checkDataLeft(left, 4));
    QEL_TRY(readU32(count));
    for (uint32_t i = 0; i < count; ++i) {
        QEL_TRY(checkDataLeft(left, 32));
        uint32_t id = 0, unused = 0, nameLength = 0;
        uint64_t position = 0, length = 0;
        QEL_TRY(readU32(id));
        QEL_TRY(readU32(unused));
        QEL_TRY(readU64(position));
        QEL_TRY(readU64(length));
        QEL_TRY(readU32(nameLength));
        QEL_TRY(readU32(unused));
        CMarker& m = addMarker();
        m.id = id;
        m.position = int64_t(position);
        m.length = int64_t(length) < 0 ? 0 : int64_t(length);
        QEL_TRY(readUnicodeString(m.label, nameLength, left));
    }
    return nullptr;
}

CErrorTrace* CWaveFile::readBWFString(CString& target, int64_t count, int64_t& remaining) {
    if (count == 0) {
        target = "";
        return nullptr;
    }
    if (count > kMaxTextBytes) return stringTooLong("@qelstr_CWaveFile_readBWFString_StringTooLong", count, __LINE__);
    QEL_TRY(checkDataLeft(remaining, count));
    QEL_TRY(readNarrowString(target, int32_t(count)));
    return nullptr;
}

CErrorTrace* CWaveFile::readUnicodeString(CString& target, int64_t count, int64_t& remaining) {
    if (count > kMaxTextBytes) return stringTooLong("@qelstr_CWaveFile_readUnicodeString_StringTooLong", count, __LINE__);
    QEL_TRY(checkDataLeft(remaining, count));
    CByteBuffer scratch;
    scratch.setSize(int32_t(count));
    QEL_TRY(inputStream->read(scratch.data(), int32_t(count)));
    target = "";
    const uint8_t* p = scratch.data();
    for (int64_t i = 0; i + 1 < count; i += 2) {
        const uint32_t unit = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
        if (unit == 0) break;
        if (!target.isWide && unit >= 256) target.makeWide(target.length);
        const int32_t length = target.length;
        target.resize(length + 1, true);
        if (target.isWide) target.wideText()[length] = char32_t(unit);
        else target.narrowText()[length] = char(unit);
    }
    return nullptr;
}

}  // namespace qel
