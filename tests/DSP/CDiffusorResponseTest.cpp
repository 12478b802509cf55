// The response generator against an independent Python model of the same recurrences (run at test time),
// plus the generator's own worked values and the guarded edge cases.
#include "DSP/CDiffusorResponse.h"
#include "Kernels/KernelFrame.h"
#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace qel;

namespace {

std::string referenceScript()
{
    return QEL_TEST_SOURCE_DIR "/DSP/diffusor_reference.py";
}

std::vector<std::string> runReference(const std::string& args)
{
    std::vector<std::string> lines;
    std::string cmd = "python3 '" + referenceScript() + "' " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p))
        lines.emplace_back(buf);
    pclose(p);
    return lines;
}

struct Generated {
    std::vector<double> data;
};

Generated generate(const std::vector<double>& freqs, const std::vector<double>& times, const std::vector<double>& dry,
                   double width, double gain, int type, int seed, int cs, int gen, double rate)
{
    CDiffusorSettings s;
    s.bandCount = static_cast<int32_t>(freqs.size());
    s.freqs = freqs.data();
    s.times = times.data();
    s.dryMix = dry.data();
    s.bandwidth = width;
    s.gain = gain;
    s.type = type;
    s.seed = seed;
    s.channelSeed = cs;
    s.generator = gen;
    s.sampleRate = rate;
    CDiffusorResponse r;
    int32_t n = r.generate(s);
    return {std::vector<double>(r.data(), r.data() + n)};
}

}  // namespace

TEST(DiffusorNoise, R1AndR2StartFromTheirWorkedValues)
{
    double v[3], e = 0.0;
    diffusorNoiseR1(0, 0, 0, v, 3, &e);
    EXPECT_EQ(v[0], -0.06310451030731201);
    EXPECT_EQ(v[1], -0.21471017599105835);
    EXPECT_EQ(v[2], -0.1180269718170166);
    EXPECT_EQ(e, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    e = 0.0;
    diffusorNoiseR2(0, 0, 0, v, 3, &e);
    EXPECT_EQ(v[0], 1921114484.0);
    EXPECT_EQ(v[1], 3449522988.0);
    EXPECT_EQ(v[2], -1992073320.0);
}

TEST(DiffusorNoise, R1StaysInItsRangeAndChannelSeedChangesTheStream)
{
    std::vector<double> a(4000), b(4000);
    double e = 0.0;
    diffusorNoiseR1(5000, 3, 0, a.data(), 4000, &e);
    diffusorNoiseR1(5000, 3, 128, b.data(), 4000, &e);
    for (double x : a) {
        ASSERT_GE(x, -1.5);
        ASSERT_LT(x, 1.5);
    }
    EXPECT_NE(a, b);
}

// The four-lane variant against the scalar one: lengths around the four-sample rounds, seeds whose start
// state wraps (negative, large) and a running energy carried in.
TEST(DiffusorNoise, R1VariantsAgreeBitForBit)
{
    if (!__builtin_cpu_supports("sse4.1"))
        GTEST_SKIP() << "no SSE4.1";
    const int32_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 1000, 4099};
    const int32_t seeds[][3] = {{0, 0, 0}, {5000, 3, 128}, {-1, 63, 256}, {2147483647, 17, 0}, {-2147483647, 1, 128}};
    for (const auto& [seed, band, channelSeed] : seeds) {
        for (int32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << seed << " " << band << " " << channelSeed << " n=" << n);
            std::vector<double> a(size_t(n) + 1, 7.0), b(size_t(n) + 1, 7.0);
            double ea = 0.25, eb = 0.25;
            diffusorNoiseR1Generic(seed, band, channelSeed, a.data(), n, &ea);
            diffusorNoiseR1Sse41(seed, band, channelSeed, b.data(), n, &eb);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * a.size()), 0);
            EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0) << ea << " " << eb;
        }
    }
}

