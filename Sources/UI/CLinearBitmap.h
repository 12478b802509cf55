// CLinearBitmap: the software raster that every view paints into. Pixels are R, G, B, X bytes, rows top to
// bottom, stride 4 x width. All arithmetic is integer on the 15-bit alpha scale (32768 = full weight):
// alphas below 129 draw nothing where an operation computes its own alpha, and from 32640 a colour is
// stored unblended.
//
// Threads: a bitmap (with its coverage buffer and row table) is drawn by one thread at a time; render
// workers draw different tile bitmaps at once. No drawing operation allocates or locks; only resize,
// the first brush curve of a bitmap (its coverage buffer) and the growth of the row table allocate.
//
// Every operation draws inside the rectangle it is given, intersected with the bitmap itself, so a caller
// that passes a rectangle reaching outside the pixels never writes past them.
#pragma once
#include <cstdint>

#include "Core/CQelMemAllocator.h"
#include "UI/CPixelRect.h"

namespace qel {

class CColor;
class CImageLayer;
class CSpanCoverage;
struct CBitmapEffect;
struct CErrorTrace;

// One image layer prepared for drawing: geometry copied from a coded layer, the colour's table and the
// final alpha. Whoever prepares it owns it; the layer and table must outlive every draw of it.
struct CRenderItem {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    const uint8_t* colorTable = nullptr;  // 256 x R, G, B, 255
    const CImageLayer* layer = nullptr;
    int32_t channels = 0;
    int32_t alpha = 0;     // 0..32768; 0 draws nothing
    bool blend = false;    // alpha below 32640
    // Kept for a deferred preparation.
    double opacity = 0.0;
    const CColor* color = nullptr;
    bool opacityFinal = false;

    // Prepares the item for a coded layer. Unless opacityFinal, the opacity is first multiplied by the
    // colour's opacity. Below 0.005 only alpha is cleared, so the smallest alpha drawn is 164.
    void set(const CImageLayer* layer, const CColor* color, bool opacityFinal, double opacity);
};

// The part of a and b that both cover, computed without overflow (empty: width and height 0).
CPixelRect clipRect(const CPixelRect& a, const CPixelRect& b);

class CLinearBitmap : public CQelMemAllocator {
public:
    // The largest pixel block a bitmap takes (1 GiB); bigger sizes are refused by resize.
    static constexpr int64_t kMaxBytes = int64_t(1) << 30;
    static constexpr int32_t kRowTableInline = 16;

    CLinearBitmap() = default;
    ~CLinearBitmap() override;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;

    // Same size: nothing happens (not even the clear). Otherwise the old pixels go; a size of 0 (or
    // negative) leaves the bitmap empty; a block above kMaxBytes fails and leaves it empty.
    [[nodiscard]] virtual CErrorTrace* resize(int32_t width, int32_t height, bool clear);

    CPixelRect bounds() const { return {0, 0, width, height}; }
    uint8_t* pixelAt(int32_t x, int32_t y) const { return pixels + int64_t(y) * stride + 4 * int64_t(x); }

    // Fills with the colour's table entry (white without a table or for an index outside 0..255) at
    // round(opacity x colour opacity x 32768).
    void fillRect(const CPixelRect& rect, const CColor* color, int32_t index, double opacity);
    // Inclusive ends; colour (r, g, b, 255); set from 32640, else blended; no lower threshold.
    void drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);
    void drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);
    // XOR with the bytes b, c, d, a on R, G, B, X; the last argument is not used.
    void xorRect(const CPixelRect& rect, uint8_t a, uint8_t b, uint8_t c, uint8_t d, double unused = 0.0);

    // The copies take the source's size first (resize, clear false).
    void copy(const CLinearBitmap& source);
    void copyRect(const CLinearBitmap& source, const CPixelRect& rect);
    // Source rectangle to (rect.x + dx, rect.y + dy), clipped to this bitmap and to the source.
    void copyRectAt(const CLinearBitmap& source, int32_t dx, int32_t dy, const CPixelRect& rect);
    // Blends toward an equally sized source; from 32640 they copy, below 129 they do nothing.
    void blend(const CLinearBitmap& source, double opacity);
    void blendRect(const CLinearBitmap& source, const CPixelRect& rect, double opacity);
    // Raises every byte below 240 by 16.
    void lighten();

    // Blits a prepared layer with its top-left at (x + offsetX, y + offsetY), inside clip.
    void drawRenderItem(const CRenderItem& item, int32_t x, int32_t y, const CPixelRect& clip);

    // --- Curve routines (CLinearBitmapCurves.cpp, CLinearBitmapFill.cpp): all draw only inside clip, with
    // the record's points moved by (dx, dy). Points that are not finite numbers draw nothing.
    void drawCurveNone(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // The round brush stamped along all points into the coverage buffer, composited once.
    void drawBrushCurve(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // The same for one point per column, stamping only the points near the clip.
    void drawBrushCurveColumns(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // One-pixel aliased polyline (Bresenham).
    void drawPolyline(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // One point per column, drawn as connected vertical runs.
    void drawColumnCurve(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // The column curve with a vertical-gradient fill toward the knee row, the bottom or a second curve.
    void drawFilledCurve(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // Runs the record's routine.
    void runCurvePass(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip);
    // Bresenham lines between pixel positions: set to (r, g, b, 255), or a three-channel blend at alpha.
    void drawLineSolid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t colour[4]);
    void drawLineBlend(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t colour[4], int32_t alpha);

    // Room for n 32-bit values in the row table (grows, never shrinks).
    uint32_t* rowTable(int32_t n);

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    CSpanCoverage* spanCoverage = nullptr;

protected:
    // Frees the pixels of this class's own allocation (CLinearBitmapDC keeps its own).
    void releasePixels();

private:
    uint32_t* rowStorage = rowInline;
    int32_t rowCapacity = kRowTableInline;
    uint32_t rowInline[kRowTableInline] = {};
};

}  // namespace qel
