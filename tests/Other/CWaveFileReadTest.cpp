// Reading audio files: every container and sample type against ffmpeg's decode, bit for bit; the frame
// reading protocol; the sample decoders and the 80-bit rate; and files that lie, damaged at every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "Other/CWaveFile.h"
#include "WaveTestSupport.h"

using namespace qel;
using namespace qel::wavetest;
using qel::test::takeMessage;

namespace {

// A test signal with full-scale extremes, a few values beyond them, and a deterministic noise body.
std::string makeSource(int32_t frames, int32_t channels) {
    std::vector<double> v(size_t(frames) * size_t(channels));
    uint32_t s = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        v[i] = (double(s >> 8) / 8388608.0 - 1.0) * 0.999;
    }
    v[0] = 1.0;
    v[1] = -1.0;
    v[2] = 1.5;
    v[3] = -0.0;
    const std::string path = tempPath("source.f64");
    writeBytes(path, Bytes(reinterpret_cast<uint8_t*>(v.data()), reinterpret_cast<uint8_t*>(v.data() + v.size())));
    return path;
}

struct FormatCase {
    const char* name;
    const char* tool;      // "ffmpeg" or "sox"
    const char* options;   // output options
    const char* extension;
    int32_t channels;
    bool isFloat;
    int32_t physicalBits;
    bool wave64, rf64;
};

const FormatCase kFormats[] = {
    {"wav_u8", "ffmpeg", "-c:a pcm_u8", "wav", 2, false, 8, false, false},
    {"wav_s16", "ffmpeg", "-c:a pcm_s16le", "wav", 1, false, 16, false, false},
    {"wav_s24", "ffmpeg", "-c:a pcm_s24le", "wav", 2, false, 24, false, false},
    {"wav_s32", "ffmpeg", "-c:a pcm_s32le", "wav", 2, false, 32, false, false},
    {"wav_f32", "ffmpeg", "-c:a pcm_f32le", "wav", 2, true, 32, false, false},
    {"wav_f64", "ffmpeg", "-c:a pcm_f64le", "wav", 1, true, 64, false, false},
    {"wav_extensible_4ch", "ffmpeg", "-c:a pcm_s16le", "wav", 4, false, 16, false, false},
    {"rf64_s24", "ffmpeg", "-rf64 always -c:a pcm_s24le", "wav", 2, false, 24, false, true},
    {"w64_s16", "ffmpeg", "-f w64 -c:a pcm_s16le", "w64", 2, false, 16, true, false},
    {"w64_s24", "ffmpeg", "-f w64 -c:a pcm_s24le", "w64", 1, false, 24, true, false},
    {"w64_f32", "ffmpeg", "-f w64 -c:a pcm_f32le", "w64", 2, true, 32, true, false},
    {"w64_f64", "ffmpeg", "-f w64 -c:a pcm_f64le", "w64", 2, true, 64, true, false},
    {"aiff_s8", "ffmpeg", "-f aiff -c:a pcm_s8", "aif", 1, false, 8, false, false},
    {"aiff_s16", "ffmpeg", "-f aiff -c:a pcm_s16be", "aif", 2, false, 16, false, false},
    {"aiff_s24", "ffmpeg", "-f aiff -c:a pcm_s24be", "aif", 2, false, 24, false, false},
    {"aiff_s32", "ffmpeg", "-f aiff -c:a pcm_s32be", "aif", 1, false, 32, false, false},
    {"aifc_f32", "ffmpeg", "-f aiff -c:a pcm_f32be", "aif", 2, true, 32, false, false},
    {"aifc_f64", "ffmpeg", "-f aiff -c:a pcm_f64be", "aif", 1, true, 64, false, false},
    {"aifc_sowt", "ffmpeg", "-f aiff -c:a pcm_s16le", "aif", 2, false, 16, false, false},
    {"sox_wav_s24_extensible", "sox", "-b 24 -e signed-integer", "wav", 3, false, 24, false, false},
    {"sox_aiff_s16", "sox", "-b 16 -e signed-integer", "aiff", 2, false, 16, false, false},
    {"sox_wav_u8", "sox", "-b 8 -e unsigned-integer", "wav", 1, false, 8, false, false},
};

}  // namespace

