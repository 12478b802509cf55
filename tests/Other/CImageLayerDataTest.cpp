// Image layer pixel coding: exact coded bytes for the alpha, run-length and channel edge cases, a
// round trip through an independent row decoder, the stored record, and rejection of damaged blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "Other/CImageLayerData.h"

using namespace qel;
using Bytes = std::vector<uint8_t>;

namespace {

// Codes one row of raw pixels and returns the bytes after the row table.
Bytes codeRow(const Bytes& raw, int channels, int bits) {
    CImageLayerData layer;
    layer.channels = channels;
    layer.width = int32_t(raw.size()) / (bits / 8);
    layer.height = 1;
    layer.setPixels(raw.data(), bits);
    EXPECT_TRUE(layer.isPixelDataValid());
    const uint8_t* p = layer.getPixelData();
    uint32_t offset;
    std::memcpy(&offset, p + 2, 4);
    if (offset == 0) return {};
    EXPECT_EQ(offset, 6u);
    return Bytes(p + 6, p + layer.getPixelDataSize());
}

// Independent decoder: every pixel as the coded client sees it, RGBA-like 4 bytes (alpha 0 when hidden).
Bytes decode(const CImageLayerData& layer) {
    const uint8_t* b = layer.getPixelData();
    const int ch = layer.channels, o = ch == 4 ? 4 : ch - 1;
    Bytes out;
    for (int r = 0; r < layer.height; ++r) {
        uint32_t off;
        std::memcpy(&off, b + 2 + 4 * r, 4);
        if (off == 0) {
            out.insert(out.end(), size_t(layer.width) * 4, 0);
            continue;
        }
        int x = 0;
        while (x < layer.width) {
            uint32_t h = b[off];
            if (h & 4) h |= uint32_t(b[off + 1]) << 8, off += 2;
            else off += 1;
            const int n = int(h >> 3), t = int(h & 3);
            for (int i = 0; i < n; ++i) {
                uint8_t px[4] = {0, 0, 0, 0};
                if (t == 1) {
                    const uint8_t* q = b + off + i * ch;
                    if (ch == 1) px[3] = q[0];
                    if (ch == 2) px[0] = q[0], px[3] = q[1];
                    if (ch == 4) std::memcpy(px, q, 4);
                } else if (t == 2 || t == 3) {
                    const uint8_t* q = b + off + (t == 2 ? i * o : 0);
                    px[3] = 255;
                    if (ch == 2) px[0] = q[0];
                    if (ch == 4) std::memcpy(px, q, 4);
                }
                out.insert(out.end(), px, px + 4);
            }
            off += uint32_t(t == 1 ? n * ch : t == 2 ? n * o : t == 3 ? o : 0);
            x += n;
        }
    }
    return out;
}

// What decode should give for a raw pixel.
void expectedPixel(const uint8_t* px, int ch, int bits, uint8_t out[4]) {
    const int a = bits == 8 ? px[0] : bits == 16 ? px[1] : bits == 32 ? px[3] : 255;
    std::memset(out, 0, 4);
    if (a <= 3) return;
    out[3] = uint8_t(a >= 254 ? 255 : a);
    if (ch == 2) out[0] = px[0];
    if (ch == 4) out[0] = px[2], out[1] = px[1], out[2] = px[0];
}

}  // namespace

TEST(CImageLayerData, EmptyGeometries) {
    CImageLayerData a;
    a.width = 5;
    a.height = 0;
    a.setPixels(nullptr, 8);
    EXPECT_EQ(Bytes(a.getPixelData(), a.getPixelData() + a.getPixelDataSize()), (Bytes{0, 0}));
    CImageLayerData b;
    b.width = 0;
    b.height = 3;
    b.setPixels(nullptr, 8);
    EXPECT_EQ(Bytes(b.getPixelData(), b.getPixelData() + b.getPixelDataSize()), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.isCoded, 1);
}

