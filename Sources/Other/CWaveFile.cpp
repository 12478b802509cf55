// The audio-file object's metadata records, opening, the two container walks and frame reading.
#include "Other/CWaveFile.h"

#include <cmath>
#include <cstring>

#include "Other/CWaveFileInternal.h"

namespace qel {

using namespace wavefile;

namespace {

// The WAVE64 file header and form GUIDs.
constexpr CWaveFileBase::CGUID kGuidRiff = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
constexpr CWaveFileBase::CGUID kGuidWave = {0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};

int64_t roundHalfAway(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return v >= 0 ? int64_t(std::floor(v + 0.5)) : -int64_t(std::floor(0.5 - v));
}

}  // namespace

// --- CWaveFileBase ---

bool CWaveFileBase::CGUID::operator==(const CGUID& o) const {
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

CWaveFileBase::~CWaveFileBase() { clearMetadata(); }

void CWaveFileBase::copyFormat(const CWaveFileBase& other) {
    sampleRate = other.sampleRate;
    channelCount = other.channelCount;
    isFloat = other.isFloat;
    blockAlign = other.blockAlign;
    physicalBits = other.physicalBits;
    realBits = other.realBits;
    channelMask = other.channelMask;
}

void CWaveFileBase::copyTextInfo(const CWaveFileBase& other) {
    infoName = other.infoName;
    infoEngineer = other.infoEngineer;
    infoCopyright = other.infoCopyright;
    infoComment = other.infoComment;
    infoSoftware = other.infoSoftware;
    infoTags = other.infoTags;
}

void CWaveFileBase::copyMarkers(const CWaveFileBase& other) {
    const double ratio = other.sampleRate != 0.0 ? sampleRate * (1.0 / other.sampleRate) : 1.0;
    auto convert = [ratio](int64_t v) { return roundHalfAway(double(v) * ratio); };
    while (markerCount > 0) delete markers[--markerCount];
    for (int32_t i = 0; i < other.markerCount; ++i) {
        const CMarker& from = *other.markers[i];
        CMarker& m = addMarker();
        m = from;
        m.position = convert(from.position);
        m.blockStart = convert(from.blockStart);
        m.sampleOffset = convert(from.sampleOffset);
        m.length = convert(from.length);
    }
    if (other.samplerInfo) {
        const CSamplerInfo& from = *other.samplerInfo;
        CSamplerInfo& s = newSamplerInfo();
        s.manufacturer = from.manufacturer;
        s.product = from.product;
        s.samplePeriod = from.samplePeriod;
        s.midiUnityNote = from.midiUnityNote;
        s.midiPitchFraction = from.midiPitchFraction;
        s.smpteFormat = from.smpteFormat;
        s.smpteOffset = from.smpteOffset;
        s.loops.setCapacity(from.loopCount);
        for (int32_t i = 0; i < from.loopCount; ++i) {
            CSampleLoop loop = from.loops[i];
            loop.start = convert(loop.start);
            loop.end = convert(loop.end);
            s.loops.add(s.loopCount, loop);
        }
        s.samplerData = from.samplerData;
    }
    if (other.broadcastInfo) {
        const CBroadcastInfo& from = *other.broadcastInfo;
        CBroadcastInfo& b = newBroadcastInfo();
        b = from;
        b.timeReference = uint64_t(convert(int64_t(from.timeReference)));
    }
}

CWaveFileBase::CMarker& CWaveFileBase::addMarker() {
    CMarker* m = new CMarker;
    m->chunkId = kData;
    markers.add(markerCount, m);
    return *m;
}

void CWaveFileBase::clearMetadata() {
    infoName = "";
    infoEngineer = "";
    infoCopyright = "";
    infoComment = "";
    infoSoftware = "";
    infoTags.clear();
    while (markerCount > 0) delete markers[--markerCount];
    delete samplerInfo;
    samplerInfo = nullptr;
    delete broadcastInfo;
    broadcastInfo = nullptr;
}

CWaveFileBase::CSamplerInfo& CWaveFileBase::newSamplerInfo() {
    delete samplerInfo;
    samplerInfo = new CSamplerInfo;
    return *samplerInfo;
}

CWaveFileBase::CBroadcastInfo& CWaveFileBase::newBroadcastInfo() {
    delete broadcastInfo;
    broadcastInfo = new CBroadcastInfo;
    return *broadcastInfo;
}

void CWaveFileBase::setInfoTag(const CString& tag, const CString& text) {
    if (tag == "ISFT") infoSoftware = text;
    else if (tag == "ICMT") infoComment = text;
    else if (tag == "ICOP") infoCopyright = text;
    else if (tag == "IENG") infoEngineer = text;
    else if (tag == "INAM") infoName = text;
    else infoTags.getOrAdd(tag)->value = text;
}

// --- CWaveFile: opening ---

CWaveFile::~CWaveFile() = default;

CErrorTrace* CWaveFile::open(const CString& path) {
    QEL_TRY(fileReader.open(path, false));
    QEL_TRY(openFile(&fileReader));
    return nullptr;
}

CErrorTrace* CWaveFile::openFile(CPosInputStream* stream) {
    // Metadata of a file read before would otherwise mix with this one's.
    clearMetadata();
    inputStream = stream;
    isWave64 = false;
    hasFormat = hasData = isRF64 = useDS64Sizes = hasDS64 = false;
    isLittleEndian = true;
    isUnsigned8Bit = true;
    dataPosition = dataSize = 0;

    uint32_t id = 0;
    QEL_TRY(readU32(id));
    if (id == kRIFF || id == kRF64) {
        uint32_t size = 0;
        QEL_TRY(readU32(size));
        int64_t remaining = size;
        streamPosition = 8;
        isRF64 = id == kRF64;
        useDS64Sizes = isRF64 && size == 0xFFFFFFFFu;
        QEL_TRY(readWAVE(remaining));
    } else if (id == kFORM) {
        uint32_t size = 0;
        QEL_TRY(readU32BE(size));
        int64_t remaining = size;
        streamPosition = 8;
        isLittleEndian = !isLittleEndian;
        isUnsigned8Bit = false;
        QEL_TRY(readAIFF(remaining));
    } else if (id == fourcc("riff")) {
        QEL_TRY(seekTo(0));
        CGUID guid;
        QEL_TRY(readGUID(guid));
        if (guid == kGuidRiff) {
            uint64_t size = 0;
            QEL_TRY(readU64(size));
            if (size < 24 || size > uint64_t(INT64_MAX))
                return QEL_FAIL(CString("@qelstr_CWaveFile_checkDataLeft_DataError Data composition error (left %1, required %2)."),
                                num(0), num(24));
            int64_t remaining = int64_t(size) - 24;
            streamPosition = 24;
            isWave64 = true;
            QEL_TRY(readWAVE(remaining));
        }
    } else {
        return QEL_FAIL(CString("@qelstr_CWaveFile_openFile_UnrecognizedFileType Unrecognized file type '%1'."), num(id));
    }
    if (!hasFormat || !hasData)
        return QEL_FAIL(CString("@qelstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data."));
    for (int32_t i = 0; i < markerCount; ++i) {
        markers[i]->blockStart /= blockAlign;
        markers[i]->sampleOffset /= blockAlign;
    }
    frameCount = dataSize / blockAlign;
    QEL_TRY(setSamplePos(0));
    return nullptr;
}

CErrorTrace* CWaveFile::readWAVE(int64_t& remaining) {
    if (isWave64) {
        QEL_TRY(checkDataLeft(remaining, 16));
        CGUID guid;
        QEL_TRY(readGUID(guid));
        if (!(guid == kGuidWave)) return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header."));
        streamPosition += 16;
    } else {
        QEL_TRY(checkDataLeft(remaining, 4));
        uint32_t form = 0;
        QEL_TRY(readU32(form));
        if (form != kWAVE)
            return QEL_FAIL(CString("@qelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE header ('%1')."), num(form));
        streamPosition += 4;
    }
    const int64_t headerSize = remaining + 4;  // the container size as the file header gave it
    // Eight bytes still hold a chunk header: the empty "data" chunk that closes a file of no frames.
    while (remaining >= 8) {
        const bool lastHeaderOnly = remaining < 9;
        uint64_t code = 0;
        int64_t size = 0, next = 0;
        CErrorTrace* err = readWAVEChunkHeader(remaining, code, size, next, false);
        if (err != nullptr) {
            if (lastHeaderOnly && !isWave64) {
                // Beyond the walk's former end: a chunk that does not fit ends the walk as before.
                freeErrorTrace(err);
                break;
            }
            return QEL_PASS(err);
        }
        switch (code) {
            case kFmt: QEL_TRY(readWAVEFormat(size)); break;
            case kDs64: {
                int64_t riffSize = 0;
                QEL_TRY(readWAVEds64(size, riffSize, dataSize));
                // Only the first "ds64" restates the container size; later ones would let the walk grow.
                if (useDS64Sizes && !hasDS64) remaining += riffSize - headerSize;
                hasDS64 = true;
                break;
            }
            case kData:
                dataPosition = streamPosition;
                dataSize = size;
                hasData = true;
                break;
            case kCue: QEL_TRY(readWAVEcue(size)); break;
            case kLIST: QEL_TRY(readWAVELIST(size)); break;
            case kSmpl: QEL_TRY(readWAVEsmpl(size)); break;
            case kBext: QEL_TRY(readWAVEbext(size)); break;
            case kWave64SummaryList: QEL_TRY(readWAVE64SummaryList(size)); break;
            case kWave64Markers: QEL_TRY(readWAVE64Markers(size)); break;
            default: break;
        }
        QEL_TRY(seekTo(next));
        streamPosition = next;
    }
    if (useDS64Sizes && !hasDS64) hasFormat = false;
    return nullptr;
}

CErrorTrace* CWaveFile::readAIFF(int64_t& remaining) {
    QEL_TRY(checkDataLeft(remaining, 4));
    uint32_t form = 0;
    QEL_TRY(readU32(form));
    if (form != kAIFF && form != kAIFC)
        return QEL_FAIL(CString("@qelstr_CWaveFile_readAIFF_InvalidHeader Invalid AIFF header ('%1')."), num(form));
    streamPosition += 4;
    int64_t streamSize = 0;
    QEL_TRY(inputStream->getSize(streamSize));
    while (remaining > 8) {
        uint64_t code = 0;
        int64_t size = 0, next = 0;
        if (CErrorTrace* err = readAIFFChunkHeader(remaining, code, size, next, false)) {
            // A damaged tail after the chunks that matter is tolerated.
            freeErrorTrace(err);
            break;
        }
        if (code == fourcc("COMM")) {
            QEL_TRY(readAIFFFormat(size, form));
        } else if (code == fourcc("SSND")) {
            int64_t left = size;
            QEL_TRY(checkDataLeft(left, 8));
            uint32_t offset = 0;
            QEL_TRY(readU32BE(offset));
            // The offset must stay inside the chunk, so that no read reaches beyond it.
            QEL_TRY(checkDataLeft(left, offset));
            dataPosition = streamPosition + 8 + offset;
            dataSize = left;
            hasData = true;
        } else if (code == fourcc("NAME")) {
            QEL_TRY(readAIFFText(infoName, size));
        } else if (code == fourcc("AUTH")) {
            QEL_TRY(readAIFFText(infoEngineer, size));
        } else if (code == fourcc("(c) ")) {
            QEL_TRY(readAIFFText(infoCopyright, size));
        } else if (code == fourcc("ANNO")) {
            QEL_TRY(readAIFFText(infoComment, size));
        }
        // A chunk that runs past the end of the stream is the damaged tail: it ends the walk like a header
        // that cannot be read, whether or not the stream can be positioned beyond its end.
        if (next > streamSize) break;
        QEL_TRY(seekTo(next));
        streamPosition = next;
    }
    return nullptr;
}

// --- Positioning and reading frames ---

void CWaveFile::sizeBuffer(int32_t frames) {
    const int64_t bytes = int64_t(blockAlign) * frames;
    if (ioBuffer.size() < bytes) ioBuffer.setSize(int32_t(bytes));
}

CErrorTrace* CWaveFile::setSamplePos(int64_t frame) {
    if (frame < 0 || frame > frameCount)
        return QEL_FAIL(CString("@qelstr_CWaveFile_setSamplePos_BeyondEndError Changing read position (%1) beyond available "
                                "sample data (%2) is not allowed."),
                        num(frame), num(frameCount));
    // A short file needs no more than its own frames in the buffer.
    sizeBuffer(int32_t(frameCount < kBufferFrames ? frameCount : kBufferFrames));
    bufferFrames = 0;
    bufferPos = 0;
    fileFramePos = frame;
    QEL_TRY(seekTo(dataPosition + frame * blockAlign));
    return nullptr;
}

CErrorTrace* CWaveFile::readSamples(double* const* channels, int32_t n, int32_t& framesRead) {
    int32_t k = 0;
    for (;;) {
        if (bufferPos == bufferFrames) {
            bufferPos = 0;
            const int64_t left = frameCount - fileFramePos;
            bufferFrames = int32_t(left < kBufferFrames ? left : kBufferFrames);
            if (bufferFrames <= 0) {
                bufferFrames = 0;
                framesRead = k == 0 ? -1 : k;
                return nullptr;
            }
            QEL_TRY(inputStream->read(ioBuffer.data(), bufferFrames * blockAlign));
            fileFramePos += bufferFrames;
        }
        if (n <= 0) {
            framesRead = k;
            return nullptr;
        }
        const int32_t m = n < bufferFrames - bufferPos ? n : bufferFrames - bufferPos;
        const uint8_t* frames = ioBuffer.data() + int64_t(bufferPos) * blockAlign;
        for (int32_t c = 0; c < channelCount; ++c) decodeChannel(c, frames, m, channels[c] + k);
        bufferPos += m;
        k += m;
        n -= m;
    }
}

CErrorTrace* CWaveFile::skipSamples(int32_t n, int32_t& framesSkipped) {
    int32_t k = 0;
    if (n < 0) n = 0;
    if (bufferPos < bufferFrames) {
        if (n <= 0) {
            framesSkipped = 0;
            return nullptr;
        }
        const int32_t m = n < bufferFrames - bufferPos ? n : bufferFrames - bufferPos;
        bufferPos += m;
        n -= m;
        k += m;
        if (n == 0) {
            framesSkipped = k;
            return nullptr;
        }
    }
    if (fileFramePos == frameCount) {
        framesSkipped = k == 0 ? -1 : k;
        return nullptr;
    }
    const int64_t left = frameCount - fileFramePos;
    const int64_t m = n < left ? n : left;
    QEL_TRY(seekTo(dataPosition + (fileFramePos + m) * blockAlign));
    fileFramePos += m;
    framesSkipped = int32_t(k + m);
    return nullptr;
}

CErrorTrace* CWaveFile::close() {
    if (inputStream == &fileReader) QEL_TRY(fileReader.close());
    clearMetadata();
    return nullptr;
}

}  // namespace qel
