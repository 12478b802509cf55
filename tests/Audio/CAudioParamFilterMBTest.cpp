// The multiband layout: band frequencies, width and gain for the four bandwidth choices, the normal and the
// octave-anchored layouts and their edge cases (expected numbers are the worked examples of the layout's
// definition), then the filter on real parameters: destinations follow every source change and stay within
// their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/Filters/CAudioParamFilterMB.h"
#include "Audio/Filters/CMultibandLayout.h"
#include "DSP/CDiffusorResponse.h"
#include "ParamRuntimeTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

CMultibandLayout layoutOf(double bands, double lo, double hi, double mode, bool iso = false) {
    CMultibandLayoutInput in;
    in.isIso = iso;
    in.bandCount = bands;
    in.lowFreq = lo;
    in.highFreq = hi;
    in.widthMode = mode;
    CMultibandLayout out;
    computeMultibandLayout(in, out);
    return out;
}

std::vector<double> bandsOf(const CMultibandLayout& l) { return std::vector<double>(l.bands.items(), l.bands.items() + l.bands.count()); }

}  // namespace

TEST(CMultibandLayout, DefaultLayoutInAllFourModes) {
    const struct {
        int mode;
        double w, g;
    } rows[] = {{0, 0.917711, 0.466281}, {1, 0.794806, 0.520743}, {2, 0.722104, 0.558753}, {3, 0.669665, 0.588902}};
    for (const auto& row : rows) {
        const CMultibandLayout l = layoutOf(16, 40, 18000, row.mode);
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(l.bands.count(), 16);
        EXPECT_NEAR(l.ratio, 1.502730, 5e-7);
        EXPECT_DOUBLE_EQ(l.bands[0], 40.0);
        EXPECT_NEAR(l.bands[1], 60.109, 5e-4);
        EXPECT_NEAR(l.bands[2], 90.328, 5e-4);
        EXPECT_NEAR(l.bands[15], 18000.0, 1e-9);
        for (int i = 1; i < 16; ++i) EXPECT_LT(l.bands[i - 1], l.bands[i]);
        EXPECT_NEAR(l.width, row.w, 5e-7);
        EXPECT_NEAR(l.gain, row.g, 5e-7);
    }
}

TEST(CMultibandLayout, SmallCountsGiveOneBandAtTheLowerFrequency) {
    for (double n : {0.0, 1.0, 2.0, 2.49}) {
        const CMultibandLayout l = layoutOf(n, 300, 900, 0);
        EXPECT_EQ(bandsOf(l), std::vector<double>{300.0}) << n;
        EXPECT_EQ(l.width, 1.0);
        EXPECT_EQ(l.gain, 1.0);
    }
    // 2.5 rounds half away from zero to 3.
    EXPECT_EQ(layoutOf(2.5, 300, 900, 0).bands.count(), 3);
}

TEST(CMultibandLayout, ThreeBandsOnAnOctaveRatio) {
    const CMultibandLayout l = layoutOf(3, 100, 400, 0);
    ASSERT_EQ(l.bands.count(), 3);
    EXPECT_NEAR(l.bands[0], 100.0, 1e-12);
    EXPECT_NEAR(l.bands[1], 200.0, 1e-9);
    EXPECT_NEAR(l.bands[2], 400.0, 1e-9);
    EXPECT_NEAR(l.width, 1.527091, 5e-7);
    EXPECT_NEAR(l.gain, 0.516774, 5e-7);
}

TEST(CMultibandLayout, RangeOrderAndEqualBounds) {
    const CMultibandLayout a = layoutOf(16, 40, 18000, 2), b = layoutOf(16, 18000, 40, 2);
    EXPECT_EQ(bandsOf(a), bandsOf(b));
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.gain, b.gain);
    const CMultibandLayout same = layoutOf(2.6, 1000, 1000, 0);
    ASSERT_EQ(same.bands.count(), 3);
    EXPECT_DOUBLE_EQ(same.bands[0], 1000.0);
    EXPECT_NEAR(same.bands[2], 1100.0, 1e-9);
}

TEST(CMultibandLayout, WideModeIsContinuousAcrossItsTwoFits) {
    double w = 0, g = 0;
    computeMultibandWidthGain(1.19, 0, w, g);
    EXPECT_NEAR(w, 0.3914, 5e-5);
    computeMultibandWidthGain(1.2, 0, w, g);
    EXPECT_NEAR(w, 0.4106, 5e-5);
    double below = 0, above = 0;
    computeMultibandWidthGain(1.19377664 - 1e-9, 0, below, g);
    computeMultibandWidthGain(1.19377664, 0, above, g);
    EXPECT_NEAR(below, above, 1e-3);
}

