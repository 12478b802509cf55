// Curve routines on small bitmaps with hand-worked pixels: column spans, the gradient fill's row weights,
// shared polyline points and brush coverage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CBitmapEffect.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"

using namespace qel;

namespace {

struct Canvas {
    CLinearBitmap bm;
    CColor white;
    explicit Canvas(int32_t w, int32_t h)
    {
        EXPECT_EQ(bm.resize(w, h, true), nullptr);
        white.buildLinearTable(255, 255, 255);
    }
    CBitmapEffect effect(const std::vector<double>& pts, CBitmapEffect::Routine routine)
    {
        CBitmapEffect e;
        e.routine = routine;
        e.points = pts.data();
        e.pointCount = int32_t(pts.size() / 2);
        e.color = &white;
        return e;
    }
    // Rows of one column that hold anything.
    std::vector<int32_t> litRows(int32_t x) const
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < bm.height; ++y)
            if (bm.pixelAt(x, y)[0])
                rows.push_back(y);
        return rows;
    }
};

}  // namespace

TEST(CLinearBitmapCurves, ColumnSpansConnectNeighbours)
{
    Canvas c(20, 20);
    std::vector<double> pts = {5.2, 10.0, 6.7, 14.3};
    CBitmapEffect e = c.effect(pts, &CLinearBitmap::drawColumnCurve);
    c.bm.runCurvePass(e, 0, 0, c.bm.bounds());
    EXPECT_EQ(c.litRows(5), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(c.litRows(6), (std::vector<int32_t>{12, 13, 14}));
    EXPECT_TRUE(c.litRows(7).empty());
    // Downward steps take their halves from the other side; a clip cuts columns and rows.
    Canvas d(20, 20);
    std::vector<double> down = {2, 14, 3, 9, 4, 9};
    CBitmapEffect f = d.effect(down, &CLinearBitmap::drawColumnCurve);
    d.bm.runCurvePass(f, 1, 0, {0, 0, 20, 13});
    EXPECT_EQ(d.litRows(3), (std::vector<int32_t>{12}));  // [12, 15) cut at row 13
    EXPECT_EQ(d.litRows(4), (std::vector<int32_t>{9, 10, 11}));
    EXPECT_EQ(d.litRows(5), (std::vector<int32_t>{9}));
}

TEST(CLinearBitmapCurves, GradientFillRowWeights)
{
    Canvas c(4, 100);
    std::vector<double> pts = {0, -5, 1, -5, 2, -5, 3, -5};
    CBitmapEffect e = c.effect(pts, &CLinearBitmap::drawFilledCurve);
    e.alphaGradient = true;
    e.opacity = 0.5;
    e.endFactor = 1.0;
    e.kneeFactor = 0.0;
    e.kneePosition = 1.0;
    e.gradientTop = 0.0;
    e.gradientHeight = 100.0;
    c.bm.runCurvePass(e, 0, 0, c.bm.bounds());
    EXPECT_EQ(c.bm.pixelAt(1, 0)[0], blend4(0, 255, 16384));
    EXPECT_EQ(c.bm.pixelAt(1, 50)[0], blend4(0, 255, 8192));
    EXPECT_EQ(c.bm.pixelAt(1, 99)[0], blend4(0, 255, 164));
    // A height of 0 draws nothing instead of dividing by it.
    Canvas z(4, 10);
    e.gradientHeight = 0.0;
    e.kneePosition = 0.5;
    z.bm.runCurvePass(e, 0, 0, z.bm.bounds());
    EXPECT_TRUE(z.litRows(1).empty());
    // A curve below the knee row fills from the knee down to its own top row.
    Canvas k(4, 40);
    std::vector<double> low = {0, 30, 1, 30, 2, 30, 3, 30};
    CBitmapEffect g = k.effect(low, &CLinearBitmap::drawFilledCurve);
    g.alphaGradient = true;
    g.endFactor = 1.0;
    g.kneeFactor = 1.0;
    g.kneePosition = 0.5;
    g.gradientHeight = 40.0;  // knee at row 20
    k.bm.runCurvePass(g, 0, 0, k.bm.bounds());
    std::vector<int32_t> expect;
    for (int32_t y = 20; y <= 30; ++y)
        expect.push_back(y);
    EXPECT_EQ(k.litRows(2), expect);
}

// A fill between two curves weighs each row by its place between them: a column cut at any row by a tile
// gets the pixels the whole column gets.
TEST(CLinearBitmapCurves, TwoCurveFillIsTheSameInEveryTile)
{
    std::vector<double> top = {0, 3, 1, 4, 2, 5, 3, 3}, bottom = {0, 90, 1, 60, 2, 37, 3, 90};
    auto fill = [&](Canvas& c) {
        CBitmapEffect e = c.effect(top, &CLinearBitmap::drawFilledCurve);
        e.secondPoints = bottom.data();
        e.twoCurves = true;
        e.alphaGradient = true;
        e.opacity = 0.8;
        e.endFactor = 1.0;
        e.kneeFactor = 0.1;
        e.kneePosition = 0.5;
        e.gradientHeight = 100.0;
        return e;
    };
    Canvas whole(4, 100);
    whole.bm.runCurvePass(fill(whole), 0, 0, whole.bm.bounds());
    for (int32_t cut : {1, 17, 40, 61}) {
        Canvas parts(4, 100);
        CBitmapEffect e = fill(parts);
        parts.bm.runCurvePass(e, 0, 0, {0, 0, 4, cut});
        parts.bm.runCurvePass(e, 0, 0, {0, cut, 4, 100 - cut});
        int32_t differing = 0;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 4; ++x)
                differing += whole.bm.pixelAt(x, y)[0] != parts.bm.pixelAt(x, y)[0];
        EXPECT_EQ(differing, 0) << cut;
    }
    EXPECT_FALSE(whole.litRows(1).empty());
}