TEST(CWaveFile, EveryFormatDecodesLikeFfmpeg) {
    if (!haveTool("ffmpeg") || !haveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are needed (scripts/deps.sh)";
    constexpr int32_t kFrames = 20000;  // more than one buffer of 16384 frames
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const std::string source = makeSource(kFrames, c.channels);
        const std::string path = tempPath(std::string(c.name) + "." + c.extension);
        const std::string channels = std::to_string(c.channels);
        const std::string cmd =
            std::string(c.tool) == "ffmpeg"
                ? "ffmpeg -v error -y -f f64le -ar 44100 -ac " + channels + " -i '" + source + "' " + c.options + " '" + path + "'"
                : "sox -V1 -t f64 -r 44100 -c " + channels + " '" + source + "' " + c.options + " '" + path + "'";
        ASSERT_TRUE(run(cmd)) << cmd;
        const std::vector<double> oracle = ffmpegDecode(path);

        CWaveFile f;
        ASSERT_EQ(takeMessage(f.open(CString(path.c_str()))), "<success>");
        EXPECT_EQ(f.sampleRate, 44100.0);
        EXPECT_EQ(f.channelCount, c.channels);
        EXPECT_EQ(f.frameCount, kFrames);
        EXPECT_EQ(f.isFloat, c.isFloat);
        EXPECT_EQ(f.physicalBits, c.physicalBits);
        EXPECT_EQ(f.isWave64File(), c.wave64);
        EXPECT_EQ(f.isRF64File(), c.rf64);
        expectSameBits(readAll(f, 7000), oracle, c.name);
        EXPECT_EQ(takeMessage(f.close()), "<success>");
        std::remove(path.c_str());
        std::remove(source.c_str());
    }
}

// --- Hand-made files ---