TEST(CMultibandLayout, IsoLayoutAroundOneKilohertz) {
    const CMultibandLayout half = layoutOf(1, 40, 18000, 0, true);
    ASSERT_GT(half.bands.count(), 2);
    EXPECT_NEAR(half.bands[0], 1000.0 / std::pow(2.0, 4.5), 1e-9);
    EXPECT_NEAR(half.bands[half.bands.count() - 1], 16000.0, 1e-6);
    bool hasThousand = false;
    for (int i = 0; i < half.bands.count(); ++i) hasThousand |= half.bands[i] == 1000.0;
    EXPECT_TRUE(hasThousand);
    EXPECT_EQ(half.bands.count(), 18);  // 2^-4.5 .. 2^-0.5 below 1000 Hz, 2^0 .. 2^4 from it
    const CMultibandLayout two = layoutOf(6, 2000, 8000, 0, true);
    ASSERT_EQ(two.bands.count(), 2);
    EXPECT_DOUBLE_EQ(two.bands[0], 1000.0);
    EXPECT_NEAR(two.bands[1], 4000.0, 1e-9);
}

// Past the end of the Wide fit (ratios above 6) the width keeps its proportion to the band spacing and the
// gain its value at the end of the fit; up to it every value is the fit's own.
TEST(CMultibandLayout, WideSpacingsBeyondTheFitKeepTheOverlapOfItsEnd) {
    double wEnd = 0, gEnd = 0, w = 0, g = 0;
    computeMultibandWidthGain(kMBWideFitLimit, kMBWidthWide, wEnd, gEnd);
    EXPECT_NEAR(wEnd, 3.1238, 5e-4);
    EXPECT_NEAR(gEnd, 0.7404, 5e-4);
    for (double r : {6.0 + 1e-9, 7.6630943, 10.164, 21.2132034, 32.4037, 1050.0}) {
        SCOPED_TRACE(r);
        computeMultibandWidthGain(r, kMBWidthWide, w, g);
        EXPECT_DOUBLE_EQ(g, gEnd);
        EXPECT_NEAR(w, wEnd * std::log(r) / std::log(kMBWideFitLimit), 1e-12);
    }
    // Three bands on the default range (r = 21.2) and four (r = 7.66): within the destinations' ranges.
    const CMultibandLayout three = layoutOf(3, 40, 18000, 0), four = layoutOf(4, 40, 18000, 0);
    EXPECT_NEAR(three.width, 3.1238 * std::log(std::sqrt(450.0)) / std::log(6.0), 1e-3);
    EXPECT_NEAR(four.width, 3.1238 * std::log(std::cbrt(450.0)) / std::log(6.0), 1e-3);
    EXPECT_DOUBLE_EQ(three.gain, gEnd);
    // The other choices keep their curves at every spacing the product can ask for.
    computeMultibandWidthGain(21.2132034, kMBWidthAverage, w, g);
    EXPECT_NEAR(w, 4.525, 1e-3);
    EXPECT_NEAR(g, 0.847, 1e-3);
}

TEST(CMultibandLayout, RunawayInputsStayBounded) {
    EXPECT_EQ(layoutOf(1e9, 40, 18000, 0).bands.count(), kMaxMultibandBands);
    // A non-positive lower bound never ends the downward run of the iso layout by itself.
    EXPECT_LE(layoutOf(0, 0.0, 500, 0, true).bands.count(), kMaxMultibandBands);
}

// --- The filter on parameters -------------------------------------------------------------------------------

