// CWaveFile: the framework's audio-file object. It reads uncompressed PCM and IEEE float audio from RIFF
// WAVE, RF64, WAVE64, AIFF and AIFF-C files and delivers it as one array of doubles per channel (full scale
// +-1.0), and it writes RIFF WAVE files that turn into RF64 when they outgrow 32-bit sizes. Besides the
// samples it carries text tags, markers, sampler data and the broadcast extension.
//
// Reading:
//     CWaveFile in;
//     if (CErrorTrace* e = in.open(path)) ...            // or openFile(stream) on any positionable stream
//     // in.sampleRate, in.channelCount, in.frameCount (frames), in.isFloat, in.realBits ...
//     double* channels[in.channelCount];                 // each with room for n doubles
//     int32_t got;
//     while (!(e = in.readSamples(channels, n, got)) && got != -1) ...   // got frames, -1 at the end
//     in.close();
// setSamplePos and skipSamples move the read position in frames.
//
// Writing:
//     CWaveFile out;
//     out.copyFormat(in);            // or set sampleRate, channelCount, isFloat, blockAlign, physicalBits,
//                                    // realBits, channelMask (0 = plain "fmt ", else extensible)
//     out.createFile(path);          // refuses a format the encoder cannot write
//     out.writeSamples(channels, n); // any number of times
//     out.finishFile();              // trailing chunks, sizes; closes the file. Without it the file is useless.
// Integer output is dithered with triangular noise of one step of the realBits grid; float output is
// written as is. Markers, texts and sampler data are written by finishFile, the broadcast extension by
// createFile.
//
// Threads: no locks; one thread uses an object at a time. Samples move through one buffer of at most 16384
// frames that is sized when reading starts or a file is created; reading and writing allocate nothing per
// call. Every operation that can fail returns an error record (null on success) and stops at the first
// failure; the record names the stream's or the format's fault.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CFile.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"

namespace qel {

class CInputStream;
class COutputStream;
class CWriteSeqBuffer;
struct CErrorTrace;

// The format record and the metadata, without the file machinery.
class CWaveFileBase : public CCheckedObject {
public:
    // A cue point or WAVE64 marker. blockStart and sampleOffset are bytes while a file is walked and
    // frames once it is open (the writer writes them back as bytes).
    struct CMarker {
        int64_t id = 0;
        int64_t position = 0;       // frames
        int64_t chunkId = 0;        // always "data"
        int64_t blockStart = 0;
        int64_t sampleOffset = 0;
        int64_t length = 0;         // region length in frames, 0 for none
        CString label;
    };
    struct CSampleLoop {
        int64_t cuePointId, type, start, end, fraction, playCount;
    };
    struct CSamplerInfo {
        int64_t manufacturer = 0, product = 0, samplePeriod = 0, midiUnityNote = 0, midiPitchFraction = 0;
        int64_t smpteFormat = 0, smpteOffset = 0;
        CArrayStorage<CSampleLoop> loops;
        int32_t loopCount = 0;
        CByteBuffer samplerData;
    };
    struct CBroadcastInfo {
        CString description, originator, originatorReference, originationDate, originationTime;
        uint64_t timeReference = 0;
        uint16_t version = 0;
        uint8_t umid[64] = {};
        uint8_t reserved[190] = {};     // loudness fields and the reserved area, kept unparsed
        CString codingHistory;
    };
    // GUID as stored in WAVE64 and extensible format chunks.
    struct CGUID {
        uint32_t data1;
        uint16_t data2, data3;
        uint8_t data4[8];
        bool operator==(const CGUID& o) const;
    };

    CWaveFileBase() = default;
    ~CWaveFileBase() override;
    CWaveFileBase(const CWaveFileBase&) = delete;
    CWaveFileBase& operator=(const CWaveFileBase&) = delete;

    // Format, sampleRate, channelCount, isFloat, blockAlign, physicalBits, realBits and channelMask only.
    void copyFormat(const CWaveFileBase& other);
    // The five texts and the other tags, replaced by copies.
    void copyTextInfo(const CWaveFileBase& other);
    // The markers replaced by copies, and the sampler and broadcast records when the other has them, with
    // their frame positions converted to this object's sample rate (rounded, halves away from zero).
    void copyMarkers(const CWaveFileBase& other);

