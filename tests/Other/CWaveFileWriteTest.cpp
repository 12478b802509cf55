// Writing audio files: exact bytes against an independent Python model (dither included, with injected
// seeds), the RF64 promotion, metadata read back, the format check, and ffmpeg's decode of what we wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "Other/CWaveFile.h"
#include "WaveTestSupport.h"

using namespace qel;
using namespace qel::wavetest;
using qel::test::takeMessage;
using qel::test::toStd;

namespace {

uint64_t gNextSeed = 1000;
uint64_t testSeed() { return ++gNextSeed; }

// The model's test signal (exact in binary floating point, partly beyond full scale).
double signal(int64_t i, int64_t c) { return double((i * 7919 + c * 104729) % 65536 - 32768) / 32768.0 * 1.25; }

struct WriteCase {
    const char* name;
    int32_t channels;
    double rate;
    int32_t physical, real;
    bool isFloat;
    uint64_t mask;
    int32_t frames;
    uint64_t rf64Threshold;
};

const WriteCase kCases[] = {
    {"empty16", 1, 44100, 16, 16, false, 0, 0, 0xFFFFFFFF},
    {"dither16", 2, 48000, 16, 16, false, 0, 40000, 0xFFFFFFFF},
    {"mono24", 1, 44100.5, 24, 24, false, 0, 3, 0xFFFFFFFF},
    {"ext20in24", 2, 96000, 24, 20, false, 3, 700, 0xFFFFFFFF},
    {"u8", 3, 22050.4, 8, 8, false, 0, 101, 0xFFFFFFFF},
    {"float32", 2, 44100, 32, 32, true, 0, 5, 0xFFFFFFFF},
    {"rf64", 1, 8000, 16, 16, false, 0, 5, 50},
};

void setFormat(CWaveFile& f, const WriteCase& c) {
    f.channelCount = c.channels;
    f.sampleRate = c.rate;
    f.physicalBits = c.physical;
    f.realBits = c.real;
    f.isFloat = c.isFloat;
    f.channelMask = c.mask;
    f.blockAlign = c.channels * c.physical / 8;
}

// Writes the model's signal in uneven pieces (so block boundaries fall inside calls).
void writeSignal(CWaveFile& f, int32_t frames) {
    const int32_t channels = f.channelCount;
    std::vector<std::vector<double>> planes(size_t(channels), std::vector<double>(static_cast<size_t>(frames)));
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i) planes[size_t(c)][size_t(i)] = signal(i, c);
    int32_t done = 0;
    for (int32_t piece = 1; done < frames; piece = piece * 3 + 7) {
        const int32_t n = std::min(piece, frames - done);
        std::vector<const double*> pointers;
        for (auto& p : planes) pointers.push_back(p.data() + done);
        ASSERT_EQ(f.writeSamples(pointers.data(), n), nullptr);
        done += n;
    }
}

Bytes golden(const char* name) {
    const std::string path = tempPath(std::string("golden_") + name);
    EXPECT_TRUE(run(std::string("python3 '") + QEL_WAVE_GOLDEN + "' " + name + " '" + path + "'"));
    Bytes b = readBytes(path);
    std::remove(path.c_str());
    return b;
}

void fillMetadata(CWaveFile& f) {
    const struct {
        int64_t id, position, blockStart, sampleOffset, length;
        const char* label;
    } markers[] = {{1, 10, 0, 0, 0, "ab"}, {2, -3, 1, 2, 4410, ""}, {7, 1, 0, 0, 0, "xyz"}};
    for (const auto& m : markers) {
        CWaveFile::CMarker& added = f.addMarker();
        added.id = m.id;
        added.position = m.position;
        added.blockStart = m.blockStart;
        added.sampleOffset = m.sampleOffset;
        added.length = m.length;
        added.label = m.label;
    }
    f.infoName = "abc";
    f.infoComment = "abcd";
    f.infoSoftware = "tool";
    f.infoTags.getOrAdd(CString("IART"))->value = "me";
    CWaveFile::CSamplerInfo& s = f.newSamplerInfo();
    s.manufacturer = 1;
    s.product = 2;
    s.samplePeriod = 3;
    s.midiUnityNote = 60;
    s.loops.add(s.loopCount, CWaveFile::CSampleLoop{5, 0, 1, 9, 0, 0});
    s.samplerData.setSize(3);
    for (uint8_t i = 0; i < 3; ++i) s.samplerData.data()[i] = uint8_t(i + 1);
    CWaveFile::CBroadcastInfo& b = f.newBroadcastInfo();
    b.description = "desc";
    b.originator = "origin";
    b.originatorReference = "ref";
    b.originationDate = "2026-12-12";
    b.originationTime = "10:11:12";
    b.timeReference = 0x100000002ull;
    b.version = 7;  // always written as 1
    for (int i = 0; i < 64; ++i) b.umid[i] = uint8_t(i);
}

}  // namespace