namespace {

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}
void put32BE(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes chunk(const char* id, const Bytes& body) {
    Bytes b;
    putId(b, id);
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

Bytes fmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t align, uint32_t bits) {
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    return b;
}

Bytes riff(const std::vector<Bytes>& chunks, const char* id = "RIFF", int64_t sizeOverride = -1) {
    Bytes body;
    putId(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    putId(b, id);
    put32(b, sizeOverride >= 0 ? uint32_t(sizeOverride) : uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes pcm16Stereo(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) put16(b, uint16_t(s));
    return b;
}

Bytes aiff(const char* form, const std::vector<Bytes>& chunks) {
    Bytes body;
    putId(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    putId(b, "FORM");
    put32BE(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes aiffChunk(const char* id, const Bytes& body) {
    Bytes b;
    putId(b, id);
    put32BE(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

Bytes comm(uint32_t channels, uint32_t frames, uint32_t bits, const char* compression = nullptr) {
    Bytes b;
    b.push_back(uint8_t(channels >> 8));
    b.push_back(uint8_t(channels));
    put32BE(b, frames);
    b.push_back(uint8_t(bits >> 8));
    b.push_back(uint8_t(bits));
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), rate, rate + 10);
    if (compression) {
        putId(b, compression);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

Bytes ssnd(uint32_t offset, const Bytes& frames) {
    Bytes b;
    put32BE(b, offset);
    put32BE(b, 0);
    b.insert(b.end(), offset, 0xEE);
    b.insert(b.end(), frames.begin(), frames.end());
    return b;
}

const Bytes kFmt16Stereo = chunk("fmt ", fmtBody(1, 2, 44100, 4, 16));

}  // namespace

TEST(CWaveFile, HeaderFaultsGiveTheirMessages) {
    const Bytes data4 = chunk("data", Bytes(4, 0));
    Bytes ogg = {0x4F, 0x67, 0x67, 0x53, 0, 0, 0, 0};
    Bytes avi = riff({});
    std::memcpy(avi.data() + 8, "AVI ", 4);
    Bytes riffNotWave64 = {'r', 'i', 'f', 'f'};
    riffNotWave64.resize(40, 0);
    Bytes wave64BadForm = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0, 0};
    put32(wave64BadForm, 40);
    put32(wave64BadForm, 0);
    wave64BadForm.resize(40, 0);
    Bytes comm17 = comm(1, 0, 16);
    comm17.resize(17);
    Bytes fmt14 = fmtBody(1, 2, 44100, 4, 16);
    fmt14.resize(14);
    Bytes ext21 = fmtBody(0xFFFE, 2, 44100, 4, 16);
    put16(ext21, 21);
    ext21.resize(40, 0);
    Bytes extBadGuid = fmtBody(0xFFFE, 2, 44100, 4, 16);
    put16(extBadGuid, 22);
    put16(extBadGuid, 16);
    put32(extBadGuid, 3);
    extBadGuid.resize(40, 0x11);

    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"not audio", ogg, "Unrecognized file type '1399285583'."},
        {"AVI form", avi, "Invalid WAVE header ('541677121')."},
        {"riff without WAVE64 GUID", riffNotWave64, "File lacks recognized PCM sound data."},
        {"WAVE64 with another form", wave64BadForm, "Invalid WAVE64 header."},
        {"RIFF size 0", riff({kFmt16Stereo, data4}, "RIFF", 0), "Data composition error (left 0, required 4)."},
        {"form type only", riff({}, "RIFF", 4), "File lacks recognized PCM sound data."},
        {"no data chunk", riff({kFmt16Stereo}), "File lacks recognized PCM sound data."},
        {"fmt of 14 bytes", riff({chunk("fmt ", fmt14), data4}), "Data composition error (left 0, required 2)."},
        {"extension size 21", riff({chunk("fmt ", ext21), data4}), "Unsupported extensible WAVE format (block size '21')."},
        {"unknown sub-format", riff({chunk("fmt ", extBadGuid), data4}), "Unsupported extensible WAVE format."},
        {"channels 0", riff({chunk("fmt ", fmtBody(1, 0, 44100, 4, 16)), data4}), "Unsupported channel count '0'."},
        {"channels 257", riff({chunk("fmt ", fmtBody(1, 257, 44100, 514, 16)), data4}), "Unsupported channel count '257'."},
        {"format tag 2", riff({chunk("fmt ", fmtBody(2, 2, 44100, 4, 16)), data4}), "Unsupported format tag '2'."},
        {"sample rate 0", riff({chunk("fmt ", fmtBody(1, 2, 0, 4, 16)), data4}), "Unsupported sample rate '0'."},
        {"physical 20 bits", riff({chunk("fmt ", fmtBody(1, 2, 44100, 5, 16)), data4}), "Unsupported physical bit depth '20'."},
        {"float 24 bits", riff({chunk("fmt ", fmtBody(3, 1, 44100, 3, 24)), data4}), "Unsupported IEEE floating point bit depth '24'."},
        {"RF64 data before ds64", riff({kFmt16Stereo, data4}, "RF64", 0xFFFFFFFF),
         "The required 'ds64' chunk not found when loading sample data."},
        {"AIFF with other form", aiff("AIFX", {}), "Invalid AIFF header ('1481001281')."},
        {"COMM of 18 bytes in AIFC", aiff("AIFC", {aiffChunk("COMM", comm(1, 0, 16))}), "Data composition error (left 0, required 4)."},
        {"COMM of 17 bytes", aiff("AIFF", {aiffChunk("COMM", comm17)}),
         "Data composition error (left 17, required 18)."},
        {"AIFF 12 bits", aiff("AIFF", {aiffChunk("COMM", comm(1, 0, 12))}), "Unsupported AIFF file format, bits 12."},
        {"AIFF 48 bits", aiff("AIFF", {aiffChunk("COMM", comm(1, 0, 48))}), "Unsupported AIFF file format, bits 48."},
        {"AIFC ima4", aiff("AIFC", {aiffChunk("COMM", comm(1, 0, 16, "ima4"))}), "Unsupported AIFF file format."},
        {"AIFF channels 0", aiff("AIFF", {aiffChunk("COMM", comm(0, 0, 16))}), "Unsupported channel count '0'."},
        {"AIFF with COMM and SSND", aiff("AIFF", {aiffChunk("COMM", comm(1, 2, 16)), aiffChunk("SSND", ssnd(0, Bytes(4, 0)))}),
         "<success>"},
    };
    for (const auto& c : cases) EXPECT_EQ(openMessage(c.file), c.message) << c.what;

    // An RF64 file that needs "ds64" and has none fails whatever follows.
    EXPECT_NE(openMessage(riff({kFmt16Stereo}, "RF64", 0xFFFFFFFF)), "<success>");
    // An SSND chunk whose offset points past its own end.
    Bytes lying = ssnd(0, Bytes(4, 0));
    lying[3] = 200;
    EXPECT_EQ(openMessage(aiff("AIFF", {aiffChunk("COMM", comm(1, 2, 16)), aiffChunk("SSND", lying)})),
              "Data composition error (left 4, required 200).");
}

TEST(CWaveFile, FormatsAcceptedAndRefusedByTheCheck) {
    const struct {
        bool isFloat;
        int32_t physical, real;
        const char* message;
    } cases[] = {
        {false, 12, 12, "Unsupported physical bit depth '12'."},
        {false, 16, 20, "Unsupported real bit depth '20' (physical '16')."},
        {false, 16, 0, "Unsupported real bit depth '0' (physical '16')."},
        {true, 24, 24, "Unsupported IEEE floating point bit depth '24'."},
        {true, 64, 32, "Real bit depth '32' is not equal to physical bit depth '64'."},
        {false, 32, 24, "<success>"},
        {false, 8, 1, "<success>"},
        {true, 64, 64, "<success>"},
    };
    for (const auto& c : cases) {
        CWaveFile f;
        f.sampleRate = 48000;
        f.isFloat = c.isFloat;
        f.physicalBits = c.physical;
        f.realBits = c.real;
        EXPECT_EQ(takeMessage(f.checkFormat()), c.message) << c.physical << "/" << c.real;
    }
    for (double rate : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        CWaveFile f;
        f.sampleRate = rate;
        f.physicalBits = f.realBits = 16;
        EXPECT_NE(takeMessage(f.checkFormat()), "<success>") << rate;
    }
}

TEST(CWaveFile, ChunkWalkSizesAndPadding) {
    // An odd chunk before "fmt " (its pad byte moves the walk but is not counted), data 1001 bytes.
    Bytes odd = chunk("odd ", Bytes(7, 1));
    Bytes data = chunk("data", Bytes(1001, 0));
    CWaveFile f;
    Bytes file = riff({odd, kFmt16Stereo, data});
    // The RIFF size counts the pad byte of "odd " but a walk that did not count it still fits.
    CMemoryReader reader(file.data(), int32_t(file.size()));
    ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
    EXPECT_EQ(f.frameCount, 250);
    EXPECT_EQ(f.getDataPosition(), 12 + 16 + 24 + 8);

    // SSND with offset 4 and body 1012: data starts 12 bytes into the body and holds 1000 bytes.
    Bytes s = ssnd(4, Bytes(1000, 0));
    Bytes a = aiff("AIFF", {aiffChunk("COMM", comm(1, 500, 16)), aiffChunk("SSND", s)});
    CMemoryReader aiffReader(a.data(), int32_t(a.size()));
    CWaveFile g;
    ASSERT_EQ(takeMessage(g.openFile(&aiffReader)), "<success>");
    EXPECT_EQ(g.getDataSize(), 1000);
    EXPECT_EQ(g.getDataPosition(), 12 + 8 + 18 + 8 + 12);
    EXPECT_EQ(g.frameCount, 500);
    EXPECT_FALSE(g.isLittleEndianData());
}

TEST(CWaveFile, EmptyDataChunkAtTheEndIsAnEmptyFile) {
    CWaveFile f;
    Bytes file = riff({kFmt16Stereo, chunk("data", {})});
    CMemoryReader reader(file.data(), int32_t(file.size()));
    ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
    EXPECT_EQ(f.frameCount, 0);
    double buffer[4];
    double* channels[2] = {buffer, buffer + 2};
    int32_t got = 0;
    ASSERT_EQ(f.readSamples(channels, 2, got), nullptr);
    EXPECT_EQ(got, -1);
}

TEST(CWaveFile, ReadingProtocol) {
    std::vector<int16_t> samples(80000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 3);
    Bytes file = riff({kFmt16Stereo, chunk("data", pcm16Stereo(samples))});
    CMemoryReader reader(file.data(), int32_t(file.size()));
    CWaveFile f;
    ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
    ASSERT_EQ(f.frameCount, 40000);
    std::vector<double> left(16384), right(16384);
    double* channels[2] = {left.data(), right.data()};
    int32_t got = 0;
    // n = 0 on a fresh file reports 0.
    ASSERT_EQ(f.readSamples(channels, 0, got), nullptr);
    EXPECT_EQ(got, 0);
    std::vector<int32_t> counts;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(f.readSamples(channels, 16384, got), nullptr);
        counts.push_back(got);
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{16384, 16384, 7232, -1}));
    // Repositioning, then skipping inside the buffer and past the end.
    ASSERT_EQ(f.setSamplePos(100), nullptr);
    ASSERT_EQ(f.readSamples(channels, 5, got), nullptr);
    EXPECT_EQ(left[0], double(int16_t(200 * 3)) / 32768.0);
    ASSERT_EQ(f.skipSamples(10, got), nullptr);
    EXPECT_EQ(got, 10);
    ASSERT_EQ(f.readSamples(channels, 1, got), nullptr);
    EXPECT_EQ(right[0], double(int16_t((115 * 2 + 1) * 3)) / 32768.0);
    ASSERT_EQ(f.setSamplePos(39990), nullptr);
    ASSERT_EQ(f.skipSamples(100, got), nullptr);
    EXPECT_EQ(got, 10);
    ASSERT_EQ(f.skipSamples(100, got), nullptr);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(takeMessage(f.setSamplePos(40001)),
              "Changing read position (40001) beyond available sample data (40000) is not allowed.");
    EXPECT_EQ(takeMessage(f.setSamplePos(-1)), "Changing read position (-1) beyond available sample data (40000) is not allowed.");
    ASSERT_EQ(f.setSamplePos(40000), nullptr);
    ASSERT_EQ(f.readSamples(channels, 10, got), nullptr);
    EXPECT_EQ(got, -1);
}

TEST(CWaveFile, SampleDecodersAtTheirLimits) {
    // 16-bit 0x8000, 0x7FFF; 8-bit WAVE 0x80, 0x00; AIFF 8-bit 0x80; 24-bit 0x800000.
    Bytes file16 = riff({chunk("fmt ", fmtBody(1, 1, 8000, 2, 16)), chunk("data", {0x00, 0x80, 0xFF, 0x7F})});
    Bytes file8 = riff({chunk("fmt ", fmtBody(1, 1, 8000, 1, 8)), chunk("data", {0x80, 0x00})});
    Bytes file24 = riff({chunk("fmt ", fmtBody(1, 1, 8000, 3, 24)), chunk("data", {0x00, 0x00, 0x80})});
    Bytes aiff8 = aiff("AIFF", {aiffChunk("COMM", comm(1, 1, 8)), aiffChunk("SSND", ssnd(0, {0x80}))});
    const struct {
        Bytes file;
        std::vector<double> values;
    } cases[] = {
        {file16, {-1.0, 0.999969482421875}},
        {file8, {0.0, -1.0}},
        {file24, {-1.0}},
        {aiff8, {-1.0}},
    };
    for (const auto& c : cases) {
        CMemoryReader reader(c.file.data(), int32_t(c.file.size()));
        CWaveFile f;
        ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
        EXPECT_EQ(readAll(f), c.values);
    }
}

TEST(CWaveFile, ExtendedRates) {
    const struct {
        uint8_t bytes[10];
        double value;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x7F, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, INFINITY},
        {{0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, -INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(CWaveFile::extendedToDouble(c.bytes), c.value);
}

TEST(CWaveFile, Wave64SizesThatWouldNotMoveTheWalkAreRefused) {
    // Header GUID, size, form GUID, then one chunk whose size field is below its own header.
    const uint8_t riffGuid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0, 0};
    const uint8_t waveGuid[16] = {0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    for (uint64_t size : {uint64_t(0), uint64_t(23), uint64_t(1) << 63, ~uint64_t(0)}) {
        Bytes b(riffGuid, riffGuid + 16);
        put32(b, 200);
        put32(b, 0);
        b.insert(b.end(), waveGuid, waveGuid + 16);
        b.insert(b.end(), 16, 0x33);
        put32(b, uint32_t(size));
        put32(b, uint32_t(size >> 32));
        b.resize(200, 0);
        EXPECT_NE(openMessage(b).find("Data composition error"), std::string::npos) << size;
    }
}

TEST(CWaveFile, OpeningAgainDropsTheFormerMetadata) {
    Bytes info;
    putId(info, "INFO");
    Bytes inam = chunk("INAM", {'a', 'b', 'c', 'd', 'e', 'f', 0});
    info.insert(info.end(), inam.begin(), inam.end());
    Bytes tagged = riff({kFmt16Stereo, chunk("LIST", info), chunk("data", Bytes(4, 0))});
    Bytes plain = riff({kFmt16Stereo, chunk("data", Bytes(4, 0))});
    CWaveFile f;
    CMemoryReader r1(tagged.data(), int32_t(tagged.size()));
    ASSERT_EQ(f.openFile(&r1), nullptr);
    EXPECT_EQ(test::toStd(f.infoName), "abcdef");
    CMemoryReader r2(plain.data(), int32_t(plain.size()));
    ASSERT_EQ(f.openFile(&r2), nullptr);
    EXPECT_TRUE(f.infoName.isEmpty());
}

// The fuzz run's seeds (built with Python's struct) all open; their metadata lands where it belongs.
TEST(CWaveFile, FuzzSeedsOpenWithTheirMetadata) {
    const std::string folder = tempPath("seeds");
    ASSERT_TRUE(run(std::string("python3 '") + QEL_WAVE_SEEDS + "' '" + folder + "'"));
    for (const char* name : {"wav16", "wav_ext24", "wav_float", "wav_u8", "rf64", "w64", "aiff", "aifc_sowt", "aifc_fl32"}) {
        const std::string path = folder + "/seed_" + name;
        CWaveFile f;
        ASSERT_EQ(takeMessage(f.open(CString(path.c_str()))), "<success>") << name;
        EXPECT_GT(readAll(f).size(), 0u) << name;
        if (std::string(name) == "wav16") {
            ASSERT_EQ(f.getMarkerCount(), 1);
            EXPECT_EQ(test::toStd(f.getMarker(0).label), "mark");
            EXPECT_EQ(f.getMarker(0).length, 2);
            EXPECT_EQ(test::toStd(f.infoName), "name");
            ASSERT_NE(f.samplerInfo, nullptr);
            EXPECT_EQ(f.samplerInfo->samplerData.size(), 2);
            ASSERT_NE(f.broadcastInfo, nullptr);
            EXPECT_EQ(test::toStd(f.broadcastInfo->codingHistory), "A=PCM\r\n");
        }
        if (std::string(name) == "w64") {
            ASSERT_EQ(f.getMarkerCount(), 1);
            EXPECT_EQ(test::toStd(f.getMarker(0).label), "ab");
            EXPECT_EQ(f.getMarker(0).position, 2);
            EXPECT_EQ(test::toStd(f.infoName), "nm");
        }
        if (std::string(name) == "aiff") {
            EXPECT_EQ(test::toStd(f.infoName), "x");
        }
        std::remove(path.c_str());
    }
}

TEST(CWaveFile, Wave64TextsWidenAtTheFirstUnitAbove255) {
    // Built like a WAVE64 summary list body: count, tag, byte length, UTF-16 text (odd length: last byte
    // ignored; a NUL unit ends the text).
    const std::string folder = tempPath("seeds");
    ASSERT_TRUE(run(std::string("python3 '") + QEL_WAVE_SEEDS + "' '" + folder + "'"));
    Bytes w64 = readBytes(folder + "/seed_w64");
    // The summary list is the last chunk; its text bytes are its last 4 before padding ("nm" = 6E 00 6D 00).
    const uint8_t nm[4] = {0x6E, 0x00, 0x6D, 0x00};
    auto at = std::search(w64.begin(), w64.end(), nm, nm + 4);
    ASSERT_NE(at, w64.end());
    at[2] = 0x00;
    at[3] = 0x01;  // U+0100
    CMemoryReader reader(w64.data(), int32_t(w64.size()));
    CWaveFile f;
    ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
    EXPECT_TRUE(f.infoName.isWide);
    ASSERT_EQ(f.infoName.length, 2);
    EXPECT_EQ(f.infoName.unitAt(0), U'n');
    EXPECT_EQ(f.infoName.unitAt(1), char32_t(0x100));
}

TEST(CWaveFile, LyingSizesAreBoundedByTheFile) {
    // An AIFF text chunk and the FORM both claim far more than the file holds: the text is what the file
    // has, and the walk ends there without error.
    Bytes anno = aiffChunk("ANNO", {'n', 'o', 't', 'e'});
    anno[4] = 0x7F;
    Bytes a = aiff("AIFF", {aiffChunk("COMM", comm(1, 2, 16)), aiffChunk("SSND", ssnd(0, Bytes(4, 0))), anno});
    a[4] = 0x7F;
    CMemoryReader reader(a.data(), int32_t(a.size()));
    CWaveFile f;
    ASSERT_EQ(takeMessage(f.openFile(&reader)), "<success>");
    EXPECT_EQ(test::toStd(f.infoComment), "note");
    EXPECT_EQ(f.frameCount, 2);

    // ds64 sizes beyond any file are refused instead of turning the walk around.
    for (uint64_t riffSize : {uint64_t(1) << 63, ~uint64_t(0)}) {
        Bytes ds64;
        put32(ds64, uint32_t(riffSize));
        put32(ds64, uint32_t(riffSize >> 32));
        put32(ds64, 4);
        put32(ds64, 0);
        ds64.resize(28, 0);
        EXPECT_NE(openMessage(riff({chunk("ds64", ds64), kFmt16Stereo, chunk("data", Bytes(4, 0))}, "RF64", 0xFFFFFFFF))
                      .find("Data composition error"),
                  std::string::npos);
    }
}