namespace {

// The mean of |X(f)|^2 of x[0 .. n-1] over `points` frequencies spread evenly from `from` to `to` Hz (each
// at the middle of its share), one Goertzel recurrence per frequency.
double mbMeanPower(const double* x, int32_t n, double from, double to, double rate, int32_t points) {
    double sum = 0.0;
    for (int32_t j = 0; j < points; ++j) {
        const double f = from + (to - from) * (j + 0.5) / points;
        const double c = 2.0 * std::cos(2.0 * M_PI * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double v = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = v;
        }
        sum += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return sum / points;
}

class CMBFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bandCountInfo = makeInfo("audio.band-count", {16}, 1, 64);
        minInfo = makeInfo("audio.min-freq", {40}, 1, 21000, true, "freq");
        maxInfo = makeInfo("audio.max-freq", {18000}, 20, 21000, true, "freq");
        modeInfo = makeInfo("audio.bandwidth", {0}, 0, 3);
        freqsInfo = makeInfo("audio.freqs", {1000}, 1, 30000, false, "freq");
        bwInfo = makeInfo("audio.bw", {1}, 0.01, 7, false, "bw");
        gainInfo = makeInfo("audio.post-gain", {1}, std::pow(10.0, -18.0 / 20), std::pow(10.0, 18.0 / 20), false,
                            "gain");
        const struct {
            const char* name;
            CAudioParamInfo* info;
        } rows[] = {{"p.band-count", bandCountInfo.get()}, {"p.min-freq", minInfo.get()},
                    {"p.max-freq", maxInfo.get()},       {"p.bandwidth", modeInfo.get()},
                    {"p.freqs", freqsInfo.get()},        {"p.bw", bwInfo.get()},
                    {"p.post-gain", gainInfo.get()}};
        for (const auto& row : rows) {
            CAudioParam* p = instance.collector->getParam(CString(row.name));
            CAudioParamChangeContext context;
            p->setInfo(row.info, nullptr, context);
        }
        CObject* object = nullptr;
        ASSERT_EQ(buildChild(instance.root, "audio:param-filter-mb", "paramFilterMB",
                             {{"is-iso", "false"},
                              {"src", "band-count,min-freq,max-freq,bandwidth"},
                              {"dst", "freqs,bw,post-gain"}},
                             &object),
                  nullptr);
        def = dynamic_cast<CAudioParamFilterMBDef*>(object);
        ASSERT_NE(def, nullptr);
        filter.reset(def->createFilter());
        CStringArray src, dst;
        for (int i = 0; i < def->srcNames.count(); ++i) src.add(CString("p.") + def->srcNames[i]);
        for (int i = 0; i < def->dstNames.count(); ++i) dst.add(CString("p.") + def->dstNames[i]);
        ASSERT_EQ(filter->init(def, instance.collector, src, dst), nullptr);
        filter->attach();
    }
    void TearDown() override { filter.reset(); }

    CAudioParam* param(const char* name) { return instance.collector->getParam(CString(name)); }

    CTestInstance instance;
    std::unique_ptr<CAudioParamInfo> bandCountInfo, minInfo, maxInfo, modeInfo, freqsInfo, bwInfo, gainInfo;
    CAudioParamFilterMBDef* def = nullptr;
    std::unique_ptr<CAudioParamFilter> filter;
};

}  // namespace

TEST_F(CMBFixture, AttachingDerivesTheDefaultLayout) {
    const auto freqs = groupValues(param("p.freqs")->values, 0);
    ASSERT_EQ(freqs.size(), 16u);
    EXPECT_DOUBLE_EQ(freqs[0], 40.0);
    EXPECT_NEAR(freqs[15], 18000.0, 1e-9);
    EXPECT_NEAR(groupValues(param("p.bw")->values, 0).at(0), 0.917711, 5e-7);
    EXPECT_NEAR(groupValues(param("p.post-gain")->values, 0).at(0), 0.466281, 5e-7);
}

TEST_F(CMBFixture, SourceChangesRederiveTheDestinations) {
    setGroup(param("p.band-count"), 0, {3});
    setGroup(param("p.min-freq"), 0, {100});
    setGroup(param("p.max-freq"), 0, {400});
    const auto freqs = groupValues(param("p.freqs")->values, 0);
    ASSERT_EQ(freqs.size(), 3u);
    EXPECT_NEAR(freqs[1], 200.0, 1e-9);
    EXPECT_NEAR(groupValues(param("p.bw")->values, 0).at(0), 1.527091, 5e-7);
    setGroup(param("p.bandwidth"), 0, {3});
    const auto bw = groupValues(param("p.bw")->values, 0).at(0);
    EXPECT_LT(bw, 1.527091);
    // The derived changes reach the audio copies with the next block.
    instance.deliver();
    EXPECT_EQ(groupValues(param("p.freqs")->audioValues, 0), groupValues(param("p.freqs")->values, 0));
}