TEST(CImageLayerData, RunCodingTable) {
    struct Case {
        const char* what;
        Bytes raw;
        int channels, bits;
        Bytes coded;  // after the row table; empty = row entry 0
    };
    const Case cases[] = {
        {"alpha 3, 4, 253, 254 (1 channel)", {3, 4, 253, 254}, 1, 8, {1 * 8 + 0, 2 * 8 + 1, 4, 253, 1 * 8 + 3}},
        {"all transparent", {0, 1, 2, 3}, 1, 8, {}},
        {"single opaque between transparent", {0, 255, 0}, 1, 8, {8, 11, 8}},
        {"2 channels solid vs opaque", {7, 255, 7, 254, 9, 255, 5, 100}, 2, 16, {3 * 8 + 2, 7, 7, 9, 8 + 1, 5, 100}},
        {"2 channels, differing shades", {7, 255, 8, 255, 9, 255}, 2, 16, {3 * 8 + 2, 7, 8, 9}},
        {"BGRA blended", {10, 20, 30, 128}, 4, 32, {8 + 1, 30, 20, 10, 128}},
        {"BGRA opaque 254 stores 255", {10, 20, 30, 254, 11, 20, 30, 255}, 4, 32, {2 * 8 + 2, 30, 20, 10, 255, 30, 20, 11, 255}},
        {"BGRA solid", {10, 20, 30, 254, 10, 20, 30, 255}, 4, 32, {2 * 8 + 3, 30, 20, 10, 255}},
        {"24 bits are opaque", {1, 2, 3, 1, 2, 3}, 4, 24, {2 * 8 + 3, 3, 2, 1, 255}},
        {"2 channels from 32-bit pixels", {4, 0, 0, 200}, 2, 32, {8 + 1, 4, 200}},
    };
    for (const Case& c : cases) EXPECT_EQ(codeRow(c.raw, c.channels, c.bits), c.coded) << c.what;
}

TEST(CImageLayerData, RunLengthLimits) {
    // 31 pixels: one-byte header; 32: two bytes 4 + t, 1.
    EXPECT_EQ(codeRow(Bytes(31, 255), 1, 8), (Bytes{31 * 8 + 3}));
    EXPECT_EQ(codeRow(Bytes(32, 255), 1, 8), (Bytes{4 + 3, 1}));
    Bytes half(32, 100);
    Bytes coded = codeRow(half, 1, 8);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 2), (Bytes{4 + 1, 1}));
    EXPECT_EQ(coded.size(), 34u);
    // 8191 and 8192 pixels.
    EXPECT_EQ(codeRow(Bytes(8191, 255), 1, 8), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(codeRow(Bytes(8192, 255), 1, 8), (Bytes{0xFF, 0xFF, 8 + 3}));
    EXPECT_EQ(codeRow(Bytes(8191, 0), 1, 8), Bytes{});
    EXPECT_EQ(codeRow(Bytes(8192, 0), 1, 8), (Bytes{0xFC, 0xFF, 8}));
    Bytes shades(2 * 8192);
    for (size_t i = 0; i < shades.size(); i += 2) shades[i] = 42, shades[i + 1] = 255;
    EXPECT_EQ(codeRow(shades, 2, 16), (Bytes{0xFF, 0xFF, 42, 8 + 3, 42}));
}

TEST(CImageLayerData, RandomImagesDecodeBack) {
    std::mt19937 rng(5);
    for (int ch : {1, 2, 4}) {
        const int bits = ch == 1 ? 8 : ch == 2 ? 16 : 32;
        const int stride = bits / 8;
        for (int trial = 0; trial < 20; ++trial) {
            CImageLayerData layer;
            layer.channels = ch;
            layer.width = int(rng() % 70) + 1;
            layer.height = int(rng() % 9);
            Bytes raw(size_t(layer.width * layer.height * stride));
            const uint8_t alphas[] = {0, 3, 4, 128, 253, 254, 255};
            for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(rng() % 3);
            for (size_t p = 0; p < raw.size(); p += size_t(stride))
                raw[p + size_t(stride - 1)] = rng() % 2 ? alphas[rng() % 7] : raw[p >= size_t(stride) ? p - 1 : p];
            layer.setPixels(raw.data(), bits);
            ASSERT_TRUE(layer.isPixelDataValid());
            const Bytes got = decode(layer);
            ASSERT_EQ(got.size(), size_t(layer.width * layer.height * 4));
            for (size_t p = 0; p * size_t(stride) < raw.size(); ++p) {
                uint8_t want[4];
                expectedPixel(&raw[p * size_t(stride)], ch, bits, want);
                ASSERT_EQ(Bytes(want, want + 4), Bytes(&got[p * 4], &got[p * 4] + 4)) << "pixel " << p;
            }
        }
    }
}

