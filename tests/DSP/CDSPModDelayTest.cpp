#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPModDelay.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace qel;

namespace {

double signal(int64_t t) { return std::sin(0.013 * t) + 0.25 * std::cos(0.31 * t) + 1e-3 * t; }

// Runs the line over blocks of the given sizes (cycled) and returns every output sample.
std::vector<double> run(CDSPModDelay& line, int64_t& t, int64_t total, std::initializer_list<int> blocks,
                        bool inPlace = false)
{
    std::vector<double> out;
    std::vector<int> sizes(blocks);
    size_t bi = 0;
    while (static_cast<int64_t>(out.size()) < total) {
        int n = static_cast<int>(std::min<int64_t>(sizes[bi++ % sizes.size()], total - out.size()));
        std::vector<double> in(n), o(n);
        for (int i = 0; i < n; ++i)
            in[i] = signal(t + i);
        if (inPlace) {
            line.process(in.data(), in.data(), n);
            o = in;
        } else {
            line.process(in.data(), o.data(), n);
        }
        out.insert(out.end(), o.begin(), o.end());
        t += n;
    }
    return out;
}

// A line with 32-sample pieces and a 20-sample fade, the clock starting at 0.
class CDSPModDelayLine : public ::testing::Test {
protected:
    CDSPModDelayLine() { line.setup(&pool, 32, kFade, false, kFade); }
    static constexpr int kFade = 20;
    CAudioBufferPool pool;
    CDSPModDelay line;
    int64_t t = 0;
};

}  // namespace

TEST(CDSPModDelay, DelaysAcrossPieceBoundariesAndRingWrap)
{
    CAudioBufferPool pool;
    for (int delay : {0, 1, 15, 16, 17, 100, 333}) {
        CDSPModDelay line;
        line.setup(&pool, 16, 24, false, 24);
        line.setDelay(delay, 0.5);
        int64_t t = 0;
        std::vector<double> out = run(line, t, 2000, {7, 1, 64, 300, 13}, delay % 2 == 1);
        for (int64_t i = 0; i < 2000; ++i)
            ASSERT_EQ(out[i], i >= delay ? signal(i - delay) : 0.0) << "delay " << delay << " at " << i;
    }
}

TEST(CDSPModDelay, UnwrittenSamplesReadAsTheFirstInputWhenFilledFromInput)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 32, 16, true, 16);
    line.setDelay(50, 0.5);
    int64_t t = 5;
    std::vector<double> out = run(line, t, 120, {40});
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(out[i], signal(5)) << i;
    EXPECT_EQ(out[50], signal(5));
    EXPECT_EQ(out[51], signal(6));
    line.reset();
    std::vector<double> again = run(line, t, 10, {10});
    EXPECT_EQ(again[0], signal(125));  // refilled from the first input after the reset
}

TEST(CDSPModDelay, RingSizeFollowsTheLongestDelay)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 720, false, 720);
    EXPECT_EQ(line.pieceCount(), 1);
    line.setDelay(768, 0.5);
    EXPECT_EQ(line.pieceCount(), 1);
    line.setDelay(769, 0.5);
    EXPECT_EQ(line.pieceCount(), 2);
}

// A change on a running line fades over exactly L samples from the old delay's signal to the new one. The
// delays make the ring grow or shrink with the change, while the new delay stays within the kept history.
TEST(CDSPModDelay, DelayChangeCrossfadesFromOldToNew)
{
    CAudioBufferPool pool;
    const int L = 48;
    struct Case { int from, to; };
    for (Case c : {Case{5, 100}, Case{100, 5}, Case{3, 250}, Case{700, 30}}) {
        CDSPModDelay line;
        line.setup(&pool, 32, L, false, L);
        line.setDelay(c.from, 0.5);
        int64_t t = 0;
        run(line, t, 1000, {37});
        line.setDelay(c.to, 0.5);
        EXPECT_TRUE(line.outputTap().fading);
        int64_t start = t;
        std::vector<double> out = run(line, t, 300, {11, 29});
        EXPECT_EQ(out[0], signal(start - c.from)) << c.from << "->" << c.to;
        for (int j = 0; j < L; ++j) {
            double w = 0.5 * std::cos(M_PI * j / L);
            double expect = (0.5 - w) * signal(start + j - c.to) + (0.5 + w) * signal(start + j - c.from);
            ASSERT_NEAR(out[j], expect, 1e-12) << c.from << "->" << c.to << " at " << j;
        }
        for (int j = L; j < 300; ++j)
            ASSERT_EQ(out[j], signal(start + j - c.to)) << c.from << "->" << c.to << " at " << j;
        EXPECT_FALSE(line.outputTap().fading);
    }
}

TEST(CDSPModDelay, ChangeOnAnEmptyLineIsImmediateAndRepeatingTheCurrentDelayDoesNothing)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 64, 32, false, 32);
    line.setDelay(10, 0.5);
    EXPECT_FALSE(line.outputTap().fading);
    EXPECT_EQ(line.outputTap().delay, 10);
    int64_t t = 0;
    run(line, t, 100, {100});
    line.setDelay(10, 0.5);
    EXPECT_FALSE(line.outputTap().fading);
    std::vector<double> out = run(line, t, 10, {10});
    EXPECT_EQ(out[0], signal(90));
}