TEST(CWaveFileWrite, BytesEqualTheIndependentModel) {
    for (const WriteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath(std::string(c.name) + ".wav");
        CWaveFile f;
        setFormat(f, c);
        f.setRF64Threshold(c.rf64Threshold);
        f.setDitherSeedSource(testSeed);
        gNextSeed = 1000;
        ASSERT_EQ(takeMessage(f.createFile(CString(path.c_str()))), "<success>");
        writeSignal(f, c.frames);
        ASSERT_EQ(takeMessage(f.finishFile()), "<success>");
        const Bytes written = readBytes(path);
        EXPECT_TRUE(written == golden(c.name)) << "differs from the model";
        if (std::string(c.name) == "empty16") {
            EXPECT_EQ(written.size(), 80u);
        }
        // Our reader gives back what ffmpeg decodes from the written file.
        CWaveFile r;
        ASSERT_EQ(takeMessage(r.open(CString(path.c_str()))), "<success>");
        EXPECT_EQ(r.frameCount, c.frames);
        EXPECT_EQ(r.isRF64File(), c.rf64Threshold != 0xFFFFFFFF);
        const std::vector<double> ours = readAll(r);
        if (haveTool("ffmpeg") && c.frames > 0) expectSameBits(ours, ffmpegDecode(path), c.name);
        std::remove(path.c_str());
    }
}

TEST(CWaveFileWrite, MetadataBytesAndReadBack) {
    const std::string path = tempPath("meta.wav");
    CWaveFile f;
    setFormat(f, {"meta", 2, 48000, 24, 24, false, 0, 3, 0xFFFFFFFF});
    fillMetadata(f);
    f.setDitherSeedSource(testSeed);
    gNextSeed = 1000;
    ASSERT_EQ(f.createFile(CString(path.c_str())), nullptr);
    writeSignal(f, 3);
    ASSERT_EQ(f.finishFile(), nullptr);
    EXPECT_TRUE(readBytes(path) == golden("meta")) << "differs from the model";

    CWaveFile r;
    ASSERT_EQ(takeMessage(r.open(CString(path.c_str()))), "<success>");
    ASSERT_EQ(r.getMarkerCount(), 3);
    EXPECT_EQ(r.getMarker(0).position, 2);   // clamped to the last frame
    EXPECT_EQ(r.getMarker(1).position, 0);
    EXPECT_EQ(r.getMarker(1).blockStart, 1);
    EXPECT_EQ(r.getMarker(1).sampleOffset, 2);
    EXPECT_EQ(r.getMarker(1).length, 4410);
    EXPECT_EQ(toStd(r.getMarker(0).label), "ab");
    EXPECT_EQ(toStd(r.getMarker(2).label), "xyz");
    EXPECT_EQ(toStd(r.infoName), "abc");
    EXPECT_EQ(toStd(r.infoComment), "abcd");
    EXPECT_EQ(toStd(r.infoSoftware), "tool");
    ASSERT_NE(r.infoTags.find(CString("IART")), nullptr);
    EXPECT_EQ(toStd(r.infoTags.find(CString("IART"))->value), "me");
    ASSERT_NE(r.samplerInfo, nullptr);
    EXPECT_EQ(r.samplerInfo->midiUnityNote, 60);
    ASSERT_EQ(r.samplerInfo->loopCount, 1);
    EXPECT_EQ(r.samplerInfo->loops[0].end, 2);
    EXPECT_EQ(r.samplerInfo->samplerData.size(), 3);
    ASSERT_NE(r.broadcastInfo, nullptr);
    EXPECT_EQ(toStd(r.broadcastInfo->originationDate), "2026-12-12");
    EXPECT_EQ(r.broadcastInfo->timeReference, 0x100000002ull);
    EXPECT_EQ(r.broadcastInfo->version, 1);
    EXPECT_EQ(toStd(r.broadcastInfo->codingHistory), "A=PCM,F=48000,W=24,M=stereo,T=tool\r\n");
    // Closing drops the metadata and keeps the format.
    ASSERT_EQ(r.close(), nullptr);
    EXPECT_EQ(r.getMarkerCount(), 0);
    EXPECT_EQ(r.samplerInfo, nullptr);
    EXPECT_TRUE(r.infoName.isEmpty());
    EXPECT_EQ(r.frameCount, 3);
    std::remove(path.c_str());
}

