// The software bitmap: blend forms, thresholds, copies and the layer blit against a per-pixel reference
// that decodes the whole coded block first and applies the run-type table pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"

using namespace qel;

namespace {

void fillPattern(CLinearBitmap& bm, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < bm.stride * bm.height; ++i)
        bm.pixels[i] = uint8_t(rng());
}

CLinearBitmap* makeBitmap(int32_t w, int32_t h, uint32_t seed)
{
    auto* bm = new CLinearBitmap;
    EXPECT_EQ(bm->resize(w, h, true), nullptr);
    fillPattern(*bm, seed);
    return bm;
}

}  // namespace

TEST(CPixelBlend, TheTwoFormsRoundDifferently)
{
    struct Case {
        uint8_t d, s;
        int32_t a;
        uint8_t four, three;
    } cases[] = {{0, 255, 16384, 128, 127}, {255, 0, 16384, 128, 127}, {10, 10, 30000, 10, 10},
                 {0, 255, 32767, 255, 254}, {200, 100, 1, 200, 199}};
    for (const Case& c : cases) {
        EXPECT_EQ(blend4(c.d, c.s, c.a), c.four) << int(c.d) << "->" << int(c.s) << " at " << c.a;
        EXPECT_EQ(blend3(c.d, c.s, c.a, 15), c.three) << int(c.d) << "->" << int(c.s) << " at " << c.a;
    }
    EXPECT_EQ(toAlpha15(0.5), 16384);
    EXPECT_EQ(toAlpha15(-0.5 / 32768), -1);  // halves away from zero
    EXPECT_EQ(toAlpha15(0.5 / 32768), 1);
    EXPECT_EQ(toAlpha15(std::nan("")), 0);
}

TEST(CLinearBitmap, ResizeKeepsSameSizeAndEmptiesZeroSizes)
{
    CLinearBitmap bm;
    ASSERT_EQ(bm.resize(3, 2, true), nullptr);
    EXPECT_EQ(bm.stride, 12);
    bm.pixels[5] = 77;
    uint8_t* before = bm.pixels;
    ASSERT_EQ(bm.resize(3, 2, true), nullptr);
    EXPECT_EQ(bm.pixels, before);
    EXPECT_EQ(bm.pixels[5], 77);
    ASSERT_EQ(bm.resize(0, 5, true), nullptr);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(bm.width + bm.height + bm.stride, 0);
    CErrorTrace* e = bm.resize(40000, 40000, false);
    ASSERT_NE(e, nullptr);
    freeErrorTrace(e);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(bm.width, 0);
}

TEST(CLinearBitmap, FillThresholdsAndWhiteFallback)
{
    CColor colour;
    colour.buildLinearTable(200, 100, 50);
    const uint8_t* e255 = colour.entry(255);
    struct Case {
        int32_t alpha;
        bool drawn, exact;
    } cases[] = {{128, false, false}, {129, true, false}, {32639, true, false}, {32640, true, true}};
    for (const Case& c : cases) {
        CLinearBitmap bm;
        ASSERT_EQ(bm.resize(4, 3, true), nullptr);
        bm.fillRect({1, 1, 2, 1}, &colour, 255, c.alpha / 32768.0);
        const uint8_t* p = bm.pixelAt(1, 1);
        uint8_t expect[4] = {blend4(0, e255[0], c.alpha), blend4(0, e255[1], c.alpha), blend4(0, e255[2], c.alpha),
                             blend4(0, 255, c.alpha)};
        if (c.exact)
            std::memcpy(expect, e255, 3), expect[3] = 255;
        if (!c.drawn)
            std::memset(expect, 0, 4);
        EXPECT_EQ(0, std::memcmp(p, expect, 4)) << c.alpha;
        EXPECT_EQ(0, std::memcmp(bm.pixelAt(2, 1), expect, 4)) << c.alpha;
        EXPECT_EQ(bm.pixelAt(0, 1)[0] | bm.pixelAt(3, 1)[0] | bm.pixelAt(1, 0)[0] | bm.pixelAt(1, 2)[0], 0);
    }
    // The colour's opacity scales the fill's opacity.
    colour.opacity = 0.5;
    CLinearBitmap bm;
    ASSERT_EQ(bm.resize(1, 1, true), nullptr);
    bm.fillRect({0, 0, 1, 1}, &colour, 255, 1.0);
    EXPECT_EQ(bm.pixels[3], 128);
    for (int32_t index : {256, -1}) {
        ASSERT_EQ(bm.resize(2, 1, true), nullptr);
        ASSERT_EQ(bm.resize(1, 1, true), nullptr);
        bm.fillRect({0, 0, 1, 1}, &colour, index, 2.0);
        EXPECT_EQ(bm.pixels[0] & bm.pixels[1] & bm.pixels[2] & bm.pixels[3], 255) << index;
    }
    CColor noTable;
    ASSERT_EQ(bm.resize(2, 1, true), nullptr);
    bm.fillRect({0, 0, 1, 1}, &noTable, 3, 1.0);
    EXPECT_EQ(bm.pixels[0] & bm.pixels[1] & bm.pixels[2] & bm.pixels[3], 255);
    // A rectangle reaching past the pixels is cut to them.
    bm.fillRect({-5, -5, 100, 100}, &noTable, 3, 1.0);
    EXPECT_EQ(bm.pixels[4], 255);
}

