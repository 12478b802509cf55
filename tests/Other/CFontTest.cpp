// Bitmap fonts: the stored form with its metrics (bit-exact round trip, a stream cut inside the metrics,
// unknown versions), the glyph convention with its fallback image 164, and the product's generated fonts
// loaded from the embedded resource table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"
#include "DataSetTestSupport.h"
#include "MRPKOracleSupport.h"
#include "Other/CCompressedDataMRPK.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

namespace qel {
extern const CResourceEntry gResourceTable[];
}

using namespace qel;
using qel::testing::Bytes;
using qel::testing::readData;
using qel::testing::takeText;
using qel::testing::writeData;

namespace {

// A glyph image: one raw alpha-mask layer w x 3 whose pixels encode the code.
CImage* glyph(int code, int w) {
    auto* layer = new CImageLayer();
    layer->setup(0, w, 3, 1, -3, 2.0, 2.0 * w + 2, 0, 0, 0, 1, 255, nullptr, 8);
    layer->pixels.setSize(w * 3);
    for (int i = 0; i < w * 3; ++i) layer->pixels.data()[i] = uint8_t(code + i);
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

}  // namespace

TEST(CFont, TypeID) { EXPECT_EQ(CFont().getTypeID(), 1953394534u); }

TEST(CFont, RoundTripKeepsGlyphsAndMetricsBitForBit) {
    CFont font;
    for (int code : {32, 65, 66, 164, 8710}) font.setImage(code, glyph(code, code % 5 + 1));
    font.ascent = 1.0 / 3;
    font.descent = -0.0;
    font.extraMetric = 3.5;
    font.height = 1e-300;
    const Bytes bytes = writeData(font);
    ASSERT_GE(bytes.size(), 36u);
    const uint32_t version = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    EXPECT_EQ(version, 1u);
    double tail[4];
    std::memcpy(tail, bytes.data() + bytes.size() - 32, 32);  // the metrics close the record
    EXPECT_TRUE(sameBits(tail[0], font.ascent));
    EXPECT_TRUE(sameBits(tail[3], font.height));

    CFont back;
    ASSERT_EQ(readData(back, bytes), nullptr);
    EXPECT_EQ(back.imageCount, 8711);
    EXPECT_TRUE(sameBits(back.ascent, font.ascent));
    EXPECT_TRUE(sameBits(back.descent, font.descent));
    EXPECT_TRUE(sameBits(back.extraMetric, font.extraMetric));
    EXPECT_TRUE(sameBits(back.height, font.height));
    for (int code = 0; code < 8711; ++code) ASSERT_EQ(back.getImage(code) != nullptr, font.getImage(code) != nullptr);
    EXPECT_EQ(writeData(back), bytes);  // pixels read in place are written back unchanged
}

TEST(CFont, StreamEndingInsideTheMetrics) {
    CFont font;
    font.setImage(65, glyph(65, 2));
    font.ascent = 10;
    font.descent = 20;
    font.extraMetric = 30;
    font.height = 40;
    const Bytes bytes = writeData(font);
    CFont back;
    back.extraMetric = -1;
    back.height = -2;
    const Bytes cut(bytes.begin(), bytes.end() - 12);  // ascent and descent whole, extra cut
    CErrorTrace* err = readData(back, cut);
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
    EXPECT_NE(back.getImage(65), nullptr);
    EXPECT_EQ(back.ascent, 10);
    EXPECT_EQ(back.descent, 20);
    EXPECT_EQ(back.extraMetric, -1);
    EXPECT_EQ(back.height, -2);
}

TEST(CFont, UnknownVersionIsRefusedAndKeepsTheFont) {
    CFont font;
    font.setImage(40, glyph(40, 1));
    font.ascent = 7;
    Bytes bytes = writeData(font);
    for (uint8_t v : {0, 2}) {
        bytes[0] = v;
        CFont back;
        back.setImage(33, glyph(33, 1));
        back.height = 9;
        CErrorTrace* err = readData(back, bytes);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(takeText(err).find("Unknown font version " + std::to_string(v)), std::string::npos);
        EXPECT_NE(back.getImage(33), nullptr);
        EXPECT_EQ(back.height, 9);
    }
}

TEST(CFont, DamagedInputIsRefused) {
    CFont font;
    for (int code : {65, 164}) font.setImage(code, glyph(code, 3));
    const Bytes good = writeData(font);
    // Cut anywhere before the metrics: in the font version, the set version, the block header, the block.
    for (size_t keep : {size_t(0), size_t(2), size_t(4), size_t(6), size_t(8), size_t(20), good.size() - 33}) {
        CFont back;
        CErrorTrace* err = readData(back, Bytes(good.begin(), good.begin() + long(keep)));
        ASSERT_NE(err, nullptr) << keep;
        freeErrorTrace(err);
    }
    Bytes badSet = good;
    badSet[4] = 3;  // the image set's own version
    CFont back;
    CErrorTrace* err = readData(back, badSet);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(takeText(err).find("Unknown image set version 3"), std::string::npos);
    Bytes badBlock = good;
    badBlock[12] ^= 1;  // the block's raw size no longer matches its checksum
    err = readData(back, badBlock);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(takeText(err).find("Invalid CRC"), std::string::npos);
}

TEST(CFont, GlyphConventionAndFallback) {
    CFont big;
    big.setImage(65, glyph(65, 1));
    big.setImage(164, glyph(164, 1));
    ASSERT_EQ(big.imageCount, 165);
    EXPECT_EQ(big.getGlyph(65), big.getImage(65));
    EXPECT_EQ(big.getGlyph(66), big.getImage(164));    // empty slot
    EXPECT_EQ(big.getGlyph(9000), big.getImage(164));  // beyond the count
    EXPECT_EQ(big.getGlyph(31), nullptr);              // control codes never have a glyph
    EXPECT_EQ(big.getGlyph(-5), nullptr);

    CFont small;
    small.setImage(65, glyph(65, 1));
    small.setImage(163, glyph(163, 1));
    ASSERT_EQ(small.imageCount, 164);
    EXPECT_EQ(small.getGlyph(65), small.getImage(65));
    EXPECT_EQ(small.getGlyph(66), nullptr);
    EXPECT_EQ(small.getGlyph(200), nullptr);
}

// Every embedded font and image set holds one MRPK block (after one version word in an image set, two in a
// font): each must decode, through the reader the product loads them with, to what the independent decoder
// makes of the same block. The tools pack them for decoding (no reference shorter than the resource
// minimum), since the module unpacks every one of them at each load.
TEST(CFont, EmbeddedBlocksDecodeAsTheIndependentDecoderDoes) {
    registerResourceTable(gResourceTable);
    std::vector<std::pair<Bytes, Bytes>> records;
    for (const CResourceEntry* e = gResourceTable; e->data != nullptr; ++e) {
        const std::string name = e->name;
        const bool font = name.ends_with(".fnt");
        if (!font && !name.ends_with(".is")) continue;
        SCOPED_TRACE(name);
        const CResourceBlock* block = findResource(CString(e->name));
        ASSERT_NE(block, nullptr);
        const int32_t at = font ? 8 : 4;
        ASSERT_GE(block->size, at + 16);
        uint32_t packed = 0;
        std::memcpy(&packed, block->bytes + at + 8, 4);
        ASSERT_LE(int64_t(at) + 16 + packed, block->size);
        CMemoryReaderStatic reader(block->bytes + at, block->size - at);
        CByteBuffer content;
        CErrorTrace* err = reader.readCompressedDataMRPK(content, 0);
        ASSERT_EQ(err, nullptr) << takeText(err);
        records.emplace_back(Bytes(content.data(), content.data() + content.size()),
                             Bytes(block->bytes + at, block->bytes + at + 16 + packed));
        int64_t shortest = INT64_MAX;
        const Bytes stream(block->bytes + at + 16, block->bytes + at + 16 + packed);
        for (auto [distance, length] : mrpkReferences(stream)) shortest = std::min(shortest, length);
        EXPECT_GE(shortest, kMRPKResourceMinReference);
    }
    EXPECT_EQ(records.size(), 35u);  // 26 image sets and 9 fonts
    const std::string answer = independentMRPKCheck(records);
    if (answer == "no python3") GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(answer, "ok " + std::to_string(records.size()) + "\n");
}

TEST(CFont, GeneratedFontsLoadFromTheResourceTable) {
    registerResourceTable(gResourceTable);
    struct Metrics {
        const char* name;
        double ascent, descent, extra, height;
    };
    const Metrics fonts[] = {
        {"base", 14.5, 3.25, 3.0, 10.5},         {"base_b", 14.5, 3.25, 3.0, 10.5},
        {"compact", 13.75, 3.375, 2.375, 10.5},  {"compact-small", 9.875, 2.375, 1.75, 7.5},
        {"micro", 15.5, 2.25, 2.5, 11.5},        {"micro-sm", 12.375, 3.625, 2.0, 9.0},
        {"micro-sm2", 10.375, 2.125, 1.625, 8.0}, {"small", 9.875, 2.375, 1.75, 7.5},
        {"title", 16.625, 4.75, 3.5, 12.5},
    };
    for (const Metrics& m : fonts) {
        SCOPED_TRACE(m.name);
        const CString name(("../../../Gfx/Fonts/" + std::string(m.name) + ".fnt").c_str());
        ASSERT_NE(findResource(name), nullptr);
        CFont font;
        CErrorTrace* err = font.loadResource(name);
        ASSERT_EQ(err, nullptr) << takeText(err);
        EXPECT_EQ(font.ascent, m.ascent);
        EXPECT_EQ(font.descent, m.descent);
        EXPECT_EQ(font.extraMetric, m.extra);
        EXPECT_EQ(font.height, m.height);
        EXPECT_EQ(font.imageCount, 8711);
        EXPECT_EQ(font.ranges.count(), 0);
        int filled = 0;
        for (int code = 0; code < font.imageCount; ++code) {
            CImage* image = font.getImage(code);
            if (image == nullptr) continue;
            ++filled;
            EXPECT_GE(code, 32);
            ASSERT_EQ(image->layerCount, 1) << code;
            const CImageLayer& layer = *image->layers[0];
            EXPECT_EQ(layer.channels, 1);
            EXPECT_EQ(layer.isCoded, 0);
            EXPECT_EQ(layer.scale, 2.0);
            EXPECT_GT(layer.advance, 0.0);
            EXPECT_EQ(std::fmod(layer.advance, 2.0), 0.0) << code;  // whole logical pixels
        }
        EXPECT_EQ(filled, 190);
        for (int code : {32, 48, 65, 97, 126, 164, 176, 181, 215, 8710}) EXPECT_NE(font.getImage(code), nullptr) << code;
        EXPECT_EQ(font.getGlyph(0x4E00), font.getImage(164));  // a code no font holds
        EXPECT_EQ(font.getGlyph(128), font.getImage(164));     // an empty slot inside the count
        // Letters have ink above the baseline, and their copies at the window scales are valid.
        const CImageLayer& a = *font.getImage('A')->layers[0];
        EXPECT_GT(a.width, 0);
        EXPECT_LT(a.offsetY, 0);
        int ink = 0;
        for (int i = 0; i < a.width * a.height; ++i) ink += a.getPixelData()[i] > 128;
        EXPECT_GT(ink, 10);
        for (double s : {1.0, 1.5, 2.0}) EXPECT_TRUE(font.getImage('g')->layers[0]->getScaled(s)->isPixelDataValid());
        // A glyph below the baseline reaches under it.
        const CImageLayer& g = *font.getImage('g')->layers[0];
        EXPECT_GT(g.offsetY + g.height, 0);
    }
}
