// Image layers and images: copy geometry from worked examples, derived shades, the copy cache (same pointer,
// order, races), the stored form with the colour slot, and refusal of damaged layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"
#include "DataSetTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

using namespace qel;
using qel::testing::Bytes;
using qel::testing::layerRecord;
using qel::testing::takeText;

namespace {

// A raw design layer of w x h one-channel pixels with the given alpha pattern.
void makeDesign(CImageLayer& layer, int w, int h, int ox, int oy, double scale, uint32_t align = 0,
                int channels = 1) {
    // The first argument becomes the colour slot (copies and resets below keep 3) and the twelfth
    // the shade index; with -1 there, setup derives it from the pixels instead. A null pixel
    // pointer leaves the raw block to be filled below.
    layer.setup(3, w, h, ox, oy, scale, 7.0, 2, 1, align, channels, 128, nullptr, channels * 8);
    layer.pixels.setSize(w * h * channels);
    // i * 37 % 251 gives neighbouring bytes different values (0, 37, 74, ... and 259 % 251 = 8 at
    // i = 7), so a copy that moved or dropped pixels would not match.
    for (int i = 0; i < w * h * channels; ++i) layer.pixels.data()[i] = uint8_t(i * 37 % 251);
}

}  // namespace

TEST(CImageLayer, ScaledGeometryWorkedExamples) {
    struct Case {
        double layerScale, displayScale;
        uint32_t align;
        int w, h, ox, oy;
        double sx, sy, step;
    };
    // Traced for a 10 x 6 layer at (3, 1), layer scale 1, display 1.5: the layer covers display x
    // 4.5..19.5, so the box runs from floor 4 to ceil 20 (width 16). The first display pixel
    // centre 4.5 maps back to 4.5 / 1.5 - 3 - 0.5 = -0.5 layer pixels. The step is layer scale
    // over display scale, 2/3.
    const Case cases[] = {
        {1.0, 2.0, 0, 20, 12, 6, 2, -0.25, -0.25, 0.5},
        {1.0, 1.5, 0, 16, 10, 4, 1, -0.5, -0.5, 2.0 / 3},
        {1.0, 1.5, 1, 16, 10, 4, 1, -1.0 / 3, -0.5, 2.0 / 3},
        {1.0, 1.5, 2, 16, 10, 4, 1, -1.0 / 6, -0.5, 2.0 / 3},
        {1.0, 1.5, 3, 16, 10, 4, 1, -0.5, -0.5, 2.0 / 3},          // mode 3 counts as 0
        {1.0, 1.5, 2 << 2, 16, 10, 4, 1, -0.5, -1.0 / 6, 2.0 / 3},  // vertical mode 2
        {2.0, 1.0, 0, 6, 4, 1, 0, -0.5, -0.5, 2.0},
        {2.0, 2.0, 2, 10, 6, 3, 1, 0.0, 0.0, 1.0},                 // own scale: the layer's geometry
    };
    // The low two bits of align pick the horizontal mode and the next two the vertical. Modes 1
    // and 2 only move the start forward, by 1/6 and 1/3 of a layer pixel, and mode 3 acts as 0. At
    // the layer's own scale the geometry is the layer's box whatever the mode.
    for (const Case& c : cases) {
        CImageLayer layer;
        // Only the two scales and align vary between cases; the box is always 10 x 6 at (3, 1).
        layer.setup(0, 10, 6, 3, 1, c.layerScale, 0, 0, 0, c.align, 1, 0, nullptr, 8);
        const CScaledGeometry g = layer.getScaledGeometry(c.displayScale);
        EXPECT_EQ(g.width, c.w) << c.displayScale << " " << c.align;
        EXPECT_EQ(g.height, c.h);
        EXPECT_EQ(g.offsetX, c.ox);
        EXPECT_EQ(g.offsetY, c.oy);
        // Thirds are not exact in binary, hence a tolerance rather than equality.
        EXPECT_NEAR(g.startX, c.sx, 1e-12) << c.displayScale << " " << c.align;
        EXPECT_NEAR(g.startY, c.sy, 1e-12);
        EXPECT_NEAR(g.step, c.step, 1e-12);
    }
}