    int32_t getMarkerCount() const { return markerCount; }
    CMarker& getMarker(int32_t i) { return *markers[i]; }
    const CMarker& getMarker(int32_t i) const { return *markers[i]; }
    // Appends an empty marker (chunkId "data") and returns it.
    CMarker& addMarker();
    // Frees every marker and the sampler and broadcast records, empties the texts and tags.
    void clearMetadata();
    // Installs a new zeroed record (the previous one is freed) and returns it.
    CSamplerInfo& newSamplerInfo();
    CBroadcastInfo& newBroadcastInfo();
    // Stores a tag's text: INAM, IENG, ICOP, ICMT and ISFT into their members, any other into infoTags.
    void setInfoTag(const CString& tag, const CString& text);

    // Format record.
    double sampleRate = 0.0;
    int32_t channelCount = 0;       // 1 to 256
    int64_t frameCount = 0;
    bool isFloat = false;
    int32_t blockAlign = 0;         // bytes per frame
    int32_t physicalBits = 0;       // bits a sample occupies: 8, 16, 24, 32 (integer), 32, 64 (float)
    int32_t realBits = 0;           // significant bits, in the upper bits of the container
    uint64_t channelMask = 0;       // speaker mask of an extensible format chunk

    // Metadata (all owned).
    CString infoName, infoEngineer, infoCopyright, infoComment, infoSoftware;
    CStringMap infoTags;            // any other four-character tag -> text
    CSamplerInfo* samplerInfo = nullptr;
    CBroadcastInfo* broadcastInfo = nullptr;

protected:
    CPtrArray<CMarker> markers;
    int32_t markerCount = 0;
};

class CWaveFile : public CWaveFileBase {
public:
    // Frames moved between the stream and the caller per refill and written per block.
    static constexpr int32_t kBufferFrames = 16384;

    CWaveFile() = default;
    ~CWaveFile() override;

    // --- Reading ---
    // Opens the file and reads its header (openFile).
    [[nodiscard]] CErrorTrace* open(const CString& path);
    // Recognises and walks the container on a stream the caller keeps alive while reading, then positions
    // at frame 0. Metadata held from an earlier file is dropped first.
    [[nodiscard]] CErrorTrace* openFile(CPosInputStream* stream);
    // Next frame that readSamples delivers: 0 to frameCount.
    [[nodiscard]] CErrorTrace* setSamplePos(int64_t frame);
    // Fills elements 0..k-1 of each of the channelCount arrays with k <= n frames and reports k, or -1 at
    // the end of the data. n = 0 reports 0 (or -1 at the end).
    [[nodiscard]] virtual CErrorTrace* readSamples(double* const* channels, int32_t n, int32_t& framesRead);
    // Moves forward by up to n frames and reports how many, or -1 at the end.
    [[nodiscard]] CErrorTrace* skipSamples(int32_t n, int32_t& framesSkipped);
    // Closes the object's own file and drops the metadata; the format and frame count stay.
    [[nodiscard]] CErrorTrace* close();

    // --- Writing (RIFF WAVE / RF64) ---
    [[nodiscard]] CErrorTrace* createFile(const CString& path);
    // Appends n frames: element j of each channel's array is frame j.
    [[nodiscard]] CErrorTrace* writeSamples(const double* const* channels, int32_t n);
    [[nodiscard]] CErrorTrace* finishFile();

    // --- Format check (also run by every format reader and by createFile) ---
    [[nodiscard]] CErrorTrace* checkFormat();

    // --- Test seams ---
    // The RIFF size from which finishFile writes RF64 (default 0xFFFFFFFF).
    void setRF64Threshold(uint64_t bytes) { rf64Threshold = bytes; }
    // Where initQuantizer takes each channel's seed (default: the process-wide seed source).
    void setDitherSeedSource(uint64_t (*source)()) { seedSource = source; }

    // Where the samples start in the stream (reading) or where the "data" header lies (writing).
    int64_t getDataPosition() const { return dataPosition; }
    int64_t getDataSize() const { return dataSize; }
    bool isRF64File() const { return isRF64; }
    bool isWave64File() const { return isWave64; }
    bool isLittleEndianData() const { return isLittleEndian; }