// The band loops' AVX variants against the generic ones: every envelope type (and the clamped ones beside
// them), short and long bands, zero energy, and filters of a low, a middle and a near-Nyquist band with
// tails, added into a response that already holds values.
TEST(DiffusorBands, AvxVariantsAgreeBitForBit)
{
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "no AVX";
    // The dispatching entries run their generic variants at level 1.
    const uint32_t level = kernelLevel.load();
    kernelForceLevel(1);
    std::vector<double> noise(6000);
    double energy = 0.0;
    diffusorNoiseR1Generic(7, 2, 128, noise.data(), int32_t(noise.size()), &energy);
    for (int32_t type = -1; type <= 6; ++type) {
        for (int32_t n : {1, 2, 5, 1000, 6000}) {
            for (double e : {energy, 0.0}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " n " << n << " energy " << e);
                std::vector<double> a(noise.begin(), noise.begin() + n), b = a;
                diffusorShapeBand(a.data(), n, type, 0.3, e);
                diffusorShapeBandAvx(b.data(), n, type, 0.3, e);
                EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * size_t(n)), 0);
            }
        }
    }
    for (double freq : {40.0, 1000.0, 21000.0}) {
        double coef[5];
        ASSERT_TRUE(diffusorBandCoefficients(freq, 1.0, 0.7, 48000.0, coef)) << freq;
        for (auto [n, tail] : {std::pair{0, 5}, std::pair{3, 0}, std::pair{4000, 1999}}) {
            SCOPED_TRACE(testing::Message() << freq << " Hz, n " << n << " tail " << tail);
            std::vector<double> a(size_t(n + tail)), b;
            for (size_t i = 0; i < a.size(); ++i)
                a[i] = 1e-3 * double(i % 7);
            b = a;
            diffusorBandFilter(coef, noise.data(), n, tail, a.data());
            diffusorBandFilterAvx(coef, noise.data(), n, tail, b.data());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * a.size()), 0);
        }
    }
    kernelForceLevel(level);
}

// Every envelope type x generator x channel seed x dry mix x sample rate, bit for bit against the model.
TEST(DiffusorResponse, MatchesTheIndependentModelBitForBit)
{
    std::vector<std::string> lines = runReference("");
    ASSERT_EQ(lines.size(), 216u) << "python3 reference model did not run: " << referenceScript();
    const std::vector<double> freqs = {90.0, 700.0, 3100.0, 14000.0};
    const std::vector<double> times = {0.004, 0.0075, 0.003, 0.0011};
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int type, gen, csOn;
        double dry, rate, first, last;
        long long length;
        unsigned long crc;
        in >> type >> gen >> csOn >> dry >> rate >> length >> crc >> first >> last;
        ASSERT_TRUE(in) << line;
        Generated g = generate(freqs, times, std::vector<double>(4, dry), 1.35, 0.8, type, 4711, csOn ? 128 : 0,
                               gen, rate);
        SCOPED_TRACE(line);
        ASSERT_EQ(static_cast<long long>(g.data.size()), length);
        ASSERT_GT(length, 0);
        EXPECT_EQ(g.data.front(), first);
        EXPECT_EQ(g.data.back(), last);
        uLong c = crc32(0L, reinterpret_cast<const Bytef*>(g.data.data()),
                        static_cast<uInt>(g.data.size() * sizeof(double)));
        EXPECT_EQ(c, crc);
    }
}

TEST(DiffusorResponse, SameSettingsGiveTheSameBitsAndChannelSeedSeparatesChannels)
{
    std::vector<double> f = {200.0, 2000.0}, t = {0.01, 0.02}, d = {0.0, 0.0};
    Generated a = generate(f, t, d, 1.0, 1.0, 1, 5000, 0, 0, 48000.0);
    Generated b = generate(f, t, d, 1.0, 1.0, 1, 5000, 0, 0, 48000.0);
    Generated c = generate(f, t, d, 1.0, 1.0, 1, 5000, 128, 0, 48000.0);
    EXPECT_EQ(a.data, b.data);
    EXPECT_NE(a.data, c.data);
}

TEST(DiffusorShape, FullDryMixLeavesOnlyTheImpulse)
{
    std::vector<double> o = {0.3, -0.7, 0.2, 0.9};
    diffusorShapeBand(o.data(), 4, 0, 1.0, 1.43);
    EXPECT_EQ(o[0], 1.0);
    for (int j = 1; j < 4; ++j)
        EXPECT_EQ(std::fabs(o[j]), 0.0);
}

TEST(DiffusorShape, SingleSampleBandsFollowTheirEnvelopeAtZero)
{
    // "Far" multiplies the only sample by 0; "Close" keeps g x 2.81 (g = 0.82 / sqrt(E) with no dry share).
    double far = 2.0, close = 2.0;
    diffusorShapeBand(&far, 1, 3, 0.0, 4.0);
    diffusorShapeBand(&close, 1, 2, 0.0, 4.0);
    EXPECT_EQ(far, 0.0);
    EXPECT_DOUBLE_EQ(close, (0.82 / 2.0) * 2.81 * 2.0);
}

