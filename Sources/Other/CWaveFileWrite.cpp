// Writing RIFF WAVE files: the header with room for an RF64 "ds64" chunk, the broadcast extension, the
// format chunk, the samples in whole buffers, and at the end the metadata chunks and the sizes. Chunks
// whose length is known only once built are assembled in a sequential buffer, so the file is written
// strictly forward except for the size fields patched at the end.
#include <cmath>
#include <cstring>

#include "Core/CWriteSeqBuffer.h"
#include "Other/CWaveFile.h"
#include "Other/CWaveFileInternal.h"

namespace qel {

using namespace wavefile;

namespace {

constexpr CWaveFileBase::CGUID kSubFormatPCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr CWaveFileBase::CGUID kSubFormatFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Little-endian fields into a byte array that is then written in one piece.
struct CFieldBytes {
    uint8_t bytes[64];
    int32_t count = 0;
    void u16(uint32_t v) {
        bytes[count++] = uint8_t(v);
        bytes[count++] = uint8_t(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void zeros(int32_t n) {
        std::memset(bytes + count, 0, size_t(n));
        count += n;
    }
};

// Fields into a sequential buffer, whose writes never fail.
void put32(CWriteSeqBuffer& b, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    (void)b.write(bytes, 4);
}
void put16(CWriteSeqBuffer& b, uint32_t v) {
    const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
    (void)b.write(bytes, 2);
}
void putZeros(CWriteSeqBuffer& b, int32_t n) {
    static const uint8_t zeros[256] = {};
    for (; n > 0; n -= 256) (void)b.write(zeros, n < 256 ? n : 256);
}

// A text as the bytes a chunk stores: 8-bit text as it is, wide text as UTF-8.
void putTextBytes(CWriteSeqBuffer& b, const CString& text, int32_t& length) {
    if (!text.isWide) {
        length = text.length;
        (void)b.write(text.narrowText(), length);
        return;
    }
    const CByteArray utf8 = text.toUtf8();
    length = int32_t(std::strlen(reinterpret_cast<const char*>(utf8.items())));
    (void)b.write(utf8.items(), length);
}

// The first n bytes of the text, or the text followed by zero bytes up to n.
void putFixedString(CWriteSeqBuffer& b, const CString& text, int32_t n) {
    const CString narrow = text.narrowed();
    const int32_t length = narrow.length < n ? narrow.length : n;
    (void)b.write(narrow.narrowText(), length);
    putZeros(b, n - length);
}

void putINFOString(CWriteSeqBuffer& b, const CString& tag, const CString& text) {
    if (text.isEmpty() || text.isWide) return;
    const CString narrowTag = tag.narrowed();
    char id[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && i < narrowTag.length; ++i) id[i] = narrowTag.narrowText()[i];
    (void)b.write(id, 4);
    put32(b, uint32_t(text.length + 1));
    (void)b.write(text.narrowText(), text.length);
    putZeros(b, text.length % 2 == 0 ? 2 : 1);
}

int64_t clampFrame(int64_t v, int64_t last) {
    if (v > last) v = last;
    return v < 0 ? 0 : v;
}

}  // namespace

uint32_t CWaveFile::roundedSampleRate() const {
    const double r = std::floor(sampleRate + 0.5);
    return r >= 4294967295.0 ? 0xFFFFFFFFu : r <= 0 ? 0u : uint32_t(r);
}

CErrorTrace* CWaveFile::checkWriteFormat() {
    if (channelCount < 1 || channelCount > 256)
        return QEL_FAIL(CString("@qelstr_CWaveFile_createFile_ChannelCountError Unsupported channel count '%1'."),
                        num(channelCount));
    QEL_TRY(checkFormat());
    // The encoder writes channelCount samples of physicalBits each into every frame.
    if (blockAlign != channelCount * physicalBits / 8)
        return QEL_FAIL(CString("@qelstr_CWaveFile_createFile_BlockAlignError Block align '%1' does not fit %2 channels of "
                                "%3 bits."),
                        num(blockAlign), num(channelCount), num(physicalBits));
    return nullptr;
}

CErrorTrace* CWaveFile::createFile(const CString& path) {
    QEL_TRY(checkWriteFormat());
    QEL_TRY(fileWriter.open(path, false));
    isWave64 = false;
    isLittleEndian = true;
    isUnsigned8Bit = true;
    CFieldBytes head;
    head.u32(kRIFF);
    head.u32(0);
    head.u32(kWAVE);
    head.u32(kJunk);
    head.u32(28);
    head.zeros(28);
    QEL_TRY(fileWriter.write(head.bytes, head.count));
    if (broadcastInfo) {
        CBroadcastInfo& b = *broadcastInfo;
        addCodingHistory(b);
        CWriteSeqBuffer body;
        putFixedString(body, b.description, 256);
        putFixedString(body, b.originator, 32);
        putFixedString(body, b.originatorReference, 32);
        putFixedString(body, b.originationDate, 10);
        putFixedString(body, b.originationTime, 8);
        put32(body, uint32_t(b.timeReference));
        put32(body, uint32_t(b.timeReference >> 32));
        put16(body, 1);
        (void)body.write(b.umid, 64);
        putZeros(body, 190);
        putFixedString(body, b.codingHistory, b.codingHistory.narrowed().length);
        QEL_TRY(writeBuffered(fileWriter, kBext, body, 0));
    }
    QEL_TRY(writeWAVEFormat(false));
    QEL_TRY(fileWriter.getPosition(dataPosition));
    fileFramePos = 0;
    CFieldBytes data;
    data.u32(kData);
    data.u32(0);
    QEL_TRY(fileWriter.write(data.bytes, data.count));
    sizeBuffer(kBufferFrames);
    bufferPos = 0;
    initQuantizer();
    return nullptr;
}

CErrorTrace* CWaveFile::writeWAVEFormat(bool forceExtensible) {
    const bool extensible = channelMask != 0 || forceExtensible;
    const uint32_t rate = roundedSampleRate();
    CFieldBytes f;
    f.u32(kFmt);
    f.u32(extensible ? 40 : 16);
    f.u16(extensible ? 0xFFFE : isFloat ? 3 : 1);
    f.u16(uint32_t(channelCount));
    f.u32(rate);
    f.u32(uint32_t(uint64_t(rate) * uint32_t(blockAlign)));
    f.u16(uint32_t(blockAlign));
    // The container width, as readers that take the sample width from this field expect; the significant
    // bits go into the extensible form's valid-bits field.
    f.u16(uint32_t(physicalBits));
    if (extensible) {
        f.u16(22);
        f.u16(uint32_t(realBits));
        f.u32(uint32_t(channelMask));
    }
    QEL_TRY(fileWriter.write(f.bytes, f.count));
    if (extensible) QEL_TRY(writeGUID(isFloat ? kSubFormatFloat : kSubFormatPCM));
    return nullptr;
}

CErrorTrace* CWaveFile::writeGUID(const CGUID& guid) {
    CFieldBytes f;
    f.u32(guid.data1);
    f.u16(guid.data2);
    f.u16(guid.data3);
    std::memcpy(f.bytes + f.count, guid.data4, 8);
    f.count += 8;
    QEL_TRY(fileWriter.write(f.bytes, f.count));
    return nullptr;
}

void CWaveFile::addCodingHistory(CBroadcastInfo& record) const {
    CString& h = record.codingHistory;
    h.append(CString("A=PCM,F="));
    h.append(CString(static_cast<long long>(roundedSampleRate())));
    h.append(CString(",W="));
    h.append(CString(physicalBits));
    h.append(CString(channelCount == 1 ? ",M=mono" : channelCount == 2 ? ",M=stereo" : ",M=multi"));
    if (!infoSoftware.isEmpty()) {
        h.append(CString(",T="));
        h.append(infoSoftware);
    }
    h.append(CString("\r\n"));
}

CErrorTrace* CWaveFile::writeBuffered(COutputStream& stream, uint32_t id, const CWriteSeqBuffer& body,
                                      uint32_t listType) {
    const int32_t size = body.getSize() + (listType ? 4 : 0);
    CFieldBytes f;
    f.u32(id);
    f.u32(uint32_t(size));
    if (listType) f.u32(listType);
    QEL_TRY(stream.write(f.bytes, f.count));
    QEL_TRY(body.writeTo(stream));
    if (size & 1) QEL_TRY(stream.write("", 1));
    return nullptr;
}

CErrorTrace* CWaveFile::writeSamples(const double* const* channels, int32_t n) {
    int32_t done = 0;
    while (n > 0) {
        const int32_t m = n < kBufferFrames - bufferPos ? n : kBufferFrames - bufferPos;
        for (int32_t c = 0; c < channelCount; ++c) encodeChannel(c, channels[c] + done, bufferPos, m);
        bufferPos += m;
        if (bufferPos == kBufferFrames) {
            QEL_TRY(fileWriter.write(ioBuffer.data(), kBufferFrames * blockAlign));
            fileFramePos += kBufferFrames;
            bufferPos = 0;
        }
        done += m;
        n -= m;
    }
    return nullptr;
}

CErrorTrace* CWaveFile::finishFile() {
    if (bufferPos > 0) {
        QEL_TRY(fileWriter.write(ioBuffer.data(), bufferPos * blockAlign));
        fileFramePos += bufferPos;
        bufferPos = 0;
    }
    if ((fileFramePos * blockAlign) & 1) QEL_TRY(fileWriter.write("", 1));
    QEL_TRY(writeTrailingChunks());
    QEL_TRY(writeSizes());
    QEL_TRY(fileWriter.close());
    return nullptr;
}

CErrorTrace* CWaveFile::writeTrailingChunks() {
    const int64_t lastFrame = fileFramePos - 1;
    CWriteSeqBuffer out;
    if (markerCount > 0) {
        CWriteSeqBuffer cue;
        put32(cue, uint32_t(markerCount));
        bool anyLength = false;
        for (int32_t i = 0; i < markerCount; ++i) {
            const CMarker& m = *markers[i];
            put32(cue, uint32_t(m.id));
            put32(cue, uint32_t(clampFrame(m.position, lastFrame)));
            put32(cue, uint32_t(m.chunkId));
            put32(cue, 0);
            put32(cue, uint32_t(int64_t(blockAlign) * m.blockStart));
            put32(cue, uint32_t(int64_t(blockAlign) * m.sampleOffset));
            anyLength |= m.length > 0;
        }
        QEL_TRY(writeBuffered(out, kCue, cue, 0));
        CWriteSeqBuffer adtl;
        for (int32_t i = 0; anyLength && i < markerCount; ++i) {
            const CMarker& m = *markers[i];
            if (m.length == 0) continue;
            put32(adtl, kLtxt);
            put32(adtl, 20);
            put32(adtl, uint32_t(m.id));
            put32(adtl, uint32_t(m.length));
            put32(adtl, kRgn);
            put32(adtl, 0);
            put32(adtl, 0);
        }
        for (int32_t i = 0; i < markerCount; ++i) {
            const CMarker& m = *markers[i];
            // The size field is patched once the label's byte length is known.
            CWriteSeqBuffer label;
            int32_t length = 0;
            putTextBytes(label, m.label, length);
            put32(adtl, kLabl);
            put32(adtl, uint32_t(length + 5));
            put32(adtl, uint32_t(m.id));
            QEL_TRY(label.writeTo(adtl));
            putZeros(adtl, length % 2 == 0 ? 2 : 1);
        }
        QEL_TRY(writeBuffered(out, kLIST, adtl, kAdtl));
    }
    CWriteSeqBuffer info;
    putINFOString(info, CString("INAM"), infoName);
    putINFOString(info, CString("IENG"), infoEngineer);
    putINFOString(info, CString("ICOP"), infoCopyright);
    putINFOString(info, CString("ICMT"), infoComment);
    putINFOString(info, CString("ISFT"), infoSoftware);
    for (auto it = infoTags.begin(); it != infoTags.end(); ++it) putINFOString(info, (*it).key, (*it).value);
    if (info.getSize() > 0) QEL_TRY(writeBuffered(out, kLIST, info, kINFO));
    if (samplerInfo) {
        const CSamplerInfo& s = *samplerInfo;
        CWriteSeqBuffer smpl;
        for (int64_t v : {s.manufacturer, s.product, s.samplePeriod, s.midiUnityNote, s.midiPitchFraction,
                          s.smpteFormat, s.smpteOffset})
            put32(smpl, uint32_t(v));
        put32(smpl, uint32_t(s.loopCount));
        put32(smpl, uint32_t(s.samplerData.size()));
        for (int32_t i = 0; i < s.loopCount; ++i) {
            const CSampleLoop& l = s.loops[i];
            put32(smpl, uint32_t(l.cuePointId));
            put32(smpl, uint32_t(l.type));
            put32(smpl, uint32_t(clampFrame(l.start, lastFrame)));
            put32(smpl, uint32_t(clampFrame(l.end, lastFrame)));
            put32(smpl, uint32_t(l.fraction));
            put32(smpl, uint32_t(l.playCount));
        }
        (void)smpl.write(s.samplerData.data(), s.samplerData.size());
        QEL_TRY(writeBuffered(out, kSmpl, smpl, 0));
    }
    QEL_TRY(out.writeTo(fileWriter));
    return nullptr;
}

CErrorTrace* CWaveFile::writeSizes() {
    int64_t fileSize = 0;
    QEL_TRY(fileWriter.getSize(fileSize));
    const uint64_t riffSize = uint64_t(fileSize - 8);
    const uint64_t dataBytes = uint64_t(fileFramePos) * uint64_t(blockAlign);
    CFieldBytes f;
    if (riffSize < rf64Threshold) {
        f.u32(uint32_t(riffSize));
        QEL_TRY(fileWriter.setPosition(4));
        QEL_TRY(fileWriter.write(f.bytes, 4));
        QEL_TRY(fileWriter.setPosition(dataPosition + 4));
        f.count = 0;
        f.u32(uint32_t(dataBytes));
        QEL_TRY(fileWriter.write(f.bytes, 4));
        return nullptr;
    }
    f.u32(0xFFFFFFFFu);
    QEL_TRY(fileWriter.setPosition(4));
    QEL_TRY(fileWriter.write(f.bytes, 4));
    QEL_TRY(fileWriter.setPosition(dataPosition + 4));
    QEL_TRY(fileWriter.write(f.bytes, 4));
    QEL_TRY(fileWriter.setPosition(0));
    QEL_TRY(fileWriter.write("RF64", 4));
    f.count = 0;
    f.u32(kDs64);
    f.u32(28);
    for (uint64_t v : {riffSize, dataBytes, uint64_t(fileFramePos)}) {
        f.u32(uint32_t(v));
        f.u32(uint32_t(v >> 32));
    }
    f.u32(0);
    QEL_TRY(fileWriter.setPosition(12));
    QEL_TRY(fileWriter.write(f.bytes, f.count));
    return nullptr;
}

}  // namespace qel
