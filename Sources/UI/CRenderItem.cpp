// CRenderItem preparation and CLinearBitmap::drawRenderItem: the blit of a run-coded layer straight from its
// block. One routine per run type is chosen per item, never per pixel.
#include <algorithm>
#include <cstring>

#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"

namespace qel {

namespace {

// Items of a colour that has no table yet draw white, as fills do.
const uint8_t* whiteTable()
{
    static const auto table = [] {
        struct T {
            uint8_t bytes[1024];
        } t;
        std::memset(t.bytes, 255, sizeof t.bytes);
        return t;
    }();
    return table.bytes;
}

using RunRoutine = void (*)(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* table);

// One channel: coverage only, drawn in table entry 255.
void mono1Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        blendPixel3(d, t + 4 * 255, int64_t(s[i]) * alpha, 23);
}
void mono1Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        blendPixel3(d, t + 4 * 255, s[i], 8);
}
void monoOpaqueBlend(const uint8_t*, uint8_t* d, int32_t n, int32_t alpha, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        blendPixel3(d, t + 4 * 255, alpha, 15);
}
void monoOpaqueSolid(const uint8_t*, uint8_t* d, int32_t n, int32_t, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        std::memcpy(d, t + 4 * 255, 4);
}

// Two channels: shade index (and coverage).
void index1Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4, s += 2)
        blendPixel4(d, t + 4 * s[0], (alpha >> 8) * s[1]);
}
void index1Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4, s += 2)
        blendPixel3(d, t + 4 * s[0], s[1], 8);
}
void index2Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        blendPixel4(d, t + 4 * s[i], alpha);
}
void index2Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        std::memcpy(d, t + 4 * s[i], 4);
}
void index3Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        blendPixel3(d, t + 4 * s[0], alpha, 15);
}
void index3Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t* t)
{
    for (int32_t i = 0; i < n; ++i, d += 4)
        std::memcpy(d, t + 4 * s[0], 4);
}

// Four channels: R, G, B, A.
void rgba1Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t*)
{
    blendRowByAlpha4(d, s, n, alpha >> 8);
}
void rgba1Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t*)
{
    blendRowByAlpha4(d, s, n, 128);
}
void rgba2Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t*)
{
    blendRow4(d, s, 4 * n, alpha);
}
void rgba2Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t*)
{
    std::memcpy(d, s, size_t(n) * 4);
}
void rgba3Blend(const uint8_t* s, uint8_t* d, int32_t n, int32_t alpha, const uint8_t*)
{
    fillRow4(d, s, n, alpha);
}
void rgba3Solid(const uint8_t* s, uint8_t* d, int32_t n, int32_t, const uint8_t*)
{
    const uint8_t px[4] = {s[0], s[1], s[2], 255};
    for (int32_t i = 0; i < n; ++i, d += 4)
        std::memcpy(d, px, 4);
}

// Routines for run types 1, 2, 3, per channel set and blend flag.
const RunRoutine kRoutines[3][2][3] = {
    {{mono1Solid, monoOpaqueSolid, monoOpaqueSolid}, {mono1Blend, monoOpaqueBlend, monoOpaqueBlend}},
    {{index1Solid, index2Solid, index3Solid}, {index1Blend, index2Blend, index3Blend}},
    {{rgba1Solid, rgba2Solid, rgba3Solid}, {rgba1Blend, rgba2Blend, rgba3Blend}},
};

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void CRenderItem::set(const CImageLayer* newLayer, const CColor* newColor, bool newOpacityFinal, double newOpacity)
{
    if (!newOpacityFinal && newColor)
        newOpacity *= newColor->opacity;
    if (!(newOpacity >= 0.005) || !newLayer) {
        alpha = 0;
        return;
    }
    width = newLayer->width;
    height = newLayer->height;
    offsetX = newLayer->offsetX;
    offsetY = newLayer->offsetY;
    // Only coded layers of the three channel layouts can be walked; anything else is never drawn.
    int32_t ch = newLayer->channels;
    if (width <= 0 || height <= 0 || !newLayer->isCoded || (ch != 1 && ch != 2 && ch != 4)) {
        alpha = 0;
        return;
    }
    channels = ch;
    colorTable = newColor && newColor->table ? newColor->table : whiteTable();
    layer = newLayer;
    alpha = toAlpha15(newOpacity);
    blend = alpha < 32640;
}

void CLinearBitmap::drawRenderItem(const CRenderItem& item, int32_t x, int32_t y, const CPixelRect& clipIn)
{
    if (item.alpha <= 0 || !item.layer || item.width <= 0 || item.height <= 0)
        return;
    CPixelRect clip = clipRect(clipIn, bounds());
    int64_t x0 = int64_t(x) + item.offsetX, y0 = int64_t(y) + item.offsetY;
    int64_t colFirst = std::max<int64_t>(x0, clip.x), colEnd = std::min<int64_t>(x0 + item.width, (clip.x + clip.width));
    int64_t rowFirst = std::max<int64_t>(y0, clip.y), rowEnd = std::min<int64_t>(y0 + item.height, (clip.y + clip.height));
    if (colFirst >= colEnd || rowFirst >= rowEnd)
        return;
    const int32_t v = item.channels;
    const int32_t w = v == 4 ? 4 : v - 1;
    const RunRoutine* routines = kRoutines[v == 1 ? 0 : (v == 2 ? 1 : 2)][item.blend ? 1 : 0];
    const int32_t perPixel[4] = {0, v, w, 0};
    const int32_t afterRun[4] = {0, 0, 0, w};
    const uint8_t* block = item.layer->getPixelData();
    const int32_t visible = int32_t(colEnd - colFirst);
    for (int64_t row = rowFirst; row < rowEnd; ++row) {
        uint32_t offset = readU32(block + 2 + 4 * (row - y0));
        if (offset == 0)
            continue;
        const uint8_t* p = block + offset;
        uint8_t* dst = pixelAt(int32_t(colFirst), int32_t(row));
        int32_t skip = int32_t(colFirst - x0);
        int32_t remaining = visible;
        while (remaining > 0) {
            int32_t h = p[0];
            if (h & 4)
                h |= int32_t(p[1]) << 8, p += 2;
            else
                p += 1;
            int32_t length = h >> 3, type = h & 3;
            if (skip > 0) {
                if (length <= skip) {
                    skip -= length;
                    p += length * perPixel[type] + afterRun[type];
                    continue;
                }
                p += skip * perPixel[type];
                length -= skip;
                skip = 0;
            }
            int32_t n = std::min(length, remaining);
            if (type != 0)
                routines[type - 1](p, dst, n, item.alpha, item.colorTable);
            if (remaining <= length)
                break;
            p += length * perPixel[type] + afterRun[type];
            dst += 4 * length;
            remaining -= length;
        }
    }
}

}  // namespace qel