TEST_F(CMBFixture, WrittenValuesStayWithinTheDestinationRanges) {
    // Three bands over 1..21000 Hz: a ratio of about 145; the Minimal gain curve gives about +39 dB, far above
    // the post-gain range, and the Wide width passes 7 octaves.
    setGroup(param("p.band-count"), 0, {3});
    setGroup(param("p.min-freq"), 0, {1});
    setGroup(param("p.max-freq"), 0, {21000});
    EXPECT_DOUBLE_EQ(groupValues(param("p.bw")->values, 0).at(0), 7.0);
    setGroup(param("p.bandwidth"), 0, {3});
    EXPECT_DOUBLE_EQ(groupValues(param("p.post-gain")->values, 0).at(0), std::pow(10.0, 18.0 / 20));
    // 64 bands over 1000..1100 Hz: the width curve (about 0.0032 octaves) is below the narrowest band
    // filter; the width is raised to it and the gain lowered to keep the level of the overlapping bands.
    double w = 0, g = 0;
    computeMultibandWidthGain(std::pow(1.1, 1.0 / 63.0), kMBWidthWide, w, g);
    ASSERT_LT(w, 0.01);
    setGroup(param("p.bandwidth"), 0, {0});
    setGroup(param("p.band-count"), 0, {64});
    setGroup(param("p.min-freq"), 0, {1000});
    setGroup(param("p.max-freq"), 0, {1100});
    EXPECT_DOUBLE_EQ(groupValues(param("p.bw")->values, 0).at(0), 0.01);
    EXPECT_NEAR(groupValues(param("p.post-gain")->values, 0).at(0), g * std::sqrt(w / 0.01), 1e-12);
}

// Noise through the diffusor response of every layout the product offers (band count x bandwidth choice x
// range, through the filter on parameters with the product's destination ranges), the noise spanning the
// bands (from half a band width below the lowest to half above the highest): its output level is the
// response's mean power gain over that span, which stays within 6 dB of the input's.
TEST_F(CMBFixture, EveryLayoutKeepsNoiseOverItsBandsWithinSixDecibels) {
    const double rate = 48000.0;
    const struct {
        double lo, hi;
    } ranges[] = {{40, 18000}, {20, 21000}, {1000, 1100}};
    CDiffusorResponse response;
    std::vector<double> times(64, 0.079), dry(64, 0.0);
    std::vector<double> lastKey;
    for (const auto& range : ranges)
        for (int n = 1; n <= 64; ++n)
            for (int mode = 0; mode < 4; ++mode) {
                SCOPED_TRACE(::testing::Message() << range.lo << ".." << range.hi << " Hz, mode " << mode << ", "
                                                  << n << " bands");
                setGroup(param("p.band-count"), 0, {double(n)});
                setGroup(param("p.min-freq"), 0, {range.lo});
                setGroup(param("p.max-freq"), 0, {range.hi});
                setGroup(param("p.bandwidth"), 0, {double(mode)});
                const std::vector<double> freqs = groupValues(param("p.freqs")->values, 0);
                ASSERT_EQ(freqs.size(), size_t(n <= 2 ? 1 : n));
                CDiffusorSettings st;
                st.bandCount = int32_t(freqs.size());
                st.freqs = freqs.data();
                st.times = times.data();
                st.dryMix = dry.data();
                st.bandwidth = groupValues(param("p.bw")->values, 0).at(0);
                st.gain = groupValues(param("p.post-gain")->values, 0).at(0);
                st.type = 1;
                st.sampleRate = rate;
                // Layouts that differ only in their inputs (one band for counts 1 and 2 in every mode) are
                // measured once.
                const std::vector<double> key = [&] {
                    std::vector<double> k = freqs;
                    k.push_back(st.bandwidth);
                    k.push_back(st.gain);
                    return k;
                }();
                if (key == lastKey) continue;
                const double halfWidth = std::pow(2.0, st.bandwidth / 2.0);
                const double from = freqs.front() / halfWidth;
                const double to = std::min(rate / 2.0, freqs.back() * halfWidth);
                // A lone band holds only a few degrees of freedom of its noise burst: its level is the mean
                // over several seeds.
                const int seeds = freqs.size() == 1 ? 16 : 1;
                double power = 0.0;
                for (int seed = 5000; seed < 5000 + seeds; ++seed) {
                    st.seed = seed;
                    ASSERT_GT(response.generate(st), 0);
                    power += mbMeanPower(response.data(), response.length(), from, to, rate, 64) / seeds;
                }
                const double db = 10.0 * std::log10(power);
                EXPECT_LT(std::fabs(db), 6.0) << db << " dB";
                lastKey = key;
            }
}