TEST(CLinearBitmap, LinesXorAndLighten)
{
    CLinearBitmap bm;
    ASSERT_EQ(bm.resize(5, 5, true), nullptr);
    bm.drawHLine(2, 2, 1, 9, 8, 7, 32640);
    bm.drawHLine(3, 2, 2, 9, 8, 7, 32640);
    bm.drawVLine(4, 3, 4, 1, 2, 3, 16384);
    int lit = 0;
    for (int32_t i = 0; i < 25 * 4; i += 4)
        lit += bm.pixels[i + 3] != 0;
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(bm.pixelAt(2, 1)[0], 9);
    EXPECT_EQ(bm.pixelAt(4, 4)[3], 128);
    std::unique_ptr<CLinearBitmap> pattern(makeBitmap(7, 4, 3));
    std::vector<uint8_t> before(pattern->pixels, pattern->pixels + 7 * 4 * 4);
    pattern->xorRect({1, 1, 5, 2}, 255, 255, 255, 64, 0.0);
    EXPECT_EQ(pattern->pixelAt(1, 1)[0], uint8_t(~before[4 * 8]));
    EXPECT_EQ(pattern->pixelAt(1, 1)[2], uint8_t(before[4 * 8 + 2] ^ 64));
    pattern->xorRect({1, 1, 5, 2}, 255, 255, 255, 64, 0.0);
    EXPECT_EQ(0, std::memcmp(before.data(), pattern->pixels, before.size()));
    pattern->lighten();
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(pattern->pixels[i], before[i] < 240 ? before[i] + 16 : before[i]);
}

TEST(CLinearBitmap, CopiesAndBlends)
{
    std::unique_ptr<CLinearBitmap> src(makeBitmap(6, 4, 1));
    CLinearBitmap dst;
    dst.copy(*src);
    ASSERT_EQ(dst.width, 6);
    EXPECT_EQ(0, std::memcmp(dst.pixels, src->pixels, 6 * 4 * 4));

    // copyRectAt: the fourth source column lands on target column 0.
    CLinearBitmap target;
    ASSERT_EQ(target.resize(4, 4, true), nullptr);
    target.copyRectAt(*src, -3, 1, {0, 0, 5, 2});
    EXPECT_EQ(0, std::memcmp(target.pixelAt(0, 1), src->pixelAt(3, 0), 8));
    EXPECT_EQ(0, std::memcmp(target.pixelAt(0, 2), src->pixelAt(3, 1), 8));
    EXPECT_EQ(target.pixelAt(2, 1)[0] | target.pixelAt(0, 0)[0] | target.pixelAt(0, 3)[0], 0);

    // blendRect: different sizes do nothing; 1.0 copies; 0.5 blends in the four-channel form.
    std::unique_ptr<CLinearBitmap> other(makeBitmap(5, 4, 2));
    std::vector<uint8_t> keep(other->pixels, other->pixels + 5 * 4 * 4);
    other->blendRect(*src, {0, 0, 5, 4}, 1.0);
    EXPECT_EQ(0, std::memcmp(keep.data(), other->pixels, keep.size()));
    std::unique_ptr<CLinearBitmap> a(makeBitmap(6, 4, 5));
    std::vector<uint8_t> orig(a->pixels, a->pixels + 96);
    a->blendRect(*src, {1, 1, 3, 2}, 0.5);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                size_t i = size_t(y * 24 + x * 4 + c);
                bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(a->pixels[i], inside ? blend4(orig[i], src->pixels[i], 16384) : orig[i]);
            }
    a->blendRect(*src, {0, 0, 6, 4}, 1.0);
    EXPECT_EQ(0, std::memcmp(a->pixels, src->pixels, 96));
}

