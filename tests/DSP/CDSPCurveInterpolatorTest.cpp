#include "DSP/CDSPCurveInterpolator.h"
#include <gtest/gtest.h>
#include <vector>

using namespace qel;

TEST(CDSPCurveInterpolator, CubicTableWeightsSumToOneAndEndOnTheNextPoint)
{
    CDSPCurveInterpolator ip;
    ip.init(7, false, 0.5);
    for (int j = 0; j < 7; ++j) {
        const double* w = ip.entry(j);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-15);
    }
    const double* last = ip.entry(6);
    EXPECT_EQ(last[0], 0.0);
    EXPECT_EQ(last[1], 0.0);
    EXPECT_EQ(last[2], 1.0);
    EXPECT_EQ(last[3], 0.0);
}

TEST(CDSPCurveInterpolator, DiagonalThroughFiveCells)
{
    CDSPCurveInterpolator ip;
    ip.init(5, false, 0.5);
    double xs[] = {0.0, 1.0}, ys[] = {0.0, 1.0}, out[5];
    ip.resample(xs, ys, 2, out, 5, 0.0, 1);
    const double expect[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(out[j], expect[j], 1e-15) << j;
}

TEST(CDSPCurveInterpolator, CellsNoSegmentReachesGetTheFillValue)
{
    CDSPCurveInterpolator ip;
    ip.init(16, true, 0.5);
    double xs[] = {0.2, 0.6}, ys[] = {1.0, 3.0}, out[5];
    ip.resample(xs, ys, 2, out, 5, -7.0, 1);
    EXPECT_EQ(out[0], -7.0);
    // A step that stays inside one cell writes its own y there: 5 steps of 16/5 table positions land on
    // t = 3/16 (cell 1, y = 1.375) first, and t = 13/16 is the first inside cell 2 (y = 2.625).
    EXPECT_NEAR(out[1], 1.375, 1e-12);
    EXPECT_NEAR(out[2], 2.625, 1e-12);
    EXPECT_EQ(out[3], -7.0);
    EXPECT_EQ(out[4], -7.0);
}

TEST(CDSPCurveInterpolator, OneOrNoPoint)
{
    CDSPCurveInterpolator ip;
    ip.init(4, false, 0.5);
    double xs[] = {0.3}, ys[] = {0.8}, out[4] = {9, 9, 9, 9};
    ip.resample(xs, ys, 1, out, 4, 0.0, 1);
    for (double v : out)
        EXPECT_EQ(v, 0.8);
    ip.resample(xs, ys, 0, out, 4, 5.0, 1);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

TEST(CDSPCurveInterpolator, OvershootBeyondTheRowDrawsNothingOutside)
{
    // Points at the row's ends with a steep middle: Catmull-Rom overshoots past x = 0 and x = 1.
    CDSPCurveInterpolator ip;
    ip.init(32, false, 2.0);
    double xs[] = {0.0, 0.02, 0.98, 1.0}, ys[] = {0.0, 1.0, -1.0, 0.0};
    std::vector<double> out(11, 0.0);
    out.push_back(12345.0);  // guard cell after the row
    ip.resample(xs, ys, 4, out.data(), 11, 99.0, 1);
    EXPECT_EQ(out[11], 12345.0);
    for (int j = 0; j < 11; ++j)
        EXPECT_LT(std::abs(out[j]), 2.0) << j;
}

TEST(CDSPCurveInterpolator, FirstPassWinsWhenTheCurveTurnsBack)
{
    CDSPCurveInterpolator ip;
    ip.init(8, true, 1.0);
    double xs[] = {0.0, 1.0, 0.0}, ys[] = {0.0, 1.0, 5.0}, out[5];
    ip.resample(xs, ys, 3, out, 5, 0.0, 1);
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(out[j], 0.25 * j, 1e-12) << j;
}

TEST(CDSPCurveInterpolator, AveragingDownByASteps)
{
    CDSPCurveInterpolator ip;
    ip.init(16, true, 1.0);
    double xs[] = {0.0, 1.0}, ys[] = {0.0, 8.0}, out[9];
    ip.resample(xs, ys, 2, out, 9, 0.0, 2);  // cells 0..8 = 0..8, averaged by 2 into 5 values
    // h = 1, l = 1: out[0] = (0 + 0) / 2; out[q] = mean of cells 2q-1, 2q; out[4] = (8 + 8) / 2.
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], 1.5, 1e-12);
    EXPECT_NEAR(out[2], 3.5, 1e-12);
    EXPECT_NEAR(out[3], 5.5, 1e-12);
    EXPECT_NEAR(out[4], 8.0, 1e-12);
}

TEST(CDSPCurveInterpolator, EmptyTableOrBadStepWritesSafely)
{
    CDSPCurveInterpolator ip;
    ip.init(0, false, 0.5);
    double xs[] = {0.0, 1.0}, ys[] = {0.0, 1.0}, out[3] = {4, 4, 4};
    ip.resample(xs, ys, 2, out, 3, 0.5, 1);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[2], 1.0);  // the last point's own cell
    double keep[3] = {4, 4, 4};
    ip.resample(xs, ys, 2, keep, 3, 0.5, 0);
    EXPECT_EQ(keep[0], 4.0);
}

TEST(CDSPCurveInterpolator, LineCellsTakeTheProductBeforeTheQuotient)
{
    // One linear step goes straight to the next point, so each cell j is y(L) + (j - X(L)) x rise / run
    // evaluated left to right: 3 x 0.9 / 6 is 0.45 exactly as a double, 3 x (0.9 / 6) is not.
    CDSPCurveInterpolator ip;
    ip.init(1, true, 0.5);
    double xs[] = {0.0, 1.0}, ys[] = {0.0, 0.9}, out[7];
    ip.resample(xs, ys, 2, out, 7, 0.0, 1);
    const double expect[] = {0.0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9};
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(out[j], expect[j]) << j;
}