TEST(CImageLayer, DerivedShadeIndex) {
    Bytes px(10 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) px[(y * 10 + x) * 4] = uint8_t(x * 10 + y);
    // Block rows/columns 1..6: mean of x*10+y = 35 + 3.5 = 38.5 -> 39 (half up).
    EXPECT_EQ(deriveShadeIndex(px.data(), 10, 10, 4), 39);
    // A 2 x 2 layer of four-byte pixels; only byte 0 differs: 9, 8, 7 and 200.
    const Bytes two = {9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 200, 0, 0, 0};
    EXPECT_EQ(deriveShadeIndex(two.data(), 2, 2, 4), 200);  // pixel (1, 1) alone
    // With four channels, a side of 1 yields 255 in either orientation.
    EXPECT_EQ(deriveShadeIndex(px.data(), 1, 5, 4), 255);
    EXPECT_EQ(deriveShadeIndex(px.data(), 5, 1, 4), 255);
    EXPECT_EQ(deriveShadeIndex(two.data(), 2, 2, 1), 9);  // other sizes: byte 0 of the first pixel
    // A zero width yields 255 rather than reading the first byte.
    EXPECT_EQ(deriveShadeIndex(two.data(), 0, 2, 1), 255);

    CImageLayer layer;
    // Shade -1 makes setup derive the index from the given pixels, giving the same 200 as the
    // direct call above; the layer stays raw and invScale is 1 for scale 1.
    layer.setup(0, 2, 2, 0, 0, 1.0, 0, 0, 0, 0, 4, -1, two.data(), 32);
    EXPECT_EQ(layer.shadeIndex, 200);
    EXPECT_EQ(layer.isCoded, 0);
    EXPECT_DOUBLE_EQ(layer.invScale, 1.0);
}

TEST(CImageLayer, CodedLayerIsItsOwnCopy) {
    CImageLayer layer;
    const Bytes raw(12, 200);
    layer.setup(1, 4, 3, 0, 0, 1.0, 0, 0, 0, 0, 1, 255, raw.data(), 8);
    // setPixels gives the layer coded pixels. A coded layer answers getScaled with itself, even at
    // a scale other than its own, and caches nothing.
    layer.setPixels(raw.data(), 8);
    EXPECT_EQ(layer.getScaled(2.0), &layer);
    EXPECT_EQ(layer.getScaledCopyCount(), 0);
}

TEST(CImageLayer, CopiesAreCachedPerScaleInOrder) {
    CImageLayer layer;
    makeDesign(layer, 10, 6, 3, 1, 2.0);
    // makeDesign set scale 2, so 1.5 needs a resampled copy while 2.0 gets the copy at the layer's
    // own scale. Each scale is made once and later requests return the same pointer.
    CImageLayer* a = layer.getScaled(1.5);
    CImageLayer* b = layer.getScaled(2.0);
    EXPECT_EQ(layer.getScaled(1.5), a);
    EXPECT_EQ(layer.getScaled(2.0), b);
    ASSERT_EQ(layer.getScaledCopyCount(), 2);
    // A display scale of zero, below zero, NaN or infinite falls back to the own-scale copy b,
    // without adding a third copy.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_EQ(layer.getScaled(bad), b);
    // Copies are indexed in the order they were first requested.
    EXPECT_EQ(layer.getScaledCopy(0), a);
    EXPECT_EQ(layer.getScaledCopy(1), b);

    // The copy at the layer's own scale: the layer's box, no extras or advance, coded, same pixels.
    EXPECT_EQ(b->width, 10);
    EXPECT_EQ(b->height, 6);
    EXPECT_EQ(b->offsetX, 3);
    EXPECT_EQ(b->offsetY, 1);
    EXPECT_EQ(b->extraWidth, 0);
    EXPECT_EQ(b->extraHeight, 0);
    EXPECT_EQ(b->advance, 0.0);
    EXPECT_EQ(b->isCoded, 1);
    EXPECT_EQ(b->colorSlot, 3);
    // b is coded, so asking it for another scale returns b itself.
    EXPECT_EQ(b->getScaled(1.0), b);
    EXPECT_TRUE(b->isPixelDataValid());
    // expect is a bare layer with only the 10 x 6 box set, so its setPixels codes the raw bytes
    // directly. The own-scale copy must hold exactly that coding, with no resampling.
    CImageLayer expect;
    expect.width = 10;
    expect.height = 6;
    expect.setPixels(layer.pixels.data(), 8);
    ASSERT_EQ(b->pixels.size(), expect.pixels.size());
    EXPECT_EQ(std::memcmp(b->pixels.data(), expect.pixels.data(), size_t(expect.pixels.size())), 0);

    // The resampled copy takes the display scale as its own scale, and its width matches
    // getScaledGeometry.
    EXPECT_EQ(a->scale, 1.5);
    EXPECT_EQ(a->width, layer.getScaledGeometry(1.5).width);
    EXPECT_TRUE(a->isPixelDataValid());
}