    // The dither generator: one step on (seed, lcg, hash), and the noise value in (-1, 1) of its output.
    struct CDitherState {
        uint64_t seed, lcg, hash;
    };
    static uint64_t ditherStep(CDitherState& state);
    static double ditherNoise(uint64_t output);
    // The 80-bit extended float of AIFF, from its ten bytes.
    static double extendedToDouble(const uint8_t bytes[10]);

private:
    // Chunk walks and readers (CWaveFileChunks.cpp, CWaveFileMeta.cpp).
    [[nodiscard]] CErrorTrace* readWAVE(int64_t& remaining);
    [[nodiscard]] CErrorTrace* readAIFF(int64_t& remaining);
    [[nodiscard]] static CErrorTrace* checkDataLeft(int64_t& remaining, int64_t required);
    [[nodiscard]] CErrorTrace* readWAVEChunkHeader(int64_t& remaining, uint64_t& code, int64_t& size,
                                                   int64_t& next, bool padMustFit);
    [[nodiscard]] CErrorTrace* readAIFFChunkHeader(int64_t& remaining, uint64_t& code, int64_t& size,
                                                   int64_t& next, bool padMustFit);
    [[nodiscard]] CErrorTrace* readWAVEFormat(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEds64(int64_t size, int64_t& riffSize, int64_t& ds64DataSize);
    [[nodiscard]] CErrorTrace* readAIFFFormat(int64_t size, uint32_t formType);
    [[nodiscard]] CErrorTrace* readAIFFText(CString& target, int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEcue(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVELIST(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEListADTLlabl(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEListADTLltxt(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEsmpl(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVEbext(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVE64SummaryList(int64_t size);
    [[nodiscard]] CErrorTrace* readWAVE64Markers(int64_t size);
    [[nodiscard]] CErrorTrace* readNarrowString(CString& target, int32_t count);
    [[nodiscard]] CErrorTrace* readBWFString(CString& target, int64_t count, int64_t& remaining);
    [[nodiscard]] CErrorTrace* readUnicodeString(CString& target, int64_t count, int64_t& remaining);
    [[nodiscard]] CErrorTrace* readGUID(CGUID& guid);
    [[nodiscard]] CErrorTrace* readU16(uint16_t& value);
    [[nodiscard]] CErrorTrace* readU32(uint32_t& value);
    [[nodiscard]] CErrorTrace* readU64(uint64_t& value);
    [[nodiscard]] CErrorTrace* readU16BE(uint16_t& value);
    [[nodiscard]] CErrorTrace* readU32BE(uint32_t& value);
    [[nodiscard]] CErrorTrace* seekTo(int64_t position);
    CMarker* findMarker(int64_t id);

    // Writing helpers (CWaveFileWrite.cpp, CWaveFileWriteMeta.cpp).
    [[nodiscard]] CErrorTrace* checkWriteFormat();
    [[nodiscard]] CErrorTrace* writeWAVEFormat(bool forceExtensible);
    [[nodiscard]] CErrorTrace* writeGUID(const CGUID& guid);
    // Writes a chunk whose body was built in a buffer (listType != 0: a LIST of that type), padded to even.
    [[nodiscard]] CErrorTrace* writeBuffered(COutputStream& stream, uint32_t id, const CWriteSeqBuffer& body,
                                             uint32_t listType);
    [[nodiscard]] CErrorTrace* writeTrailingChunks();
    [[nodiscard]] CErrorTrace* writeSizes();
    void addCodingHistory(CBroadcastInfo& record) const;
    uint32_t roundedSampleRate() const;

    // Samples (CWaveFileSamples.cpp).
    void decodeChannel(int32_t channel, const uint8_t* frames, int32_t count, double* out) const;
    void encodeChannel(int32_t channel, const double* in, int32_t firstFrame, int32_t count);
    void initQuantizer();
    // Makes room in ioBuffer for frames whole frames.
    void sizeBuffer(int32_t frames);

    // Container and stream state.
    int64_t dataPosition = 0;
    int64_t dataSize = 0;
    bool isLittleEndian = true;
    bool isUnsigned8Bit = true;
    bool hasFormat = false;
    bool hasData = false;
    bool isRF64 = false;
    bool useDS64Sizes = false;
    bool hasDS64 = false;
    bool isWave64 = false;
    CFileReader fileReader;
    CPosInputStream* inputStream = nullptr;
    int64_t streamPosition = 0;
    int64_t fileFramePos = 0;
    CByteBuffer ioBuffer;
    int32_t bufferFrames = 0;
    int32_t bufferPos = 0;
    CFileWriter fileWriter;

    // Integer output state.
    CArrayStorage<CDitherState> ditherStates;
    int32_t ditherCount = 0;
    double quantScale = 0.0;
    int32_t quantShift = 0;

    uint64_t rf64Threshold = 0xFFFFFFFFull;
    uint64_t (*seedSource)() = nullptr;
};

}  // namespace qel
