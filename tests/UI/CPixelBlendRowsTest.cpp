// The row forms of blend4 against the per-byte form on random rows: every length up to a few vector widths
// (so every tail), at the weights that matter (0, the thresholds, one half, the largest) and random ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "UI/CPixelBlend.h"

using namespace qel;

TEST(CPixelBlendRows, RowsMatchTheScalarForm)
{
    std::mt19937 rng(25);
    std::vector<int32_t> weights = {0, 1, 128, 129, 8192, 16384, 32639, 32767};
    for (int i = 0; i < 24; ++i)
        weights.push_back(int32_t(rng() % 32768));
    for (int32_t a : weights)
        for (int32_t n = 0; n <= 37; ++n) {
            std::vector<uint8_t> d(size_t(4 * n) + 1), s(size_t(4 * n) + 1);
            for (auto& b : d)
                b = uint8_t(rng());
            for (auto& b : s)
                b = uint8_t(rng());
            const uint8_t colour[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};

            std::vector<uint8_t> want = d, got = d;
            for (int32_t i = 0; i < 4 * n; ++i)
                want[size_t(i)] = blend4(d[size_t(i)], s[size_t(i)], a);
            blendRow4(got.data(), s.data(), 4 * n, a);
            ASSERT_EQ(got, want) << "blendRow4 a=" << a << " n=" << n;

            want = d, got = d;
            for (int32_t i = 0; i < n; ++i)
                blendPixel4(&want[size_t(4 * i)], colour, a);
            fillRow4(got.data(), colour, n, a);
            ASSERT_EQ(got, want) << "fillRow4 a=" << a << " n=" << n;

            const int32_t k = a % 129;  // k x 255 stays below 32768
            want = d, got = d;
            for (int32_t i = 0; i < n; ++i)
                blendPixel4(&want[size_t(4 * i)], &s[size_t(4 * i)], k * s[size_t(4 * i + 3)]);
            blendRowByAlpha4(got.data(), s.data(), n, k);
            ASSERT_EQ(got, want) << "blendRowByAlpha4 k=" << k << " n=" << n;
        }
}

// The pixel form (16-bit lanes where the machine has SSE2) is blend4 on each byte: every pair of bytes at the
// weights that matter, negative ones and ones past the 16-bit range (which take the bytewise form) included.
TEST(CPixelBlendRows, PixelFormIsTheByteFormOnEveryByte)
{
    for (int32_t a : {0, 1, 127, 16384, 32639, 32640, 32767, -1, -16384, -32768, 32768, 40000, -40000, 1 << 20})
        for (int32_t d = 0; d < 256; ++d)
            for (int32_t s = 0; s < 256; s += 3) {
                uint8_t pixel[4] = {uint8_t(d), uint8_t(255 - d), uint8_t(d ^ 0x5A), uint8_t(s)};
                const uint8_t source[4] = {uint8_t(s), uint8_t(d), uint8_t(255 - s), uint8_t(d)};
                uint8_t want[4];
                for (int b = 0; b < 4; ++b)
                    want[b] = blend4(pixel[b], source[b], a);
                blendPixel4(pixel, source, a);
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(pixel[b], want[b]) << "a=" << a << " d=" << d << " s=" << s << " byte " << b;
            }
}