TEST(CImageLayer, ConcurrentRequestsShareOneCopy) {
    // Twenty fresh layers give the four threads many chances to race on the first request for
    // 1.25. Every thread must get one pointer, and the cache must hold a single copy.
    for (int round = 0; round < 20; ++round) {
        CImageLayer layer;
        makeDesign(layer, 40, 30, 0, 0, 2.0, 0, 4);
        CImageLayer* results[4] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = layer.getScaled(1.25); });
        for (auto& t : threads) t.join();
        for (int t = 1; t < 4; ++t) EXPECT_EQ(results[t], results[0]);
        EXPECT_EQ(layer.getScaledCopyCount(), 1);
    }
}

TEST(CImageLayer, EmptyOrUnfilledLayersGiveTransparentCopies) {
    CImageLayer layer;
    layer.setup(0, 8, 8, 0, 0, 2.0, 0, 0, 0, 0, 4, 10, nullptr, 32);  // never filled: no raw block
    for (double s : {2.0, 1.0}) {
        CImageLayer* copy = layer.getScaled(s);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isPixelDataValid());
        // A coded block starts with two bytes and then one 32-bit row offset per row; offset 0
        // marks a row with nothing drawn.
        const uint8_t* p = copy->getPixelData();
        for (int r = 0; r < copy->height; ++r) {
            uint32_t offset;
            // memcpy avoids an unaligned 32-bit read at p + 2.
            std::memcpy(&offset, p + 2 + 4 * r, 4);
            EXPECT_EQ(offset, 0u);  // every row transparent
        }
    }
    CImageLayer negative;
    // A negative width yields a copy of width 0 that still has a valid pixel block.
    negative.setup(0, -5, 4, 0, 0, 2.0, 0, 0, 0, 0, 1, 10, nullptr, 8);
    CImageLayer* copy = negative.getScaled(3.0);
    EXPECT_EQ(copy->width, 0);
    EXPECT_TRUE(copy->isPixelDataValid());
}

TEST(CImageLayer, ResetKeepsSlotAndCopies) {
    CImageLayer layer;
    makeDesign(layer, 4, 4, 1, 1, 2.0);
    // One copy is cached before reset. reset empties width and pixels and brings scale from 2 back
    // to 1, yet colorSlot and the cached copy survive.
    layer.getScaled(1.0);
    layer.reset();
    EXPECT_EQ(layer.colorSlot, 3);
    EXPECT_EQ(layer.getScaledCopyCount(), 1);
    EXPECT_EQ(layer.width, 0);
    EXPECT_EQ(layer.shadeIndex, 128);
    EXPECT_EQ(layer.channels, 1);
    EXPECT_EQ(layer.scale, 1.0);
    EXPECT_EQ(layer.pixels.size(), 0);
}