TEST(DiffusorShape, ZeroEnergyAndZeroLengthStayFinite)
{
    double o[2] = {0.0, 0.0};
    for (int type = 0; type < 6; ++type) {
        o[0] = o[1] = 0.0;
        diffusorShapeBand(o, 2, type, 0.5, 0.0);
        EXPECT_DOUBLE_EQ(o[0], 0.5);
        EXPECT_EQ(o[1], 0.0);
        diffusorShapeBand(o, 0, type, 0.5, 0.0);  // nothing to shape, nothing touched
        EXPECT_DOUBLE_EQ(o[0], 0.5);
    }
}

TEST(DiffusorFilter, EdgesAreClampedAndNudgedAwayFromHalfNyquist)
{
    double c[5];
    // At and above 0.99 x Nyquist the filter is still built (clamped), and finite.
    EXPECT_TRUE(diffusorBandCoefficients(22000.0, 1.0, 1.0, 44100.0, c));
    EXPECT_TRUE(diffusorBandCoefficients(11025.0, 1.0, 1.0, 44100.0, c));
    // A 1 kHz band of two octaves has unit gain at 1 kHz and about -2.6 dB at 527 Hz and 1898 Hz.
    ASSERT_TRUE(diffusorBandCoefficients(1000.0, 2.0, 1.0, 44100.0, c));
    auto gainAt = [&](double f) {
        double w = 2 * M_PI * f / 44100.0;
        std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return std::abs((c[0] + c[1] * z1 + c[2] * z2) / (1.0 - c[3] * z1 - c[4] * z2));
    };
    EXPECT_NEAR(gainAt(1000.0), 1.0, 1e-9);
    EXPECT_NEAR(20 * std::log10(gainAt(527.0)), -2.6, 0.05);
    EXPECT_NEAR(20 * std::log10(gainAt(1898.0)), -2.6, 0.05);
}

TEST(DiffusorResponse, NoBandsGiveAnEmptyResponse)
{
    Generated g = generate({}, {}, {}, 1.0, 1.0, 0, 0, 0, 0, 48000.0);
    EXPECT_TRUE(g.data.empty());
}

TEST(DiffusorResponse, ExplodingLengthsAreCapped)
{
    int32_t n, tail;
    diffusorBandLengths(1e12, 1000.0, 1.0, 48000.0, &n, &tail);
    EXPECT_EQ(n, kMaxDiffusorResponse);
    EXPECT_EQ(tail, 0);
    diffusorBandLengths(0.01, 1e-9, 1e-6, 48000.0, &n, &tail);
    EXPECT_EQ(n, 480);
    EXPECT_EQ(n + tail, kMaxDiffusorResponse);
    diffusorBandLengths(std::nan(""), 0.0, 1.0, 48000.0, &n, &tail);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(tail, kMaxDiffusorResponse);
    diffusorBandLengths(-1.0, -100.0, 1.0, 48000.0, &n, &tail);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(tail, 0);
    diffusorBandLengths(0.0105, 1000.0, 2.0, 44100.0, &n, &tail);
    EXPECT_EQ(n, 463);    // 463.05
    EXPECT_EQ(tail, 89);  // ceil(88.2)
}

TEST(DiffusorResponse, ZeroLengthBandOnlyRingsItsFilter)
{
    // A band of zero samples has no noise and no dry impulse; its filter rings from silence: all zeros.
    Generated g = generate({1000.0}, {0.0}, {0.5}, 1.0, 1.0, 0, 0, 0, 0, 48000.0);
    for (double x : g.data)
        EXPECT_EQ(x, 0.0);
}

TEST(DiffusorTrim, KeepsFiveMillisecondsPastTheLastAudibleSampleOrEverything)
{
    std::vector<double> r(2000, 0.0);
    r[100] = 1.0;
    EXPECT_EQ(diffusorTrimTail(r.data(), 2000, 48000.0), 100 + 240);
    EXPECT_EQ(diffusorTrimTail(r.data(), 200, 48000.0), 200);
    std::vector<double> quiet(500, 1e-9);
    EXPECT_EQ(diffusorTrimTail(quiet.data(), 500, 48000.0), 500);
    EXPECT_EQ(diffusorTrimTail(quiet.data(), 0, 48000.0), 0);
}

