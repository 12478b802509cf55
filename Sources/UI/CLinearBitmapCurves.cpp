// Curve routines of CLinearBitmap: brush lines through the coverage buffer, the aliased polyline with its
// Bresenham lines, and the column curve. The filled curve is in CLinearBitmapFill.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Other/CBrush.h"
#include "UI/CBitmapEffect.h"
#include "UI/CColumnWalker.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CSpanCoverage.h"

namespace qel {

void CLinearBitmap::runCurvePass(const CBitmapEffect& effect, int32_t dx, int32_t dy, const CPixelRect& clip)
{
    if (effect.routine)
        (this->*effect.routine)(effect, dx, dy, clip);
}

void CLinearBitmap::drawCurveNone(const CBitmapEffect&, int32_t, int32_t, const CPixelRect&) {}

namespace {

void stampAndComposite(CLinearBitmap& bm, const CBitmapEffect& e, const double* points, int32_t count, int32_t dx,
                       int32_t dy, const CPixelRect& clip)
{
    // A brush of size 0 would divide the stamp count by zero; nothing is drawn with it.
    if (!e.brush || !(e.brush->size > 0.0) || e.brush->cellSize <= 0 || count < 2 || !bm.pixels)
        return;
    if (!bm.spanCoverage)
        bm.spanCoverage = new CSpanCoverage;
    if (!bm.spanCoverage->buffer || bm.spanCoverage->width != bm.width || bm.spanCoverage->height != bm.height)
        bm.spanCoverage->init(bm.width, bm.height);
    bm.spanCoverage->stampPolyline(*e.brush, points, count, dx, dy);
    bm.spanCoverage->composite(bm, clip, e.color, e.colorIndex, e.opacity);
}

}  // namespace

void CLinearBitmap::drawBrushCurve(const CBitmapEffect& e, int32_t dx, int32_t dy, const CPixelRect& clip)
{
    stampAndComposite(*this, e, e.points, e.pointCount, dx, dy, clip);
}

void CLinearBitmap::drawBrushCurveColumns(const CBitmapEffect& e, int32_t dx, int32_t dy, const CPixelRect& clip)
{
    if (!e.brush || !e.points || e.pointCount < 2 || !std::isfinite(e.points[0]) || std::fabs(e.points[0]) > 1e9)
        return;
    int64_t x0 = int64_t(std::floor(e.points[0]));
    int64_t L = e.brush->cellSize;
    int64_t from = int64_t(clip.x) - dx - L, end = int64_t(clip.x) + clip.width - dx + L;
    int64_t i0 = std::max<int64_t>(0, from - x0);
    int64_t i1 = std::min<int64_t>(e.pointCount, end - x0);  // exclusive
    if (x0 + i0 >= end || i1 - i0 < 2)
        return;
    stampAndComposite(*this, e, e.points + 2 * i0, int32_t(i1 - i0), dx, dy, clip);
}

namespace {

// Bresenham from (x0, y0) toward (x1, y1); the end pixel only on the bitmap's outer columns or rows.
template <typename Plot>
void bresenham(const CLinearBitmap& bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot)
{
    int64_t adx = std::llabs(int64_t(x1) - x0), ady = std::llabs(int64_t(y1) - y0);
    int32_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    int32_t x = x0, y = y0;
    plot(x, y);
    if (adx > ady) {
        bool withEnd = x1 == 0 || x1 == bm.width - 1;
        int64_t err = 2 * ady - adx;
        for (int64_t i = 1; i <= adx; ++i) {
            x += sx;
            if (err >= 0) {
                y += sy;
                err += 2 * ady - 2 * adx;
            } else {
                err += 2 * ady;
            }
            if (i == adx && !withEnd)
                break;
            plot(x, y);
        }
    } else {
        bool withEnd = y1 == 0 || y1 == bm.height - 1;
        int64_t err = 2 * adx - ady;
        for (int64_t i = 1; i <= ady; ++i) {
            y += sy;
            if (err >= 0) {
                x += sx;
                err += 2 * adx - 2 * ady;
            } else {
                err += 2 * adx;
            }
            if (i == ady && !withEnd)
                break;
            plot(x, y);
        }
    }
}

bool inside(const CLinearBitmap& bm, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < bm.width && y < bm.height;
}

}  // namespace

void CLinearBitmap::drawLineSolid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t colour[4])
{
    bresenham(*this, x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (inside(*this, x, y)) {
            uint8_t* p = pixelAt(x, y);
            p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
        }
    });
}

void CLinearBitmap::drawLineBlend(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t colour[4],
                                  int32_t alpha)
{
    bresenham(*this, x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (inside(*this, x, y))
            blendPixel3(pixelAt(x, y), colour, alpha, 15);
    });
}

void CLinearBitmap::drawPolyline(const CBitmapEffect& e, int32_t dx, int32_t dy, const CPixelRect& clipIn)
{
    if (!e.points || e.pointCount < 2)
        return;
    CPixelRect clip = clipRect(clipIn, bounds());
    if (clip.isEmpty())
        return;
    const double eps = 0.00001;
    const double xmin = clip.x + eps, ymin = clip.y + eps;
    const double xmax = clip.x + clip.width - eps, ymax = clip.y + clip.height - eps;
    const int32_t alpha = toAlpha15(e.opacity);
    uint8_t colour[4];
    curveColour(colour, e.color, e.colorIndex);
    for (int32_t i = 0; i + 1 < e.pointCount; ++i) {
        double x0 = e.points[2 * i] + dx, y0 = e.points[2 * i + 1] + dy;
        double x1 = e.points[2 * i + 2] + dx, y1 = e.points[2 * i + 3] + dy;
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
            !clipSegment(x0, y0, x1, y1, xmin, ymin, xmax, ymax))
            continue;
        int32_t px0 = int32_t(std::floor(x0)), py0 = int32_t(std::floor(y0));
        int32_t px1 = int32_t(std::floor(x1)), py1 = int32_t(std::floor(y1));
        if (alpha >= 32640)
            drawLineSolid(px0, py0, px1, py1, colour);
        else
            drawLineBlend(px0, py0, px1, py1, colour, alpha);
        if (i + 2 == e.pointCount) {
            uint8_t* p = pixelAt(px1, py1);
            if (alpha >= 32640)
                p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
            else
                blendPixel3(p, colour, alpha, 15);
        }
    }
}

void CLinearBitmap::drawColumnCurve(const CBitmapEffect& e, int32_t dx, int32_t dy, const CPixelRect& clipIn)
{
    CPixelRect clip = clipRect(clipIn, bounds());
    CColumnWalker walker(e.points, e.pointCount, dx, dy, clip);
    if (clip.isEmpty() || !walker.isValid())
        return;
    const int32_t alpha = toAlpha15(e.opacity);
    uint8_t colour[4];
    curveColour(colour, e.color, e.colorIndex);
    int32_t column, top, height, own;
    while (walker.next(column, top, height, own)) {
        if (column >= clip.x + clip.width)
            break;
        if (column < clip.x)
            continue;
        int32_t y0 = std::max(top, clip.y), y1 = std::min(top + height, clip.y + clip.height);
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* p = pixelAt(column, y);
            if (alpha >= 32640)
                p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
            else
                blendPixel4(p, colour, alpha);
        }
    }
}

}  // namespace qel
