// The spectrum data record: packed sizes, the packing of 12-bit codes, level coding at the range limits and
// at a halfway point, the stream form round trip, older and unknown records, and damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "Other/CSpectrumData.h"

using namespace qel;
using qel::test::takeMessage;
using qel::test::toStd;

namespace {

const CSpectrumData::CAnalysis kAnalysis = {48000.0, 4096, 2, 3, 1.25};

// The dB level that stands for a code on -300 ... +20 dB.
double levelOfCode(int32_t code) { return code * (320.0 / 4095.0) - 300.0; }

std::vector<uint8_t> stored(CSpectrumData& d) {
    CByteBuffer b;
    EXPECT_EQ(d.writeToBuffer(b), nullptr);
    return test::bytesOf(b);
}

// A record's stream form written field by field (the older form without the range when range is false).
std::vector<uint8_t> handMade(uint32_t version, const char* title, int32_t n, const std::vector<uint8_t>& packed, bool range) {
    CWriteSeqBuffer w;
    auto put = [&w](const auto& v) { (void)w.write(&v, int32_t(sizeof v)); };
    put(version);
    put(22050.0);
    put(int32_t(512));
    put(int32_t(1));
    put(0.25);
    (void)w.writeString(CString(title));
    (void)w.writeString(CString("L"));
    put(n);
    (void)w.write(packed.data(), int32_t(packed.size()));
    if (range) {
        put(int32_t(9));
        put(-100.0);
        put(0.0);
    }
    CByteBuffer b;
    w.getData(b);
    return test::bytesOf(b);
}

}  // namespace

TEST(CSpectrumData, PackedSizes) {
    for (auto [n, size] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 2}, {2, 3}, {3, 5}, {1025, 1538}})
        EXPECT_EQ(CSpectrumData::packedSize(n), size) << n;
}

TEST(CSpectrumData, CodesPackTwoInThreeBytes) {
    CSpectrumData d;
    const double levels[] = {levelOfCode(0x123), levelOfCode(0x456), levelOfCode(0x789)};
    d.setSpectrum(kAnalysis, levels, 3, CString("Stereo"), CString("L+R"), false);
    EXPECT_EQ(test::bytesOf(d.getPacked()), (std::vector<uint8_t>{0x23, 0x61, 0x45, 0x89, 0x07}));
}

TEST(CSpectrumData, LevelCodingAtTheLimits) {
    const struct {
        double level;
        bool linear;
        int32_t code;
    } cases[] = {
        {0.0, true, 0},          {-1.0, true, 0},       {1e-20, true, 0},   {1.0, true, 3839},
        {100.0, true, 4095},     {25.0, false, 4095},   {-400.0, false, 0}, {-268.0, false, 410},  // 409.5 rounds up
        {std::nan(""), false, 0},
    };
    for (const auto& c : cases) {
        CSpectrumData d;
        d.setSpectrum(kAnalysis, &c.level, 1, CString(), CString(), c.linear);
        EXPECT_EQ(d.getCode(0), c.code) << c.level;
    }
    CSpectrumData d;
    const double levels[] = {0.0, 1000.0};
    d.setSpectrum(kAnalysis, levels, 2, CString(), CString(), true);
    double back[2];
    CSpectrumData::CAnalysis a;
    CString title, name;
    d.getSpectrum(a, back, title, name);
    EXPECT_NEAR(back[0] / 1e-15, 1.0, 1e-12);
    EXPECT_NEAR(back[1], 10.0, 1e-12);
}

