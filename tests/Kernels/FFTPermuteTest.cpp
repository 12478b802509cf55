// Bit reversals (in place, by copy, within a tile by pair list) and the strided row moves.
#include "KernelTestSupport.h"
#include "Kernels/FFTPermute.h"
#include <gtest/gtest.h>

namespace qel::test {
namespace {

uint32_t rev(uint32_t v, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
}

// Element i holds (i, -i).
std::vector<double> ramp(int64_t n)
{
    std::vector<double> v(static_cast<size_t>(2 * n));
    for (int64_t i = 0; i < n; ++i) {
        v[2 * i] = double(i);
        v[2 * i + 1] = -double(i);
    }
    return v;
}

std::vector<int32_t> blockTable(int f)
{
    std::vector<int32_t> t(size_t(1) << (f - 4));
    for (uint32_t p = 0; p < t.size(); ++p) t[p] = int32_t(8 * rev(p, f - 4));
    return t;
}

void expectReversed(const std::vector<double>& v, int f)
{
    for (int64_t i = 0; i < (int64_t(1) << f); ++i) {
        ASSERT_EQ(v[2 * i], double(rev(uint32_t(i), f))) << i;
        ASSERT_EQ(v[2 * i + 1], -double(rev(uint32_t(i), f)));
    }
}

TEST(FFTPermute, SmallReversals)
{
    auto eight = ramp(8);
    fftBitReverseInPlace(eight.data(), 8, nullptr);
    expectReversed(eight, 3);
    auto sixteen = ramp(16);
    const int32_t table[1] = {0};
    // Through a function pointer: inlined into this body with its constant size, GCC 12 warns about the
    // block path of a pair of distinct blocks (that the table rules out) writing past the 16 elements.
    void (*volatile reverseInPlace)(double*, int64_t, const int32_t*) = fftBitReverseInPlace;
    reverseInPlace(sixteen.data(), 16, table);
    expectReversed(sixteen, 4);
    const auto src = ramp(8);
    std::vector<double> dst(16);
    fftBitReverseCopy(src.data(), dst.data(), 8, nullptr);
    expectReversed(dst, 3);
}

TEST(FFTPermute, CopyAndInPlaceAcrossTheWalkThreshold)
{
    for (int f : {10, 16, 17}) {
        const auto table = blockTable(f);
        const auto src = ramp(int64_t(1) << f);
        std::vector<double> dst(src.size());
        fftBitReverseCopy(src.data(), dst.data(), int64_t(1) << f, table.data());
        expectReversed(dst, f);
        auto inPlace = src;
        fftBitReverseInPlace(inPlace.data(), int64_t(1) << f, table.data());
        EXPECT_EQ(inPlace, dst);
        fftBitReverseInPlace(inPlace.data(), int64_t(1) << f, table.data());
        EXPECT_EQ(inPlace, src);
    }
}

TEST(FFTPermute, SwapPairsWithTheRecordsPairLists)
{
    for (int n = 1; n <= 3; ++n) {
        auto v = ramp(n);
        const int32_t list[2] = {0, 0};
        fftBitReverseSwapPairs(v.data(), n, list);
        EXPECT_EQ(v, ramp(n));
    }
    auto four = ramp(4);
    const int32_t list4[2] = {0, 0};
    fftBitReverseSwapPairs(four.data(), 4, list4);
    expectReversed(four, 2);
    for (uint32_t level : {1u, 2u}) {  // the fine part of a two-level index table
        LevelGuard guard(level);
        const FftLevelParams lp = fftLevelParams(int(level));
        Plan plan(lp.twoLevelIndexOrder, fftNoScale);
        const int64_t m = (int64_t(1) << lp.twoLevelIndexOrder) / 2;
        const int64_t tile = int64_t(1) << (2 * lp.tileBits);
        const int32_t* fine = plan.spec->bitRevTable + m / tile;
        auto v = ramp(tile);
        fftBitReverseSwapPairs(v.data(), tile, fine);
        expectReversed(v, 2 * lp.tileBits);
    }
}

TEST(FFTPermute, GatherScatterRoundTripAndSplitLayout)
{
    const auto strided = ramp(64 * 40);
    std::vector<double> buffer(2 * 8 * 16), back(strided.size(), 0.0);
    fftGatherStridedRows(strided.data() + 2 * 3, buffer.data(), 40, 16, 8);
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 8; ++k) ASSERT_EQ(buffer[2 * (r * 8 + k)], double(r * 40 + 3 + k));
    fftScatterStridedRows<2>(back.data() + 2 * 3, buffer.data(), 40, 16, 8, 0);
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 16; ++k) ASSERT_EQ(back[2 * (r * 40 + 3) + k], strided[2 * (r * 40 + 3) + k]);
    std::vector<double> split(16);
    for (int i = 0; i < 16; ++i) split[i] = double(i + 1);
    std::vector<double> out2(16), out4(16);
    fftScatterStridedRows<2>(out2.data(), split.data(), 8, 1, 8, 1);
    fftScatterStridedRows<4>(out4.data(), split.data(), 8, 1, 8, 1);
    const double want2[8] = {1, 3, 2, 4, 5, 7, 6, 8};
    const double want4[8] = {1, 5, 2, 6, 3, 7, 4, 8};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out2[i], want2[i]);
        EXPECT_EQ(out4[i], want4[i]);
    }
}

// The tile order of the four-lane first stages visits every multiple of four below the count once; up to
// 256 butterflies it is the plain order, and beyond, each tile of 64 bases gives each lane 64 consecutive
// butterflies t = rev(i).
TEST(FFTPermute, QuadTileOrderVisitsEveryBaseOnce)
{
    for (int bits = 2; bits <= 17; ++bits) {
        const int64_t count = int64_t(1) << bits;
        const FftQuadTileOrder order(count);
        std::vector<int> seen(size_t(count / 4), 0);
        for (int64_t q = 0; q < count / 4; ++q) {
            const int64_t i = order.base(q);
            ASSERT_TRUE(i % 4 == 0 && i >= 0 && i < count) << "count " << count << " q " << q;
            ++seen[size_t(i / 4)];
            if (bits <= 8) {
                ASSERT_EQ(i, 4 * q) << "count " << count;
            } else {
                ASSERT_EQ(rev(uint32_t(i), bits) / 64, rev(uint32_t(order.base(q - q % 64)), bits) / 64)
                    << "count " << count << " q " << q;
            }
        }
        for (int v : seen) ASSERT_EQ(v, 1) << "count " << count;
    }
}

}  // namespace
}  // namespace qel::test
