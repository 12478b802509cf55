// CLinearBitmap: sizes, fills, lines, the XOR mark, copies and whole-bitmap blends. Items and curves are
// drawn in their own files.
#include "UI/CLinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CErrorTraceMacros.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "UI/CPixelBlend.h"
#include "UI/CSpanCoverage.h"

namespace qel {

int64_t roundHalfAway(double v)
{
    v = std::isfinite(v) ? std::clamp(v, -4.0e18, 4.0e18) : 0.0;
    return v >= 0.0 ? int64_t(std::floor(v + 0.5)) : -int64_t(std::floor(0.5 - v));
}

int32_t toAlpha15(double opacity)
{
    double v = opacity * 32768.0;
    if (!(v == v))
        return 0;
    double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    // Truncation to 32 bits of values no caller produces; kept inside the range instead of overflowing.
    return int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

CPixelRect clipRect(const CPixelRect& a, const CPixelRect& b)
{
    int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int64_t x1 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t y1 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0)
        return {int32_t(x0), int32_t(y0), 0, 0};
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

CLinearBitmap::~CLinearBitmap()
{
    releasePixels();
    delete spanCoverage;
    if (rowStorage != rowInline)
        poolFree(rowStorage);
}

void CLinearBitmap::releasePixels()
{
    poolFree(pixels);
    pixels = nullptr;
    width = height = stride = 0;
}

CErrorTrace* CLinearBitmap::resize(int32_t newWidth, int32_t newHeight, bool clear)
{
    if (newWidth == width && newHeight == height)
        return nullptr;
    releasePixels();
    if (newWidth <= 0 || newHeight <= 0)
        return nullptr;
    int64_t bytes = int64_t(newWidth) * newHeight * 4;
    if (bytes > kMaxBytes)
        return QEL_FAIL(CString("@qelstr_CLinearBitmap_resize_TooLarge A bitmap of %1 x %2 pixels is too large."),
                        CString(newWidth), CString(newHeight));
    pixels = static_cast<uint8_t*>(poolAllocate(size_t(bytes)));
    if (clear)
        std::memset(pixels, 0, size_t(bytes));
    width = newWidth;
    height = newHeight;
    stride = 4 * newWidth;
    return nullptr;
}

uint32_t* CLinearBitmap::rowTable(int32_t n)
{
    if (n > rowCapacity) {
        uint32_t* grown = static_cast<uint32_t*>(poolAllocate(size_t(n) * 4));
        if (rowStorage != rowInline)
            poolFree(rowStorage);
        rowStorage = grown;
        rowCapacity = n;
    }
    return rowStorage;
}

namespace {

// Sets (from 32640) or blends every pixel of an already clipped rectangle toward one colour.
void fillPixels(CLinearBitmap& bm, const CPixelRect& r, const uint8_t colour[4], int32_t alpha)
{
    if (r.isEmpty())
        return;
    if (alpha >= 32640) {
        uint32_t value;
        std::memcpy(&value, colour, 4);
        for (int32_t y = r.y; y < (r.y + r.height); ++y) {
            uint32_t* p = reinterpret_cast<uint32_t*>(bm.pixelAt(r.x, y));
            std::fill(p, p + r.width, value);
        }
        return;
    }
    for (int32_t y = r.y; y < (r.y + r.height); ++y)
        fillRow4(bm.pixelAt(r.x, y), colour, r.width, alpha);
}

const uint8_t kWhite[4] = {255, 255, 255, 255};

}  // namespace

void CLinearBitmap::fillRect(const CPixelRect& rect, const CColor* color, int32_t index, double opacity)
{
    int32_t alpha = toAlpha15(opacity * (color ? color->opacity : 1.0));
    if (alpha < 129)
        return;
    const uint8_t* entry = kWhite;
    if (color && color->table && uint32_t(index) <= 255)
        entry = color->table + 4 * index;
    uint8_t colour[4] = {entry[0], entry[1], entry[2], 255};
    fillPixels(*this, clipRect(rect, bounds()), colour, alpha);
}

void CLinearBitmap::drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
{
    if (x2 < x1)
        return;
    uint8_t colour[4] = {r, g, b, 255};
    fillPixels(*this, clipRect({x1, y, int32_t(std::min<int64_t>(int64_t(x2) - x1 + 1, INT32_MAX)), 1}, bounds()),
               colour, alpha);
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b, int32_t alpha)
{
    if (y2 < y1)
        return;
    uint8_t colour[4] = {r, g, b, 255};
    fillPixels(*this, clipRect({x, y1, 1, int32_t(std::min<int64_t>(int64_t(y2) - y1 + 1, INT32_MAX))}, bounds()),
               colour, alpha);
}

void CLinearBitmap::xorRect(const CPixelRect& rect, uint8_t a, uint8_t b, uint8_t c, uint8_t d, double)
{
    CPixelRect r = clipRect(rect, bounds());
    if (r.isEmpty())
        return;
    for (int32_t y = r.y; y < (r.y + r.height); ++y) {
        uint8_t* p = pixelAt(r.x, y);
        for (int32_t i = 0; i < r.width; ++i, p += 4) {
            p[0] ^= b;
            p[1] ^= c;
            p[2] ^= d;
            p[3] ^= a;
        }
    }
}

void CLinearBitmap::copy(const CLinearBitmap& source)
{
    copyRect(source, source.bounds());
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, const CPixelRect& rect)
{
    if (&source == this)
        return;
    if (source.width != width || source.height != height) {
        if (CErrorTrace* e = resize(source.width, source.height, false)) {
            freeErrorTrace(e);
            return;
        }
    }
    CPixelRect r = clipRect(rect, bounds());
    if (r.isEmpty())
        return;
    if (r.x == 0 && r.width == width)
        std::memcpy(pixelAt(0, r.y), source.pixelAt(0, r.y), size_t(stride) * size_t(r.height));
    else
        for (int32_t y = r.y; y < (r.y + r.height); ++y)
            std::memcpy(pixelAt(r.x, y), source.pixelAt(r.x, y), size_t(r.width) * 4);
}

void CLinearBitmap::copyRectAt(const CLinearBitmap& source, int32_t dx, int32_t dy, const CPixelRect& rect)
{
    CPixelRect src = clipRect(rect, source.bounds());
    CPixelRect dst = clipRect({int32_t(int64_t(src.x) + dx), int32_t(int64_t(src.y) + dy), src.width, src.height},
                               bounds());
    if (src.isEmpty() || dst.isEmpty())
        return;
    int32_t sx = int32_t(int64_t(dst.x) - dx), sy = int32_t(int64_t(dst.y) - dy);
    for (int32_t row = 0; row < dst.height; ++row)
        std::memmove(pixelAt(dst.x, dst.y + row), source.pixelAt(sx, sy + row), size_t(dst.width) * 4);
}

void CLinearBitmap::blend(const CLinearBitmap& source, double opacity)
{
    if (width <= 0)
        return;
    blendRect(source, bounds(), opacity);
}

void CLinearBitmap::blendRect(const CLinearBitmap& source, const CPixelRect& rect, double opacity)
{
    if (rect.width <= 0 || source.width != width || source.height != height)
        return;
    int32_t alpha = toAlpha15(opacity);
    if (alpha < 129)
        return;
    if (alpha >= 32640) {
        copyRect(source, rect);
        return;
    }
    CPixelRect r = clipRect(rect, bounds());
    for (int32_t y = r.y; y < (r.y + r.height); ++y)
        blendRow4(pixelAt(r.x, y), source.pixelAt(r.x, y), 4 * r.width, alpha);
}

void CLinearBitmap::lighten()
{
    int64_t n = int64_t(stride) * height;
    for (int64_t i = 0; i < n; ++i)
        if (pixels[i] < 240)
            pixels[i] = uint8_t(pixels[i] + 16);
}

}  // namespace qel