TEST(CWaveFileWrite, FormatsTheEncoderCannotWriteAreRefused) {
    const struct {
        int32_t channels, align, physical, real;
        bool isFloat;
        const char* message;
    } cases[] = {
        {2, 5, 16, 16, false, "Block align '5' does not fit 2 channels of 16 bits."},
        {0, 0, 16, 16, false, "Unsupported channel count '0'."},
        {257, 514, 16, 16, false, "Unsupported channel count '257'."},
        {1, 2, 16, 20, false, "Unsupported real bit depth '20' (physical '16')."},
        {1, 8, 64, 64, true, "<success>"},
    };
    const std::string path = tempPath("refused.wav");
    for (const auto& c : cases) {
        CWaveFile f;
        f.sampleRate = 44100;
        f.channelCount = c.channels;
        f.blockAlign = c.align;
        f.physicalBits = c.physical;
        f.realBits = c.real;
        f.isFloat = c.isFloat;
        EXPECT_EQ(takeMessage(f.createFile(CString(path.c_str()))), c.message);
    }
    std::remove(path.c_str());
}

TEST(CWaveFileWrite, DitherGeneratorAndQuantiser) {
    CWaveFile::CDitherState s = {1, 0, 0};
    const uint64_t o = CWaveFile::ditherStep(s);
    EXPECT_EQ(s.hash, 0xAAAAAAABAAAAAAAAull);
    EXPECT_EQ(s.lcg, 0x5555555555555556ull);
    EXPECT_EQ(s.seed, 0xAAAAAAABAAAAAAABull);
    EXPECT_EQ(o, 0x5555555455555556ull);
    EXPECT_EQ(CWaveFile::ditherNoise(o), 2.0 / 4294967296.0);

    // Full scale and beyond clip; 20 significant bits in 24 are multiples of 16 except at the top clip.
    const std::string path = tempPath("quant.wav");
    CWaveFile f;
    setFormat(f, {"q", 1, 48000, 24, 20, false, 0, 0, 0});
    // A seed of its own: the process's seeds depend on what ran before, and the dither decides whether 1.0
    // reaches the top clip.
    f.setDitherSeedSource(testSeed);
    gNextSeed = 1000;
    ASSERT_EQ(f.createFile(CString(path.c_str())), nullptr);
    const double values[] = {1.5, 1.0, -1.0, -1.5, 0.0, 0.3, NAN, 1e300};
    const double* channels[1] = {values};
    ASSERT_EQ(f.writeSamples(channels, 8), nullptr);
    ASSERT_EQ(f.finishFile(), nullptr);
    const Bytes b = readBytes(path);
    std::vector<int32_t> stored;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t* p = b.data() + 80 + 3 * i - 8 + 8;  // samples follow the 80-byte header
        stored.push_back(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8);
    }
    EXPECT_EQ(stored[0], 8388607);
    EXPECT_EQ(stored[1], 8388607);
    EXPECT_TRUE(stored[2] == -8388608 || stored[2] == -8388592) << stored[2];
    EXPECT_EQ(stored[3], -8388608);
    EXPECT_EQ(stored[6], 0);
    EXPECT_EQ(stored[7], 8388607);
    for (int i : {4, 5}) EXPECT_EQ(stored[size_t(i)] % 16, 0) << i;
    EXPECT_LE(std::abs(stored[4]), 16);
    std::remove(path.c_str());
}