TEST(CImageLayerData, StoredRecordRoundTrip) {
    CImageLayerData layer;
    layer.scale = 2.0;
    layer.width = 3;
    layer.height = 2;
    layer.offsetX = -4;
    layer.offsetY = -11;
    layer.extraWidth = 1;
    layer.extraHeight = 2;
    layer.alignFlags = 6;
    layer.shadeIndex = 200;
    layer.advance = 5.25;
    layer.channels = 1;
    const Bytes raw{0, 128, 255, 255, 255, 0};
    layer.pixels.setSize(6);
    std::memcpy(layer.pixels.data(), raw.data(), 6);
    CWriteSeqBuffer w;
    ASSERT_EQ(layer.write(w), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    ASSERT_EQ(stored.size(), 39 + 6);
    const uint8_t* s = stored.data();
    int16_t v;
    std::memcpy(&v, s + 12, 2);
    EXPECT_EQ(v, -4);
    std::memcpy(&v, s + 32, 2);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(s[34], 0);
    int32_t n;
    std::memcpy(&n, s + 35, 4);
    EXPECT_EQ(n, 6);

    for (bool inPlace : {false, true}) {
        CImageLayerData back;
        CErrorTrace* err = qel::test::readStored(back, stored, inPlace);
        ASSERT_EQ(err, nullptr) << takeErrorTraceText(&err).narrowText();
        EXPECT_EQ(back.invScale, 0.5);
        EXPECT_EQ(back.offsetY, -11);
        EXPECT_EQ(back.alignFlags, 6u);
        EXPECT_EQ(back.advance, 5.25);
        EXPECT_EQ(back.pixelRef != nullptr, inPlace);
        EXPECT_EQ(back.pixels.size(), inPlace ? 0 : 6);
        if (inPlace) {
            EXPECT_EQ(back.pixelRef, stored.data() + 39);
        }
        EXPECT_EQ(Bytes(back.getPixelData(), back.getPixelData() + back.getPixelDataSize()), raw);
        // A layer read in place writes the block it refers to.
        CWriteSeqBuffer again;
        ASSERT_EQ(back.write(again), nullptr);
        CByteBuffer copy;
        again.getData(copy);
        EXPECT_EQ(Bytes(copy.data(), copy.data() + copy.size()), Bytes(s, s + stored.size()));
    }
}

TEST(CImageLayerData, NegativeWidthReadsBack) {
    CImageLayerData layer;
    layer.width = -1;
    layer.height = 2;
    CWriteSeqBuffer w;
    ASSERT_EQ(layer.write(w), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    CMemoryReader r(stored.data(), stored.size());
    CImageLayerData back;
    ASSERT_EQ(back.read(r), nullptr);
    EXPECT_EQ(back.width, -1);
}

TEST(CImageLayerData, DamagedBlocksAreRefused) {
    CImageLayerData good;
    good.channels = 2;
    good.width = 40;
    good.height = 2;
    Bytes raw(40 * 2 * 2);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i % 2 ? (i * 37) % 256 : i / 2);
    good.setPixels(raw.data(), 16);
    CWriteSeqBuffer w;
    ASSERT_EQ(good.write(w), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    const Bytes base(stored.data(), stored.data() + stored.size());

    auto readBack = [](const Bytes& b) {
        CImageLayerData layer;
        CMemoryReaderStatic r(b.data(), int32_t(b.size()));
        CErrorTrace* err = layer.read(r);
        const bool ok = err == nullptr;
        freeErrorTrace(err);
        if (!ok) {
            EXPECT_TRUE(layer.width == 0 && layer.getPixelDataSize() == 0);
        }
        return ok;
    };
    EXPECT_TRUE(readBack(base));
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = base;
        std::copy(bytes.begin(), bytes.end(), b.begin() + ptrdiff_t(at));
        return b;
    };
    EXPECT_FALSE(readBack(patched(32, {3, 0})));              // 3 channels
    EXPECT_FALSE(readBack(patched(8, {41, 0})));              // runs no longer cover the width
    EXPECT_FALSE(readBack(patched(39 + 2, {0xFF, 0xFF, 0, 0})));  // row offset beyond the block
    EXPECT_FALSE(readBack(patched(39 + 2, {1, 0, 0, 0})));        // row offset inside the table
    EXPECT_FALSE(readBack(patched(10, {9, 0})));              // more rows than the table holds
    Bytes cut = base;
    cut.resize(cut.size() - 1);
    const int32_t n = int32_t(cut.size() - 39 - 4);
    std::memcpy(&cut[35], &n, 4);
    EXPECT_FALSE(readBack(cut));                             // last run's payload cut off
    // Every single-byte change of the block either reads as valid or is refused; never a stray access.
    for (size_t i = 39 + 4; i < base.size(); ++i) {
        Bytes b = base;
        b[i] ^= 0x5A;
        readBack(b);
    }
    // Raw blocks must hold width * height * channels bytes.
    CImageLayerData rawLayer;
    rawLayer.width = 4;
    rawLayer.height = 4;
    rawLayer.pixels.setSize(15);
    CWriteSeqBuffer w2;
    ASSERT_EQ(rawLayer.write(w2), nullptr);
    CByteBuffer rawStored;
    w2.getData(rawStored);
    EXPECT_FALSE(readBack(Bytes(rawStored.data(), rawStored.data() + rawStored.size())));
}

// A record read in place and one read through a copying stream take the same fields; every cut of the
// record and every block count that does not fit the bytes left is refused both ways, and a record followed
// by more bytes leaves the stream right after its block.
TEST(CImageLayerData, InPlaceAndCopiedReadsAgree) {
    CImageLayerData layer;
    layer.scale = 0.5;
    layer.width = 2;
    layer.height = 1;
    layer.offsetX = -300;
    layer.offsetY = 7;
    layer.extraWidth = -2;
    layer.extraHeight = 3;
    layer.alignFlags = 0xFFFF;  // stored signed: reads back sign-extended
    layer.shadeIndex = -5;
    layer.advance = -1.75;
    layer.channels = 2;
    layer.pixels.setSize(4);
    std::memcpy(layer.pixels.data(), "\x01\x02\x03\x04", 4);
    CWriteSeqBuffer w;
    ASSERT_EQ(layer.write(w), nullptr);
    ASSERT_EQ(w.write("tail", 4), nullptr);
    CByteBuffer stored;
    w.getData(stored);
    const Bytes whole(stored.data(), stored.data() + stored.size());

    // Reads b in place (a reader that offers direct data) or through a copying reader; the position after.
    auto readFrom = [](const Bytes& b, bool inPlace, CImageLayerData& back, CErrorTrace*& err) {
        CMemoryReaderStatic direct(b.data(), int32_t(b.size()));
        CMemoryReader copying(b.data(), int32_t(b.size()));
        CMemoryReader& r = inPlace ? direct : copying;
        err = back.read(r);
        return int64_t(b.size()) - r.getRemaining();
    };
    for (bool inPlace : {false, true}) {
        CImageLayerData back;
        CErrorTrace* err = nullptr;
        const int64_t position = readFrom(whole, inPlace, back, err);
        ASSERT_EQ(err, nullptr) << takeErrorTraceText(&err).narrowText();
        EXPECT_EQ(position, 39 + 4);
        EXPECT_EQ(back.scale, 0.5);
        EXPECT_EQ(back.invScale, 2.0);
        EXPECT_EQ(back.width, 2);
        EXPECT_EQ(back.height, 1);
        EXPECT_EQ(back.offsetX, -300);
        EXPECT_EQ(back.offsetY, 7);
        EXPECT_EQ(back.extraWidth, -2);
        EXPECT_EQ(back.extraHeight, 3);
        EXPECT_EQ(back.alignFlags, 0xFFFFFFFFu);
        EXPECT_EQ(back.shadeIndex, -5);
        EXPECT_EQ(back.advance, -1.75);
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.isCoded, 0);
        EXPECT_EQ(Bytes(back.getPixelData(), back.getPixelData() + back.getPixelDataSize()),
                  Bytes({1, 2, 3, 4}));
    }

    auto refusedBothWays = [&](const Bytes& b) {
        for (bool inPlace : {false, true}) {
            CImageLayerData back;
            CErrorTrace* err = nullptr;
            readFrom(b, inPlace, back, err);
            if (err == nullptr) return false;
            freeErrorTrace(err);
            if (back.getPixelDataSize() != 0) return false;
        }
        return true;
    };
    const Bytes record(whole.begin(), whole.end() - 4);
    for (size_t cut = 0; cut < record.size(); ++cut)
        EXPECT_TRUE(refusedBothWays(Bytes(record.begin(), record.begin() + ptrdiff_t(cut)))) << "cut " << cut;
    for (int32_t count : {-1, INT32_MIN, 9, 4096, INT32_MAX}) {
        Bytes b = whole;
        std::memcpy(&b[35], &count, 4);
        EXPECT_TRUE(refusedBothWays(b)) << "count " << count;
    }
}