TEST(CImageLayer, StoredFormCarriesTheColourSlot) {
    CImageLayer layer;
    makeDesign(layer, 3, 2, -1, 4, 2.0);
    layer.colorSlot = -2;
    // The record is the slot as a little-endian int16 (-2 gives FE FF), then 39 header bytes
    // ending in the 32-bit pixel count, then 3 x 2 x 1 = 6 raw pixel bytes.
    const Bytes bytes = layerRecord(layer);
    ASSERT_EQ(bytes.size(), size_t(2 + 39 + 6));
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xFF);
    // With this reader, read leaves pixelRef pointing into bytes, so bytes must outlive back.
    CMemoryReaderStatic reader(bytes.data(), int32_t(bytes.size()));
    CImageLayer back;
    ASSERT_EQ(back.read(reader), nullptr);
    EXPECT_EQ(back.colorSlot, -2);
    EXPECT_EQ(back.pixelRef, bytes.data() + 2 + 39);  // read in place
    EXPECT_EQ(layerRecord(back), bytes);                   // and written back from there
}

TEST(CImageLayer, BadScaleIsRefused) {
    for (double scale : {0.0, -2.0, double(NAN), double(INFINITY)}) {
        CImageLayer layer;
        makeDesign(layer, 2, 2, 0, 0, 1.0);
        // The scale is overwritten after setup, so the written record carries a value that read
        // must refuse.
        layer.scale = scale;
        const Bytes bytes = layerRecord(layer);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CImageLayer back;
        CErrorTrace* err = back.read(reader);
        ASSERT_NE(err, nullptr) << scale;
        EXPECT_NE(takeText(err).find("Invalid design scale"), std::string::npos);
        // The refused layer is left empty: width 0 and no pixel bytes.
        EXPECT_EQ(back.width, 0);
        EXPECT_EQ(back.getPixelDataSize(), 0);
    }
}

TEST(CImage, StoredFormAndCounts) {
    CImage image;
    for (int i = 0; i < 3; ++i) {
        auto* layer = new CImageLayer();
        // Widths 2, 3 and 4 with slots 0..2 let each read-back layer be matched by index.
        makeDesign(*layer, 2 + i, 2, i, 0, 2.0);
        layer->colorSlot = i;
        image.addLayer(layer);
    }
    CWriteSeqBuffer out;
    ASSERT_EQ(image.write(out), nullptr);
    CByteBuffer b;
    out.getData(b);
    // The image record starts with the layer count as a little-endian int16: 3, 0.
    ASSERT_EQ(b.data()[0], 3);
    ASSERT_EQ(b.data()[1], 0);
    CMemoryReader reader(b.data(), b.size());
    CImage back;
    ASSERT_EQ(back.read(reader), nullptr);
    ASSERT_EQ(back.layerCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.layers[i]->colorSlot, i);
        EXPECT_EQ(back.layers[i]->width, 2 + i);
        ASSERT_EQ(back.layers[i]->pixels.size(), image.layers[i]->pixels.size());
        EXPECT_EQ(std::memcmp(back.layers[i]->pixels.data(), image.layers[i]->pixels.data(),
                              size_t(image.layers[i]->pixels.size())),
                  0);
    }

    // Zero and negative counts read as images without layers.
    for (int16_t count : {int16_t(0), int16_t(-3)}) {
        // A reader over just the two count bytes. Reading it succeeds and also drops the three
        // layers back held before.
        CMemoryReader r(&count, 2);
        ASSERT_EQ(back.read(r), nullptr);
        EXPECT_EQ(back.layerCount, 0);
    }

    // A truncated third layer fails; the image holds the two whole layers and can be destroyed.
    CMemoryReader cut(b.data(), b.size() - 3);
    CErrorTrace* err = back.read(cut);
    ASSERT_NE(err, nullptr);
    // The caller frees the returned error trace.
    freeErrorTrace(err);
    EXPECT_EQ(back.layerCount, 2);
}