// ---- layer blits ----

namespace {

struct DecodedPixel {
    int type = 0;
    uint8_t data[4] = {};
};

// Decodes a coded block into one entry per pixel (type 3 data repeated), independent of the drawing walk.
std::vector<DecodedPixel> decodeLayer(const CImageLayer& layer)
{
    std::vector<DecodedPixel> out(size_t(layer.width) * layer.height);
    const uint8_t* block = layer.getPixelData();
    int v = layer.channels, w = v == 4 ? 4 : v - 1;
    for (int32_t r = 0; r < layer.height; ++r) {
        uint32_t off;
        std::memcpy(&off, block + 2 + 4 * r, 4);
        if (!off)
            continue;
        const uint8_t* p = block + off;
        for (int32_t x = 0; x < layer.width;) {
            int h = p[0];
            if (h & 4)
                h |= p[1] << 8, p += 2;
            else
                p++;
            int n = h >> 3, t = h & 3;
            for (int i = 0; i < n; ++i, ++x) {
                DecodedPixel& d = out[size_t(r) * layer.width + x];
                d.type = t;
                int bytes = t == 1 ? v : (t == 0 ? 0 : w);
                std::memcpy(d.data, t == 3 ? p : p + i * bytes, size_t(bytes));
            }
            p += t == 1 ? n * v : (t == 2 ? n * w : (t == 3 ? w : 0));
        }
    }
    return out;
}

// The run-type table, one pixel at a time.
void referencePixel(uint8_t* d, const DecodedPixel& px, int channels, int32_t alpha, const uint8_t* T)
{
    bool blended = alpha < 32640;
    const uint8_t* s = px.data;
    if (px.type == 0)
        return;
    if (channels == 1) {
        if (px.type == 1)
            blended ? blendPixel3(d, T + 1020, int64_t(s[0]) * alpha, 23) : blendPixel3(d, T + 1020, s[0], 8);
        else
            blended ? blendPixel3(d, T + 1020, alpha, 15) : (void)std::memcpy(d, T + 1020, 4);
    } else if (channels == 2) {
        const uint8_t* e = T + 4 * s[0];
        if (px.type == 1)
            blended ? blendPixel4(d, e, (alpha >> 8) * s[1]) : blendPixel3(d, e, s[1], 8);
        else if (px.type == 2)
            blended ? blendPixel4(d, e, alpha) : (void)std::memcpy(d, e, 4);
        else
            blended ? blendPixel3(d, e, alpha, 15) : (void)std::memcpy(d, e, 4);
    } else {
        if (px.type == 1)
            blendPixel4(d, s, blended ? (alpha >> 8) * s[3] : 128 * s[3]);
        else if (blended)
            blendPixel4(d, s, alpha);
        else if (px.type == 2)
            std::memcpy(d, s, 4);
        else
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
}

// A layer with transparent, partial, opaque and solid stretches, long runs included.
CImageLayer* makeLayer(int channels, int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    int bpp = channels == 4 ? 32 : channels * 8;
    int alphaAt = channels == 4 ? 3 : channels - 1;
    int bytes = bpp / 8;
    std::vector<uint8_t> raw(size_t(w) * h * bytes);
    for (int32_t y = 0; y < h; ++y) {
        int mode = 0, left = 0;
        uint8_t solid[4] = {};
        for (int32_t x = 0; x < w; ++x) {
            if (left-- <= 0) {
                mode = int(rng() % 4);
                left = int(rng() % (rng() % 5 == 0 ? 60 : 6));
                for (auto& b : solid)
                    b = uint8_t(rng());
            }
            uint8_t* p = &raw[(size_t(y) * w + x) * bytes];
            for (int b = 0; b < bytes; ++b)
                p[b] = mode == 3 ? solid[b] : uint8_t(rng());
            p[alphaAt] = mode == 0 ? 0 : (mode == 1 ? uint8_t(4 + rng() % 250) : 255);
        }
        if (y == 2)
            for (int32_t x = 0; x < w; ++x)
                raw[(size_t(y) * w + x) * bytes + alphaAt] = 0;  // a wholly transparent row
    }
    auto* layer = new CImageLayer;
    layer->setup(0, w, h, -3, 2, 1.0, 0, 0, 0, 0, channels, 128, raw.data(), bpp);
    layer->setPixels(raw.data(), bpp);
    return layer;
}

}  // namespace

TEST(CLinearBitmap, RenderItemMatchesThePixelReference)
{
    CColor colour;
    colour.buildShadeTable(180, 90, 40, 1.0, 1.0, 1.0);
    struct Clip {
        CPixelRect clip;
        int32_t x, y;
    } clips[] = {{{0, 0, 64, 48}, 10, 5}, {{20, 10, 17, 9}, 10, 5}, {{0, 0, 64, 48}, -30, -4},
                 {{33, 3, 30, 40}, 40, 20}, {{5, 5, 1, 1}, 5, 0}};
    for (int channels : {1, 2, 4})
        for (double opacity : {1.0, 0.6, 0.0051})
            for (const Clip& c : clips) {
                std::unique_ptr<CImageLayer> layer(makeLayer(channels, 150, 20, uint32_t(channels * 7 + 1)));
                CRenderItem item;
                item.set(layer.get(), &colour, true, opacity);
                ASSERT_GT(item.alpha, 0);
                std::unique_ptr<CLinearBitmap> bm(makeBitmap(64, 48, 9));
                std::vector<uint8_t> expect(bm->pixels, bm->pixels + bm->stride * bm->height);
                bm->drawRenderItem(item, c.x, c.y, c.clip);
                std::vector<DecodedPixel> decoded = decodeLayer(*layer);
                for (int32_t r = 0; r < layer->height; ++r)
                    for (int32_t col = 0; col < layer->width; ++col) {
                        int32_t px = c.x - 3 + col, py = c.y + 2 + r;
                        if (px < c.clip.x || px >= c.clip.x + c.clip.width || py < c.clip.y || py >= c.clip.y + c.clip.height)
                            continue;
                        referencePixel(&expect[size_t(py) * bm->stride + 4 * px], decoded[size_t(r) * 150 + col],
                                       channels, item.alpha, colour.table);
                    }
                ASSERT_EQ(0, std::memcmp(expect.data(), bm->pixels, expect.size()))
                    << channels << " channels, opacity " << opacity << ", clip x " << c.clip.x;
            }
}

TEST(CLinearBitmap, RenderItemThresholds)
{
    CColor colour;
    colour.buildLinearTable(10, 20, 30);
    std::unique_ptr<CImageLayer> layer(makeLayer(1, 8, 4, 3));
    CRenderItem item;
    item.set(layer.get(), &colour, true, 0.004);
    EXPECT_EQ(item.alpha, 0);
    item.set(layer.get(), &colour, true, 0.005);
    EXPECT_EQ(item.alpha, 164);
    EXPECT_TRUE(item.blend);
    colour.opacity = 0.5;
    item.set(layer.get(), &colour, false, 1.0);
    EXPECT_EQ(item.alpha, 16384);
    item.set(layer.get(), &colour, false, 0.009);  // 0.0045 after the colour's opacity
    EXPECT_EQ(item.alpha, 0);
    EXPECT_EQ(item.width, 8);  // the other fields keep what they held
    // A design (uncoded) layer is never walked.
    CImageLayer design;
    design.setup(0, 4, 4, 0, 0, 1.0, 0, 0, 0, 0, 1, 128, nullptr, 8);
    item.set(&design, &colour, true, 1.0);
    EXPECT_EQ(item.alpha, 0);
}
