// The Lanczos resampler: worked weight sets, refusals, identity and uniform images, ringing, strides, and
// agreement with a direct long-double evaluation of the same separable filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Other/CImageResampler.h"

using namespace qel;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a one-channel kernel for the radius and step, then returns its taps weights for one
// fractional source position.
std::vector<double> weights(double radius, double step, double fraction) {
    CResampleKernel k;
    k.setup(1, radius, step);
    const float* w = k.getWeights(fraction);
    return std::vector<double>(w, w + k.taps);
}

// Normalised Lanczos weights for one output position, evaluated directly in long double.
long double lanczos(long double t, long double d, long double r) {
    // d narrows the kernel when shrinking. With step 2, d = 0.5, so radius 3 reaches 6 source
    // pixels on each side.
    const long double x = d * t;
    // At x = 0 the formula is 0 / 0; its limit is 1.
    if (std::fabs(x) < 1e-18L) return 1.0L;
    if (std::fabs(x) >= r) return 0.0L;
    const long double pi = 3.14159265358979323846264338327950288L;
    return r * std::sin(pi * x) * std::sin(pi * x / r) / (pi * pi * x * x);
}

// Direct separable filter (same positions, edge repetition, no intermediate rounding).
Bytes reference(const Bytes& src, int sw, int sh, int ow, int oh, int ch, double radius) {
    auto axis = [&](int n, int m) {
        // Output pixel centres map onto source centres: output i sits at start + i * step. For 16
        // -> 40 the step is 0.4 and the start -0.3.
        const long double step = (long double)n / m, start = step / 2 - 0.5L;
        const long double d = step > 1 ? 1 / step : 1;
        // h source pixels on each side give 2h taps: 6 at radius 3 for step 1, 12 for step 2.
        const int h = int(std::ceil(radius / (double)d));
        std::vector<std::vector<std::pair<int, long double>>> taps(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) {
            const long double pos = start + i * step;
            const int f = int(std::floor((double)pos));
            long double sum = 0;
            // Taps run from floor(pos) - h + 1 to floor(pos) + h; indices outside 0..n-1 repeat
            // the edge pixel.
            for (int j = f - h + 1; j <= f + h; ++j) {
                const long double w = lanczos(j - pos, d, radius);
                taps[size_t(i)].push_back({j < 0 ? 0 : j >= n ? n - 1 : j, w});
                sum += w;
            }
            // Normalising each set to sum 1 keeps uniform images uniform.
            for (auto& t : taps[size_t(i)]) t.second /= sum;
        }
        return taps;
    };
    const auto ty = axis(sh, oh), tx = axis(sw, ow);
    Bytes out(size_t(ow * oh * ch));
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < ch; ++c) {
                long double v = 0;
                // For each source column the vertical sum is formed first, then weighted
                // horizontally; nothing is rounded between the passes.
                for (auto [sx, wx] : tx[size_t(x)]) {
                    long double col = 0;
                    for (auto [sy, wy] : ty[size_t(y)]) col += wy * src[size_t((sy * sw + sx) * ch + c)];
                    v += wx * col;
                }
                // Overshoot can take v outside 0..255, so it is clamped before rounding half up.
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                out[size_t((y * ow + x) * ch + c)] = uint8_t(std::floor((double)v + 0.5));
            }
    return out;
}

}  // namespace