namespace {

// Random settings for the four-band path against the band-by-band one: lengths from nothing, one sample and
// under a sample to seconds and the cap, frequencies from invalid (no filter) through near and past Nyquist,
// and every envelope type, generator, dry mix and rate.
struct RandomSettings {
    std::vector<double> freqs, times, dry;
    CDiffusorSettings s;
};

RandomSettings randomSettings(std::mt19937& rng, int32_t maxBands)
{
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int32_t count) { return std::uniform_int_distribution<int32_t>(0, count - 1)(rng); };
    const double rates[] = {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0};
    RandomSettings r;
    r.s.sampleRate = rates[pick(9)];
    const double rate = r.s.sampleRate;
    const int32_t bands = pick(maxBands + 1);
    const double bandwidths[] = {0.02, 0.3, 1.0, uniform(0.05, 4.0), 8.0};
    r.s.bandwidth = bandwidths[pick(5)];
    r.s.gain = uniform(0.05, 2.0);
    r.s.type = pick(8) - 1;
    r.s.seed = static_cast<int32_t>(rng());
    r.s.channelSeed = 128 * pick(3);
    r.s.generator = pick(4) == 0 ? 1 : 0;
    for (int32_t i = 0; i < bands; ++i) {
        const double times[] = {0.0, 0.4 / rate, 0.6 / rate, 2.0 / rate, uniform(0.0, 0.01), uniform(0.01, 0.3),
                                uniform(0.0, 0.05), -1.0, std::nan("")};
        const double freqs[] = {uniform(20.0, 0.45 * rate), uniform(0.45 * rate, 0.5 * rate), 0.499 * rate, 0.5 * rate,
                                0.6 * rate, rate / 4.0, uniform(5.0, 40.0), 0.0, -300.0};
        r.times.push_back(times[pick(9)]);
        r.freqs.push_back(freqs[pick(bands > 8 ? 7 : 9)]);
        const double dry[] = {0.0, 1.0, 0.5, uniform(0.0, 1.0)};
        r.dry.push_back(dry[pick(4)]);
    }
    if (bands > 0 && pick(bands <= 2 ? 3 : 12) == 0)
        r.times[size_t(pick(bands))] = pick(2) ? 1e12 : 2.5;  // the capped length and a long band
    r.s.bandCount = bands;
    r.s.freqs = r.freqs.data();
    r.s.times = r.times.data();
    r.s.dryMix = r.dry.data();
    return r;
}

// Samples every band runs through (noise plus filter tail), to keep the table's run time bounded.
int64_t bandSamples(const CDiffusorSettings& s)
{
    int64_t total = 0;
    for (int32_t i = 0; i < s.bandCount; ++i) {
        int32_t n, tail;
        diffusorBandLengths(s.times[i], s.freqs[i], s.bandwidth, s.sampleRate, &n, &tail);
        total += n + tail;
    }
    return total;
}

}  // namespace

// The four-bands-at-a-time path is the band-by-band path bit for bit: the whole untrimmed response, its
// length and the trimmed length, over random settings of every kind; the settings it does not take (R2,
// the tanh envelopes) leave the response untouched and go band by band.
TEST(DiffusorResponse, FourBandPathMatchesBandByBandBitForBit)
{
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "no AVX";
    struct LevelKeeper {
        uint32_t level = kernelLevel.load();
        ~LevelKeeper() { kernelForceLevel(level); }
    } keeper;
    std::mt19937 rng(20261213);
    CDiffusorResponse generic, laned;
    int32_t lanedCases = 0;
    for (int32_t c = 0; c < 400; ++c) {
        RandomSettings r = randomSettings(rng, c % 5 == 0 ? 70 : 12);
        if (bandSamples(r.s) > (r.s.bandCount <= 2 ? 9000000 : 1500000))
            continue;
        SCOPED_TRACE(testing::Message() << "case " << c << ": bands " << r.s.bandCount << " type " << r.s.type
                                        << " generator " << r.s.generator << " rate " << r.s.sampleRate
                                        << " width " << r.s.bandwidth);
        kernelForceLevel(1);
        const int32_t length = generic.generate(r.s);
        const int32_t m = generic.untrimmedLength();
        kernelForceLevel(4);
        ASSERT_EQ(laned.generate(r.s), length);
        ASSERT_EQ(laned.untrimmedLength(), m);
        if (m > 0) {
            ASSERT_EQ(std::memcmp(generic.data(), laned.data(), sizeof(double) * size_t(m)), 0);
        }

        // Both variants directly, whichever generate runs here.
        for (auto* variant : {diffusorBandsR1Avx, diffusorBandsR1Avx2}) {
            if (variant == diffusorBandsR1Avx2 && !__builtin_cpu_supports("avx2"))
                continue;
            std::vector<double> direct(size_t(m), 5.0);
            const bool taken = variant(r.s, direct.data(), m);
            EXPECT_EQ(taken, r.s.generator == 0 && r.s.type <= 3);
            if (taken) {
                ++lanedCases;
                if (m > 0) {
                    ASSERT_EQ(std::memcmp(generic.data(), direct.data(), sizeof(double) * size_t(m)), 0);
                }
            } else {
                for (double x : direct)
                    ASSERT_EQ(x, 5.0);
            }
        }
    }
    EXPECT_GT(lanedCases, 100);
}