TEST(CSpectrumData, StreamRoundTrip) {
    std::vector<double> levels(1025);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = std::pow(10.0, -double(i % 300) / 20.0);
    CSpectrumData d;
    d.setSpectrum(kAnalysis, levels.data(), int32_t(levels.size()), CString("`quoted"), CString("L+R"), true);
    const std::vector<uint8_t> bytes = stored(d);
    EXPECT_EQ(bytes.size(), 4 + 8 + 4 + 4 + 8 + (4 + 8) + (4 + 3) + 4 + 1538 + 4 + 8 + 8u);
    CSpectrumData back;
    CByteBuffer buffer;
    test::fill(buffer, bytes);
    ASSERT_EQ(back.readFromBuffer(buffer), nullptr);
    EXPECT_EQ(stored(back), bytes);
    CSpectrumData::CAnalysis a;
    CString title, name;
    std::vector<double> decoded(1025);
    back.getSpectrum(a, decoded.data(), title, name);
    EXPECT_EQ(toStd(title), "`quoted");
    EXPECT_EQ(toStd(name), "L+R");
    EXPECT_EQ(a.sampleRate, 48000.0);
    EXPECT_EQ(a.blockSize, 4096);
    EXPECT_EQ(a.accumulationMode, 2);
    EXPECT_EQ(a.windowFunction, 3);
    EXPECT_EQ(a.timeSpan, 1.25);
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(20 * std::log10(decoded[i]), 20 * std::log10(levels[i]), 0.04) << i;
}

TEST(CSpectrumData, OlderUnknownAndDamagedRecords) {
    // Without the title marker: -180 ... +20 dB and window 0.
    CSpectrumData old;
    CByteBuffer b;
    test::fill(b, handMade(1, "T", 1, {0xFF, 0x0F}, false));
    ASSERT_EQ(old.readFromBuffer(b), nullptr);
    EXPECT_EQ(old.getMinLevel(), -180.0);
    EXPECT_EQ(old.getMaxLevel(), 20.0);
    double level = 0;
    CSpectrumData::CAnalysis a;
    CString title, name;
    old.getSpectrum(a, &level, title, name);
    EXPECT_NEAR(level, 10.0, 1e-12);
    EXPECT_EQ(toStd(title), "T");

    // With it, the stored range.
    CSpectrumData ranged;
    test::fill(b, handMade(1, "`T", 1, {0x00, 0x00}, true));
    ASSERT_EQ(ranged.readFromBuffer(b), nullptr);
    EXPECT_EQ(ranged.getMinLevel(), -100.0);
    ranged.getSpectrum(a, &level, title, name);
    EXPECT_EQ(a.windowFunction, 9);
    EXPECT_NEAR(level / 1e-5, 1.0, 1e-12);

    for (uint32_t version : {0u, 2u}) {
        CSpectrumData d;
        test::fill(b, handMade(version, "x", 0, {}, false));
        ASSERT_EQ(d.readFromBuffer(b), nullptr);
        std::vector<double> levels(1025);
        d.getSpectrum(a, levels.data(), title, name);
        EXPECT_EQ(d.getLevelCount(), 1025);
        EXPECT_EQ(a.sampleRate, 44100.0);
        EXPECT_EQ(a.blockSize, 2048);
        EXPECT_EQ(toStd(title), "Stereo");
        EXPECT_EQ(toStd(name), "L+R");
        EXPECT_NEAR(levels[1024] / 1e-15, 1.0, 1e-12);
    }

    // A stream that ends inside the levels fails; the texts and the count already hold the new values.
    std::vector<uint8_t> cut = handMade(1, "`New", 4, {1, 2, 3, 4, 5, 6}, true);
    cut.resize(cut.size() - 20 - 3);
    CSpectrumData d;
    test::fill(b, cut);
    EXPECT_NE(takeMessage(d.readFromBuffer(b)), "<success>");
    EXPECT_EQ(d.getLevelCount(), 4);
    std::vector<double> ignored(4);
    d.getSpectrum(a, ignored.data(), title, name);
    EXPECT_EQ(toStd(title), "New");

    test::fill(b, handMade(1, "`T", -1, {}, true));
    EXPECT_EQ(takeMessage(d.readFromBuffer(b)), "Invalid spectrum level count -1.");
}