TEST(CImageResampler, WorkedWeightSets) {
    struct Case {
        double step, fraction;
        std::vector<double> expected;
    };
    // All sets are at radius 3. Steps 1 and 0.5 give 6 taps and step 2 gives 12. Fraction 0.5 is
    // symmetric and fraction 0 puts all weight on tap 2. Fraction 0.9996 acts as a whole step on,
    // with all weight on tap 3.
    const Case cases[] = {
        {1.0, 0.5, {0.0245, -0.1359, 0.6114, 0.6114, -0.1359, 0.0245}},
        {0.5, 0.25, {0.0301, -0.1333, 0.8928, 0.2710, -0.0680, 0.0074}},
        {2.0, 0.5, {0.0037, 0.0151, -0.0340, -0.0666, 0.1355, 0.4464, 0.4464, 0.1355, -0.0666, -0.0340, 0.0151, 0.0037}},
        {1.0, 0.0, {0, 0, 1, 0, 0, 0}},
        {1.0, 0.9996, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto w = weights(3.0, c.step, c.fraction);
        ASSERT_EQ(w.size(), c.expected.size()) << c.step;
        double sum = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            // The expected values are given to four decimals, and 6e-5 covers that rounding.
            EXPECT_NEAR(w[i], c.expected[i], 6e-5) << c.step << " " << c.fraction << " tap " << i;
            sum += w[i];
        }
        // Every set sums to 1 within float rounding.
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // Widened sets repeat each tap's weight per channel, padded to a multiple of four.
    CResampleKernel k;
    k.setup(3, 3.0, 1.0);
    // 6 taps x 3 channels = 18 floats, padded up to 20.
    EXPECT_EQ(k.setLength, 20);
    const float* w = k.getWeights(0.5);
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(w[j * 3 + c], float(weights(3.0, 1.0, 0.5)[size_t(j)]));
    // setup returns false when given the parameters it already has, and true when they change (3
    // -> 4 channels).
    EXPECT_FALSE(k.setup(3, 3.0, 1.0));
    EXPECT_TRUE(k.setup(4, 3.0, 1.0));
}

TEST(CImageResampler, WideKernelForFewOutputsUsesFewWeightSets) {
    // A shrink by 1000 (6000 taps at radius 3): a uniform image stays uniform, and the table holds only the
    // sets of the three output positions (a table of every fraction would take 1001 x 24000 floats).
    CImageResampler r;
    const Bytes src(size_t(3000) * 4, 90);
    Bytes dst(12, 0);
    // resample returns the number of destination rows written, here 1.
    EXPECT_EQ(r.resample(src.data(), 3000, 1, dst.data(), 3, 1, 4), 1);
    EXPECT_EQ(dst, Bytes(12, 90));
    CResampleKernel k;
    k.setup(4, 3.0, 1000.0);
    // With three sets reserved, the lookups below leave generation unchanged, and a repeated
    // fraction returns the same pointer.
    ASSERT_TRUE(k.reserveSets(3));
    const int32_t generation = k.generation;
    const float* a = k.getWeights(0.25);
    const float* b = k.getWeights(0.5);
    EXPECT_EQ(k.getWeights(0.25), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(k.generation, generation);
    // Weights agree with a kernel that tabulated other fractions first.
    CResampleKernel other;
    other.setup(4, 3.0, 1000.0);
    for (double f : {0.1, 0.7, 0.9}) other.getWeights(f);
    EXPECT_EQ(std::memcmp(other.getWeights(0.5), b, size_t(k.setLength) * sizeof(float)), 0);
}

TEST(CImageResampler, Refusals) {
    CImageResampler r;
    Bytes src(16, 7), dst(16, 0xAA);
    CResampleParams lowRadius;
    lowRadius.radius = 1.5;
    // Each refused call returns 0 rows. Causes: zero or negative sizes, a null source, the source
    // reused as destination, radius 1.5, or a channel count of 0 or 5.
    EXPECT_EQ(r.resample(src.data(), 4, 4, dst.data(), 0, 4, 1), 0);
    EXPECT_EQ(r.resample(src.data(), 4, 4, dst.data(), 4, -1, 1), 0);
    EXPECT_EQ(r.resample(nullptr, 4, 4, dst.data(), 4, 4, 1), 0);
    EXPECT_EQ(r.resample(src.data(), 4, 4, src.data(), 4, 4, 1), 0);
    EXPECT_EQ(r.resample(src.data(), 4, 4, dst.data(), 4, 4, 1, &lowRadius), 0);
    EXPECT_EQ(r.resample(src.data(), -1, 4, dst.data(), 4, 4, 1), 0);
    EXPECT_EQ(r.resample(src.data(), 2, 2, dst.data(), 2, 2, 5), 0);
    EXPECT_EQ(r.resample(src.data(), 2, 2, dst.data(), 2, 2, 0), 0);
    CResampleParams nan;
    nan.xStep = std::nan("");
    // A NaN step is refused too.
    EXPECT_EQ(r.resample(src.data(), 4, 4, dst.data(), 4, 4, 1, &nan), 0);
    CResampleParams far;
    far.xStep = -1;
    far.xStart = -1e12;
    // So is a start a trillion pixels left of the source.
    EXPECT_EQ(r.resample(src.data(), 4, 4, dst.data(), 4, 4, 1, &far), 0);
    // None of the refused calls wrote to dst.
    EXPECT_EQ(dst, Bytes(16, 0xAA));
    // An empty source gives zero rows.
    EXPECT_EQ(r.resample(src.data(), 0, 4, dst.data(), 2, 3, 2), 3);
    // 2 x 3 x 2 = 12 bytes are zeroed, and the byte after them keeps 0xAA.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 12), Bytes(12, 0));
    EXPECT_EQ(dst[12], 0xAA);
}

TEST(CImageResampler, IdentityUniformAndStride) {
    std::mt19937 rng(3);
    for (int ch = 1; ch <= 4; ++ch) {
        Bytes src(size_t(13 * 7 * ch));
        for (auto& b : src) b = uint8_t(rng());
        CResampleParams identity;
        identity.xStep = identity.yStep = -1;
        Bytes dst(src.size());
        CImageResampler r;
        // With step -1 on both axes and equal sizes, every byte must come through unchanged.
        ASSERT_EQ(r.resample(src.data(), 13, 7, dst.data(), 13, 7, ch, &identity), 7);
        EXPECT_EQ(dst, src) << ch;
        // Uniform stays uniform at any scale.
        Bytes flat(src.size(), 77);
        // Normalised weights keep a flat 77 exact at a shrink, an enlargement, a single pixel and
        // a mixed 40 x 2.
        for (auto [w, h] : {std::pair{5, 3}, {29, 17}, {1, 1}, {40, 2}}) {
            Bytes out(size_t(w * h * ch));
            ASSERT_EQ(r.resample(flat.data(), 13, 7, out.data(), w, h, ch), h);
            EXPECT_EQ(out, Bytes(out.size(), 77)) << ch << " " << w << "x" << h;
        }
    }
    // A destination stride larger than the row leaves the gap untouched.
    Bytes src(4 * 4, 200), dst(3 * 10, 0xEE);
    CResampleParams strided;
    strided.destinationStride = 10;
    CImageResampler r;
    // Three rows of 6 bytes at a stride of 10; bytes 6..9 of each row must keep 0xEE.
    ASSERT_EQ(r.resample(src.data(), 4, 4, dst.data(), 6, 3, 1, &strided), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(dst[size_t(y * 10 + x)], x < 6 ? 200 : 0xEE);
}

TEST(CImageResampler, EdgeRingsAndClamps) {
    Bytes src(16);
    // A step edge: source pixels 0..7 are 0 and 8..15 are 255.
    for (int x = 8; x < 16; ++x) src[size_t(x)] = 255;
    Bytes out(64);
    CImageResampler r;
    // Enlarging by 4, output o samples source -0.375 + 0.25 * o, so the edge at source 7.5 lands
    // at output 31.5.
    ASSERT_EQ(r.resample(src.data(), 16, 1, out.data(), 64, 1, 1), 1);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
    // The lobes overshoot on both sides of the edge: clamped runs of 0 and 255 next to it.
    int zeros = 0, fulls = 0;
    // Outputs 26..37 straddle the edge; overshoot there shows as values clamped to exactly 0 or
    // 255.
    for (int x = 26; x < 38; ++x) zeros += out[size_t(x)] == 0, fulls += out[size_t(x)] == 255;
    EXPECT_GT(zeros + fulls, 0);
    bool dip = false;
    for (int x = 20; x < 30; ++x) dip |= out[size_t(x)] == 0 && out[size_t(x - 1)] == 0;
    EXPECT_TRUE(dip);
}

TEST(CImageResampler, AgreesWithDirectEvaluation) {
    std::mt19937 rng(9);
    CImageResampler r;  // reused across sizes and ratios
    const int sizes[][4] = {{16, 12, 40, 30}, {40, 30, 16, 12}, {33, 21, 17, 40}, {9, 9, 9, 9}, {64, 8, 21, 3}};
    for (int ch : {1, 2, 3, 4}) {
        for (auto& s : sizes) {
            Bytes src(size_t(s[0] * s[1] * ch));
            // A ramp mixed with noise of 0..39 makes neighbouring values differ.
            for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 13 + rng() % 40) & 255);
            Bytes out(size_t(s[2] * s[3] * ch));
            // The return value is the destination height in rows.
            ASSERT_EQ(r.resample(src.data(), s[0], s[1], out.data(), s[2], s[3], ch), s[3]);
            const Bytes want = reference(src, s[0], s[1], s[2], s[3], ch, 3.0);
            // Results may differ from the long-double reference by at most one level per byte.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], want[i], 1) << ch << "ch " << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3]
                                                << " at " << i;
        }
    }
}