TEST_F(CDSPModDelayLine, OnlyTheLatestChangeWaitsAndStartsRightAfterTheRunningFade)
{
    const int L = kFade;
    line.setDelay(10, 0.5);
    run(line, t, 200, {50});
    line.setDelay(40, 0.5);
    run(line, t, 5, {5});
    line.setDelay(70, 0.5);
    line.setDelay(90, 0.5);  // replaces 70
    EXPECT_EQ(line.outputTap().pendingDelay, 90);
    int64_t start = t;  // 15 samples of the first fade remain
    std::vector<double> out = run(line, t, 200, {7});
    // The second fade starts at start + 15, from 40 to 90.
    for (int j = 0; j < L; ++j) {
        double w = 0.5 * std::cos(M_PI * j / L);
        int64_t s = start + 15 + j;
        ASSERT_NEAR(out[15 + j], (0.5 - w) * signal(s - 90) + (0.5 + w) * signal(s - 40), 1e-12) << j;
    }
    for (int j = 15 + L; j < 200; ++j)
        ASSERT_EQ(out[j], signal(start + j - 90));
}

TEST_F(CDSPModDelayLine, AskingForTheTargetAgainCancelsAPendingChange)
{
    run(line, t, 100, {100});
    line.setDelay(30, 0.5);
    line.setDelay(60, 0.5);
    EXPECT_EQ(line.outputTap().pendingDelay, 60);
    line.setDelay(30, 0.5);
    EXPECT_EQ(line.outputTap().pendingDelay, -1);
    EXPECT_LT(line.outputTap().pendingLevel, 0.0);
    int64_t start = t;
    std::vector<double> out = run(line, t, 60, {60});
    EXPECT_EQ(out[59], signal(start + 59 - 30));
}

TEST_F(CDSPModDelayLine, ResetDuringAFadeSettlesOnThePendingTarget)
{
    run(line, t, 100, {100});
    line.setDelay(30, 0.5);
    line.setDelay(45, 0.5);
    line.reset();
    EXPECT_FALSE(line.outputTap().fading);
    EXPECT_EQ(line.outputTap().delay, 45);
    EXPECT_TRUE(line.isEmpty());
    std::vector<double> out = run(line, t, 100, {33});
    for (int j = 0; j < 45; ++j)
        ASSERT_EQ(out[j], 0.0);
    EXPECT_EQ(out[45], signal(100));
}

TEST_F(CDSPModDelayLine, LevelChangeAloneFadesBetweenEqualReads)
{
    line.setDelay(7, 0.5);
    run(line, t, 100, {100});
    line.setDelay(7, 0.75);
    EXPECT_TRUE(line.outputTap().fading);
    int64_t start = t;
    std::vector<double> out = run(line, t, 50, {9});
    for (int j = 0; j < 50; ++j)
        ASSERT_NEAR(out[j], signal(start + j - 7), 1e-15);
}

TEST_F(CDSPModDelayLine, FeedbackTapAddsItsScaledEcho)
{
    line.setFeedback(true, 10, 0.5);
    line.setDelay(0, 0.5);
    std::vector<double> out = run(line, t, 200, {13});
    std::vector<double> ring(200);
    for (int i = 0; i < 200; ++i) {
        ring[i] = signal(i) + (i >= 10 ? ring[i - 10] : 0.0) * 0.5;
        ASSERT_NEAR(out[i], ring[i], 1e-12) << i;
    }
}

TEST_F(CDSPModDelayLine, ResetKeepsTheRingUnlessAPendingDelayIsApplied)
{
    // Pieces of 32, minimum capacity 20: P = (max(D, 20) + 32 + 255) / 32.
    line.setDelay(300, 0.5);  // empty line: at once
    run(line, t, 100, {100});
    line.setDelay(10, 0.5);   // fades from 300: the ring still holds 300
    EXPECT_EQ(line.pieceCount(), 18);
    line.reset();             // settles on 10; no pending delay, so no resize
    EXPECT_EQ(line.outputTap().delay, 10);
    EXPECT_EQ(line.pieceCount(), 18);
    std::vector<double> out = run(line, t, 40, {40});
    for (int j = 0; j < 10; ++j)
        ASSERT_EQ(out[j], 0.0);
    EXPECT_EQ(out[10], signal(100));

    line.setDelay(12, 0.5);   // fades from 10, and 50 waits: reset applies it and resizes
    line.setDelay(50, 0.5);
    line.reset();
    EXPECT_EQ(line.outputTap().delay, 50);
    EXPECT_EQ(line.pieceCount(), 10);
}

TEST(CDSPModDelay, AnEmptyBlockEndsTheEmptyStateWithoutTakingAFillValue)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 64, 32, true, 32);
    line.process(nullptr, nullptr, 0);
    EXPECT_FALSE(line.isEmpty());
    EXPECT_EQ(line.fillValue(), 0.0);
    line.setDelay(10, 0.5);  // the line has run: the change fades
    EXPECT_TRUE(line.outputTap().fading);
    int64_t t = 0;
    std::vector<double> out = run(line, t, 5, {5});
    EXPECT_EQ(out[0], signal(0));  // the fade starts on the old delay 0
}
