// CSpanCoverage: stamping a brush along a polyline and compositing the coverage.
#include "UI/CSpanCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CPixelBlend.h"

namespace qel {

namespace {
constexpr int32_t kMargin = 16;
constexpr double kFixed = 1048576.0;  // 2^20

}  // namespace

void curveColour(uint8_t out[4], const CColor* color, int32_t index)
{
    const uint8_t* e = color && color->table && uint32_t(index) <= 255 ? color->table + 4 * index : nullptr;
    out[0] = e ? e[0] : 255;
    out[1] = e ? e[1] : 255;
    out[2] = e ? e[2] : 255;
    out[3] = 255;
}

CSpanCoverage::~CSpanCoverage()
{
    poolFree(buffer);
    poolFree(extents);
}

void CSpanCoverage::init(int32_t bitmapWidth, int32_t bitmapHeight)
{
    poolFree(buffer);
    poolFree(extents);
    buffer = nullptr;
    extents = nullptr;
    width = std::max(bitmapWidth, 0);
    height = std::max(bitmapHeight, 0);
    rowStride = width + 2 * kMargin;
    if (width == 0 && height == 0)
        return;
    int32_t rows = height + 2 * kMargin;
    buffer = static_cast<uint8_t*>(poolAllocate(size_t(rowStride) * size_t(rows)));
    extents = static_cast<int32_t*>(poolAllocate(size_t(rows) * 8));
    for (int32_t r = 0; r < rows; ++r)
        left(r) = -1;
}

bool clipSegment(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin, double xmax, double ymax)
{
    enum { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
    auto code = [&](double x, double y) {
        return (x < xmin ? kLeft : 0) | (x > xmax ? kRight : 0) | (y < ymin ? kTop : 0) | (y > ymax ? kBottom : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    while (c0 | c1) {
        if (c0 & c1)
            return false;
        bool first = c0 != 0;
        int c = first ? c0 : c1;
        double x, y;
        if (c & kLeft) {
            x = xmin;
            y = y0 + (y1 - y0) * (xmin - x0) / (x1 - x0);
        } else if (c & kRight) {
            x = xmax;
            y = y0 + (y1 - y0) * (xmax - x0) / (x1 - x0);
        } else if (c & kTop) {
            y = ymin;
            x = x0 + (x1 - x0) * (ymin - y0) / (y1 - y0);
        } else {
            y = ymax;
            x = x0 + (x1 - x0) * (ymax - y0) / (y1 - y0);
        }
        // Only the other coordinate can still be outside.
        int again = (c & (kLeft | kRight)) ? ((y < ymin ? kTop : 0) | (y > ymax ? kBottom : 0))
                                           : ((x < xmin ? kLeft : 0) | (x > xmax ? kRight : 0));
        if (first)
            x0 = x, y0 = y, c0 = again;
        else
            x1 = x, y1 = y, c1 = again;
    }
    return true;
}

void CSpanCoverage::stampPolyline(const CBrush& brush, const double* points, int32_t count, int32_t dx, int32_t dy)
{
    if (!buffer || count < 2 || brush.cellSize <= 0 || !(brush.size > 0.0))
        return;
    mask = brush.getMask();
    brushSize = brush.cellSize;
    subpixelBits = brush.subpixelBits;
    maskStride = brush.getMaskStride();
    subpixelMask = (1 << subpixelBits) - 1;
    fractionShift = 20 - subpixelBits;
    const double eps = 0.00001;
    const double xmin = eps, ymin = eps;
    const double xmax = width - brushSize + 2 * kMargin - eps, ymax = height - brushSize + 2 * kMargin - eps;
    for (int32_t r = 0; r < height + 2 * kMargin; ++r)
        left(r) = -1;
    const double ox = dx + kMargin - brush.centerOffset, oy = dy + kMargin - brush.centerOffset;
    for (int32_t i = 0; i + 1 < count; ++i) {
        double x0 = points[2 * i] + ox, y0 = points[2 * i + 1] + oy;
        double x1 = points[2 * i + 2] + ox, y1 = points[2 * i + 3] + oy;
        bool last = i + 2 == count;
        // A point that is not a number is refused with its segments rather than fed to the fixed-point steps.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
            !clipSegment(x0, y0, x1, y1, xmin, ymin, xmax, ymax))
            continue;
        double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
        int32_t n = std::max(int32_t(std::floor(length * 3.7 / brush.size)), 1);
        stampRun(int64_t(std::floor(x0 * kFixed)), int64_t(std::floor(y0 * kFixed)), roundHalfAway((x1 - x0) * kFixed / n),
                 roundHalfAway((y1 - y0) * kFixed / n), n);
        if (last)
            stampRun(int64_t(std::floor(x1 * kFixed)), int64_t(std::floor(y1 * kFixed)), 0, 0, 1);
    }
}

void CSpanCoverage::stampRun(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t n)
{
    const int32_t L = brushSize;
    for (int32_t k = 0; k < n; ++k, x += stepX, y += stepY) {
        // Rounded steps can creep a hair past the clip box on very long runs; the buffer bounds hold anyway.
        int32_t cx = int32_t(std::clamp<int64_t>(x >> 20, 0, rowStride - L));
        int32_t cy = int32_t(std::clamp<int64_t>(y >> 20, 0, height + 2 * kMargin - L));
        int32_t fx = int32_t(x >> fractionShift) & subpixelMask, fy = int32_t(y >> fractionShift) & subpixelMask;
        const uint8_t* m = mask + int64_t(fy) * L * maskStride + int64_t(fx) * L;
        for (int32_t j = 0; j < L; ++j, m += maskStride) {
            int32_t r = cy + j;
            uint8_t* cells = row(r);
            int32_t& lo = left(r);
            int32_t& hi = right(r);
            if (lo < 0) {
                std::memcpy(cells + cx, m, size_t(L));
                lo = cx;
                hi = cx + L;
            } else if (cx < lo) {
                if (cx + 1 < lo)
                    std::memset(cells + cx + 1, 0, size_t(lo - cx - 1));
                cells[cx] = m[0];
                for (int32_t i = 1; i < L; ++i)
                    cells[cx + i] = std::max(cells[cx + i], m[i]);
                lo = cx;
            } else if (cx + L > hi && cx < hi) {
                int32_t shared = hi - cx;
                for (int32_t i = 0; i < shared; ++i)
                    cells[cx + i] = std::max(cells[cx + i], m[i]);
                std::memcpy(cells + hi, m + shared, size_t(L - shared));
                hi = cx + L;
            } else if (cx >= hi) {
                if (cx > hi)
                    std::memset(cells + hi, 0, size_t(cx - hi));
                std::memcpy(cells + cx, m, size_t(L));
                hi = cx + L;
            } else {
                for (int32_t i = 0; i < L; ++i)
                    cells[cx + i] = std::max(cells[cx + i], m[i]);
            }
        }
    }
}

void CSpanCoverage::composite(CLinearBitmap& bitmap, const CPixelRect& clipIn, const CColor* color, int32_t index,
                              double opacity) const
{
    if (!buffer)
        return;
    int64_t a = roundHalfAway(opacity * 128.0 * (color ? color->opacity : 1.0));
    if (!(opacity == opacity))
        a = 0;
    const int32_t A = int32_t(std::clamp<int64_t>(a, 0, 128));
    uint8_t colour[4];
    curveColour(colour, color, index);
    CPixelRect clip = clipRect(clipRect(clipIn, bitmap.bounds()), {0, 0, width, height});
    for (int32_t y = clip.y; y < (clip.y + clip.height); ++y) {
        int32_t r = y + kMargin;
        if (left(r) < 0)
            continue;
        int32_t x0 = std::max(left(r) - kMargin, clip.x), x1 = std::min(right(r) - kMargin, (clip.x + clip.width));
        const uint8_t* cells = row(r) + kMargin;
        uint8_t* p = bitmap.pixelAt(x0, y);
        for (int32_t x = x0; x < x1; ++x, p += 4) {
            int32_t c = cells[x];
            if (c >= 3)
                blendPixel4(p, colour, c * A);
        }
    }
}

}  // namespace qel
