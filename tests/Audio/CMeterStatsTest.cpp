// Meter statistics against values worked out by hand on small fixed signals: the peak hold over its ring,
// the smoother's first steps, the ratio and inverted meters, and the guards against division by zero.
#include "Audio/Processes/CMeterStats.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace qel;

namespace {

struct Meter {
    explicit Meter(const CMeterTimes& t, bool diff = false, bool compression = false, bool inverted = false)
    {
        stats.isDiff = diff;
        stats.isCompression = compression;
        stats.isInverted = inverted;
        hold.assign(size_t(CMeterStats::holdCountFor(t)), -1.0);
        window.assign(size_t(CMeterStats::windowLengthFor(t)), -1.0);
        stats.configure(t, hold.data(), window.data());
    }
    void run(const std::vector<double>& a) { stats.process(a.data(), a.data(), int32_t(a.size())); }
    CMeterStats stats;
    std::vector<double> hold, window;
};

std::vector<double> constant(int n, double v) { return std::vector<double>(size_t(n), v); }

}  // namespace

TEST(CMeterStats, SizesAtCommonRates)
{
    CMeterTimes t;
    t.sampleRate = 48000;
    t.peakTime = 1.0;
    EXPECT_EQ(CMeterStats::blockLengthFor(48000), 1200);
    EXPECT_EQ(CMeterStats::holdCountFor(t), 40);
    t.integrationTime = 0.0;
    EXPECT_EQ(CMeterStats::windowLengthFor(t), 1);  // never an empty window
}

TEST(CMeterStats, PeakHoldKeepsLoudBlockForHoldBlocksThenFalls)
{
    // 400 Hz: blocks of 10 samples; 0.075 s of hold = 3 blocks; no smoothing, so the envelope is x^2.
    CMeterTimes t;
    t.sampleRate = 400;
    t.peakTime = 0.075;
    t.integrationTime = 0.0;
    t.releaseTime = 0.0;
    Meter m(t);
    ASSERT_EQ(m.stats.blockLength(), 10);
    ASSERT_EQ(m.stats.holdCount(), 3);
    std::vector<double> block0 = constant(10, 0.1);
    block0[4] = 0.5;
    double level, peak;
    struct Step {
        std::vector<double> block;
        double level, peak;
    } steps[] = {
        {block0, 0.1, 0.5},           // the loud block's own end
        {constant(10, 0.2), 0.2, 0.5},
        {constant(10, 0.1), 0.1, 0.5},  // third block end: still held
        {constant(10, 0.1), 0.1, 0.2},  // the loud block left the ring: the highest left is block 1's 0.04
        {constant(10, 0.1), 0.1, 0.2},
        {constant(10, 0.1), 0.1, 0.1},
    };
    int i = 0;
    for (const Step& s : steps) {
        m.run(s.block);
        m.stats.getValues(&level, &peak);
        EXPECT_NEAR(level, s.level, 1e-15) << "block " << i;
        EXPECT_NEAR(peak, s.peak, 1e-15) << "block " << i;
        ++i;
    }
}

TEST(CMeterStats, SmootherRisesAndReleasesByItsCoefficients)
{
    CMeterTimes t;
    t.sampleRate = 1000;
    t.integrationTime = 0.01;
    t.releaseTime = 0.05;
    Meter m(t);
    // k(T) = c - 1 + sqrt((2 - c)^2 - 1), c = cos(2 pi / rate / (1.362 T)).
    auto k = [](long double T) {
        long double c = std::cos(2.0L * 3.14159265358979323846L / 1000.0L / (1.362L * T));
        return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
    };
    long double ki = k(0.01L), kr = k(0.05L);
    EXPECT_NEAR(m.stats.integrationCoefficient(), double(ki), 1e-15);
    EXPECT_NEAR(m.stats.releaseCoefficient(), double(kr), 1e-15);
    std::vector<double> x = {1.0, 0.0, 0.0};
    m.run(x);
    long double ms = ki, env = ki;          // rise: the envelope follows the mean square at once
    ms += (0 - ms) * ki;
    env += (ms - env) * kr;                 // fall: released
    ms += (0 - ms) * ki;
    env += (ms - env) * kr;
    EXPECT_NEAR(m.stats.meanSquareA(), double(ms), 1e-15);
    EXPECT_NEAR(m.stats.envelope(), double(env), 1e-15);
    double level, peak;
    m.stats.getValues(&level, &peak);
    EXPECT_NEAR(level, std::sqrt(double(env)), 1e-15);
    EXPECT_NEAR(peak, 1.0, 1e-15);  // the block's highest square was 1
}

TEST(CMeterStats, RatioOfEqualSignalsIsOneAndInvertedLevelIsReciprocal)
{
    CMeterTimes t;
    t.sampleRate = 48000;
    t.integrationTime = 3.0;
    Meter ratio(t, true);
    ratio.run(constant(5000, 0.3));
    double level, peak;
    ratio.stats.getValues(&level, &peak);
    EXPECT_NEAR(level, 1.0, 1e-12);
    EXPECT_NEAR(peak, 1.0, 1e-12);

    t.integrationTime = 0.0;
    t.releaseTime = 0.0;
    Meter inverted(t, false, false, true);
    inverted.run(constant(100, 0.5));
    inverted.stats.getValues(&level, &peak);
    EXPECT_NEAR(level, 2.0, 1e-15);
    EXPECT_NEAR(peak, 2.0, 1e-15);
}

TEST(CMeterStats, NoDivisionByZeroAnywhere)
{
    double level, peak;
    CMeterTimes t;
    t.sampleRate = 48000;
    // An inverted meter at level 0, a loudness meter with a window below one sample, a reduction meter whose
    // bias silence has worn away: every published value is finite.
    Meter inverted(t, false, false, true);
    inverted.run(constant(3000, 0.0));
    inverted.stats.getValues(&level, &peak);
    EXPECT_TRUE(std::isfinite(level) && std::isfinite(peak));

    CMeterTimes loud = t;
    loud.useLoudness = true;
    loud.integrationTime = 0.0;
    Meter loudness(loud);
    loudness.run(constant(3000, 0.0));
    loudness.stats.getValues(&level, &peak);
    EXPECT_EQ(level, 0.0);
    EXPECT_EQ(peak, 0.0);

    CMeterTimes red = t;
    red.useBias = true;
    red.biasTime = 0.0001;
    Meter reduction(red, false, true);
    std::vector<double> x = constant(200000, 0.0);
    x.push_back(0.5);
    reduction.run(x);
    reduction.stats.getValues(&level, &peak);
    EXPECT_TRUE(std::isfinite(level) && std::isfinite(peak));
}

TEST(CMeterStats, LoudnessOfSilenceIsZeroAndRisesAsTheWindowFills)
{
    CMeterTimes t;
    t.sampleRate = 48000;
    t.useLoudness = true;
    t.integrationTime = 0.4;
    Meter m(t);
    double level, peak, before = 0.0;
    m.run(constant(1000, 0.0));
    m.stats.getValues(&level, &peak);
    EXPECT_EQ(level, 0.0);
    std::vector<double> sine(4800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin(2 * 3.141592653589793 * 1000.0 * double(i) / 48000.0);
    for (int k = 0; k < 4; ++k) {
        m.run(sine);
        m.stats.getValues(&level, &peak);
        EXPECT_GT(level, before);
        before = level;
    }
    EXPECT_NEAR(peak, 1.0, 1e-3);
}