TEST(CWaveFileWrite, CopiedMarkersFollowTheSampleRate) {
    CWaveFile from, to;
    from.sampleRate = 48000;
    to.sampleRate = 44100;
    from.addMarker().position = 48000;
    from.addMarker().position = 1;
    from.newBroadcastInfo().timeReference = 96000;
    to.copyMarkers(from);
    ASSERT_EQ(to.getMarkerCount(), 2);
    EXPECT_EQ(to.getMarker(0).position, 44100);
    EXPECT_EQ(to.getMarker(1).position, 1);
    ASSERT_NE(to.broadcastInfo, nullptr);
    EXPECT_EQ(to.broadcastInfo->timeReference, 88200u);
}

// Every prefix of a file with every kind of chunk, and every 32-bit field overwritten with lying values:
// opening and reading either succeed or fail with a record, never crash or read outside the file.
TEST(CWaveFileWrite, DamagedFilesAreRefusedWithoutACrash) {
    const std::string path = tempPath("damaged.wav");
    CWaveFile f;
    setFormat(f, {"damaged", 2, 48000, 24, 24, false, 0, 0, 0xFFFFFFFF});
    fillMetadata(f);
    ASSERT_EQ(f.createFile(CString(path.c_str())), nullptr);
    writeSignal(f, 20);
    ASSERT_EQ(f.finishFile(), nullptr);
    const Bytes whole = readBytes(path);
    std::remove(path.c_str());
    auto tryRead = [](const Bytes& bytes) {
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CWaveFile r;
        CErrorTrace* err = r.openFile(&reader);
        if (err != nullptr) {
            freeErrorTrace(err);
            return false;
        }
        double a[64], b[64];
        double* channels[2] = {a, b};
        int32_t got = 0;
        if (r.channelCount > 2) return true;
        while ((err = r.readSamples(channels, 64, got)) == nullptr && got > 0) {
        }
        freeErrorTrace(err);
        return true;
    };
    int opened = 0;
    for (size_t length = 0; length < whole.size(); ++length) opened += tryRead(Bytes(whole.begin(), whole.begin() + long(length)));
    // The RIFF size announces the whole file, so the walk of every prefix meets a missing chunk header.
    EXPECT_EQ(opened, 0);
    for (size_t at = 0; at + 4 <= whole.size(); at += 2)
        for (uint32_t lie : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u}) {
            Bytes bytes = whole;
            std::memcpy(bytes.data() + at, &lie, 4);
            tryRead(bytes);
        }
}

TEST(CWaveFileWrite, RF64FromTheThresholdOnAndWideLabelsAsUtf8) {
    const std::string path = tempPath("threshold.wav");
    // 80 bytes of header and 5 mono 16-bit frames: RIFF size 82.
    for (uint64_t threshold : {uint64_t(82), uint64_t(83)}) {
        CWaveFile f;
        setFormat(f, {"t", 1, 8000, 16, 16, false, 0, 5, 0});
        f.setRF64Threshold(threshold);
        ASSERT_EQ(f.createFile(CString(path.c_str())), nullptr);
        writeSignal(f, 5);
        ASSERT_EQ(f.finishFile(), nullptr);
        const Bytes b = readBytes(path);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), threshold == 82 ? "RF64" : "RIFF");
    }
    // A label with characters beyond 8 bits is written as its UTF-8 bytes.
    CWaveFile f;
    setFormat(f, {"t", 1, 8000, 16, 16, false, 0, 5, 0});
    CWaveFile::CMarker& m = f.addMarker();
    const char32_t wide[] = {U'a', U'\u20AC', 0};
    m.label.assignWide(wide);
    ASSERT_EQ(f.createFile(CString(path.c_str())), nullptr);
    ASSERT_EQ(f.finishFile(), nullptr);
    CWaveFile r;
    ASSERT_EQ(r.open(CString(path.c_str())), nullptr);
    ASSERT_EQ(r.getMarkerCount(), 1);
    EXPECT_EQ(test::toStd(r.getMarker(0).label), "a\xE2\x82\xAC");
    std::remove(path.c_str());
}