TEST(CLinearBitmapCurves, PolylineDrawsSharedPointsOnce)
{
    Canvas c(10, 10);
    std::vector<double> pts = {2.5, 2.5, 6.5, 2.5, 6.5, 6.5};
    CBitmapEffect e = c.effect(pts, &CLinearBitmap::drawPolyline);
    e.opacity = 0.5;
    c.bm.runCurvePass(e, 0, 0, c.bm.bounds());
    uint8_t once = blend3(0, 255, 16384, 15);
    EXPECT_EQ(c.bm.pixelAt(2, 2)[0], once);
    EXPECT_EQ(c.bm.pixelAt(4, 2)[0], once);
    EXPECT_EQ(c.bm.pixelAt(6, 2)[0], once);
    EXPECT_EQ(c.bm.pixelAt(6, 6)[0], once);  // the last point, drawn after the segments
    EXPECT_EQ(c.bm.pixelAt(6, 2)[3], 0);     // three-channel: X untouched
    int lit = 0;
    for (int32_t i = 0; i < 100; ++i)
        lit += c.bm.pixels[4 * i] != 0;
    EXPECT_EQ(lit, 9);
}

TEST(CLinearBitmapCurves, BrushCoverageAndClip)
{
    Canvas c(40, 20);
    CBrush brush;
    brush.buildRound(4, 6.0);
    std::vector<double> pts = {5, 10, 35, 10};
    CBitmapEffect e = c.effect(pts, &CLinearBitmap::drawBrushCurve);
    e.brush = &brush;
    c.bm.runCurvePass(e, 0, 0, {0, 0, 30, 20});
    EXPECT_EQ(c.bm.pixelAt(20, 10)[0], 254);  // full coverage at full weight
    EXPECT_EQ(c.bm.pixelAt(20, 10)[3], 254);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 30; x < 40; ++x)
            ASSERT_EQ(c.bm.pixelAt(x, y)[0], 0);
    EXPECT_EQ(c.bm.pixelAt(20, 0)[0], 0);
    // A zero-size brush and non-finite points draw nothing.
    Canvas d(40, 20);
    CBrush empty;
    empty.buildRound(4, 0.0);
    e.brush = &empty;
    d.bm.runCurvePass(e, 0, 0, d.bm.bounds());
    std::vector<double> bad = {5, 10, NAN, 10};
    CBitmapEffect f = d.effect(bad, &CLinearBitmap::drawBrushCurve);
    f.brush = &brush;
    d.bm.runCurvePass(f, 0, 0, d.bm.bounds());
    for (int32_t i = 0; i < 40 * 20 * 4; ++i)
        ASSERT_EQ(d.bm.pixels[i], 0);
}
