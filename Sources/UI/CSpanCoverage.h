// CSpanCoverage: the coverage buffer of a bitmap's brush curves. A round brush is stamped along the curve
// into it (each stamp a copy or byte-wise maximum of one precomputed mask variant), then the buffer is
// composited into the bitmap once per curve, each row only inside the extent it holds.
//
// Layout: height + 32 rows of width + 32 cells; bitmap pixel (x, y) is cell (x + 16, y + 16), a margin of
// 16 cells on every side. Each row has an extent, left and right: the cells [left, right) that hold
// coverage (left = -1: an empty row), kept in an array beside the cells so that they stay aligned. Cells
// outside the extent are stale and never read.
//
// Owned by one bitmap and used by the thread drawing it. Stamp positions are 20-bit fixed point.
#pragma once
#include <cstdint>

#include "Core/CQelMemAllocator.h"
#include "UI/CLinearBitmap.h"

namespace qel {

class CBrush;
class CColor;

class CSpanCoverage : public CQelMemAllocator {
public:
    CSpanCoverage() = default;
    ~CSpanCoverage() override;
    CSpanCoverage(const CSpanCoverage&) = delete;
    CSpanCoverage& operator=(const CSpanCoverage&) = delete;

    // Makes the buffer for a bitmap of that size (no buffer when both are 0).
    void init(int32_t bitmapWidth, int32_t bitmapHeight);
    // Clears every row and stamps the brush along the points moved by (dx, dy).
    void stampPolyline(const CBrush& brush, const double* points, int32_t count, int32_t dx, int32_t dy);
    // n stamps from (x, y) in steps (stepX, stepY), all 20-bit fixed point.
    void stampRun(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t n);
    // Blends the coverage into the bitmap inside clip, toward the colour entry at weight round(opacity x 128
    // x colour opacity) per full coverage.
    void composite(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor* color, int32_t index,
                   double opacity) const;

    uint8_t* row(int32_t r) const { return buffer + int64_t(r) * rowStride; }
    int32_t& left(int32_t r) const { return extents[2 * r]; }
    int32_t& right(int32_t r) const { return extents[2 * r + 1]; }

    const uint8_t* mask = nullptr;
    int32_t maskStride = 0;
    int32_t brushSize = 0;
    int32_t subpixelBits = 0;
    int32_t subpixelMask = 0;
    int32_t fractionShift = 20;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* buffer = nullptr;   // cells, rowStride per row
    int32_t* extents = nullptr;  // left, right per row
    int32_t rowStride = 0;       // width + 32
};

// Cohen-Sutherland clipping of the segment (x0, y0)-(x1, y1) to a box; false when rejected.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin, double xmax, double ymax);

// The colour of the curve routines: the table entry's R, G, B with 255, or white.
void curveColour(uint8_t out[4], const CColor* color, int32_t index);

}  // namespace qel
