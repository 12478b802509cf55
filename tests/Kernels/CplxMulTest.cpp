// Complex multiply and multiply-accumulate at every level: values, statuses, aliasing, the level-4
// operation order and unaligned arrays.
#include "KernelTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>

namespace qel::test {
namespace {

using MulFn = KernelStatus (*)(const double*, const double*, double*, int32_t);
const MulFn kMul[4] = {cplxMulLevel1, cplxMulLevel2, cplxMulLevel3, cplxMulLevel4};
const MulFn kMulAdd[4] = {cplxMulAddLevel1, cplxMulAddLevel2, cplxMulAddLevel3, cplxMulAddLevel4};

TEST(CplxMul, StatusesAndNoWritesOnFailure)
{
    double a[2] = {1, 2}, b[2] = {3, 4}, d[2] = {7, 7};
    for (int l = 0; l < 4; ++l) {
        for (MulFn f : {kMul[l], kMulAdd[l]}) {
            EXPECT_EQ(f(nullptr, b, d, 0), statusNullPointer);
            EXPECT_EQ(f(a, nullptr, d, 1), statusNullPointer);
            EXPECT_EQ(f(a, b, nullptr, -1), statusNullPointer);
            EXPECT_EQ(f(a, b, d, 0), statusBadLength);
            EXPECT_EQ(f(a, b, d, -5), statusBadLength);
            EXPECT_EQ(d[0], 7.0);
            EXPECT_EQ(d[1], 7.0);
        }
    }
    EXPECT_EQ(cplxMul(a, b, d, 0), statusBadLength);
}

TEST(CplxMul, FirstElementIsAComplexProduct)
{
    const double a[2] = {3, 5}, b[2] = {2, 7};
    for (int l = 0; l < 4; ++l) {
        double d[2] = {0, 0};
        ASSERT_EQ(kMul[l](a, b, d, 1), statusOk);
        EXPECT_EQ(d[0], -29.0);
        EXPECT_EQ(d[1], 31.0);
        double acc[2] = {1, 1};
        ASSERT_EQ(kMulAdd[l](a, b, acc, 1), statusOk);
        EXPECT_EQ(acc[0], -28.0);
        EXPECT_EQ(acc[1], 32.0);
    }
}

TEST(CplxMul, MultiplyAccumulateOrderDiffersAtLevelFour)
{
    const double a[2] = {1e-16, 1e-16}, b[2] = {1, -1};
    for (int l = 0; l < 4; ++l) {
        double d[2] = {1, 0};
        ASSERT_EQ(kMulAdd[l](a, b, d, 1), statusOk);
        EXPECT_EQ(d[0], l == 3 ? 1.0 + std::ldexp(1.0, -52) : 1.0) << "level " << l + 1;
        EXPECT_EQ(d[1], 0.0);
    }
}

TEST(CplxMul, AllLevelsAndAliasesAgreeWithScalarFormulas)
{
    const int32_t n = 21900;  // above the streaming-store threshold of levels 1 to 3
    const auto av = randomSignal(2 * n + 4, 1), bv = randomSignal(2 * n + 4, 2), dv = randomSignal(2 * n + 4, 3);
    for (int l = 0; l < 4; ++l) {
        for (int32_t count : {1, 2, 3, 7, 8, 9, 683, n}) {
            for (size_t off : {size_t(0), size_t(1)}) {  // 8 bytes off a 16-byte boundary
                std::vector<double> a(av.begin() + long(off), av.end()), b(bv.begin(), bv.end() - long(off));
                std::vector<double> d(dv), e(dv);
                ASSERT_EQ(kMul[l](a.data(), b.data(), d.data() + off, count), statusOk);
                ASSERT_EQ(kMulAdd[l](a.data(), b.data(), e.data() + off, count), statusOk);
                for (int32_t i = 0; i < count; ++i) {
                    const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
                    ASSERT_EQ(d[off + 2 * i], ar * br - ai * bi);
                    ASSERT_EQ(d[off + 2 * i + 1], ai * br + ar * bi);
                    const double dr = dv[off + 2 * i], di = dv[off + 2 * i + 1];
                    if (l == 3) {
                        ASSERT_EQ(e[off + 2 * i], dr + (ar * br - ai * bi));
                        ASSERT_EQ(e[off + 2 * i + 1], di + (ai * br + ar * bi));
                    } else {
                        ASSERT_EQ(e[off + 2 * i], (dr + ar * br) - ai * bi);
                        ASSERT_EQ(e[off + 2 * i + 1], (di + ai * br) + ar * bi);
                    }
                }
                EXPECT_EQ(d[off + 2 * size_t(count)], dv[off + 2 * size_t(count)]) << "wrote past the end";
                if (off == 1) {
                    EXPECT_EQ(d[0], dv[0]) << "wrote before the start";
                }
            }
        }
        // In place: D = A and D = B give the separate-destination result.
        std::vector<double> sep(2 * 9), inA(av.begin(), av.begin() + 18), inB(bv.begin(), bv.begin() + 18);
        ASSERT_EQ(kMul[l](av.data(), bv.data(), sep.data(), 9), statusOk);
        ASSERT_EQ(kMul[l](inA.data(), bv.data(), inA.data(), 9), statusOk);
        ASSERT_EQ(kMul[l](av.data(), inB.data(), inB.data(), 9), statusOk);
        EXPECT_EQ(inA, sep);
        EXPECT_EQ(inB, sep);
    }
}

// The accumulating form in place: D = A or D = B reads each element's inputs before writing it, also on
// the level-4 paths that read one element ahead and on the prefetching path (683 elements and more).
TEST(CplxMul, MultiplyAccumulateInPlace)
{
    for (int l = 0; l < 4; ++l) {
        for (int32_t count : {1, 2, 3, 5, 8, 9, 683, 700}) {
            const auto a = randomSignal(2 * count, 21), b = randomSignal(2 * count, 22);
            std::vector<double> sepA(a), sepB(b), inA(a), inB(b);
            ASSERT_EQ(kMulAdd[l](a.data(), b.data(), sepA.data(), count), statusOk);
            ASSERT_EQ(kMulAdd[l](a.data(), b.data(), sepB.data(), count), statusOk);
            ASSERT_EQ(kMulAdd[l](inA.data(), b.data(), inA.data(), count), statusOk);
            ASSERT_EQ(kMulAdd[l](a.data(), inB.data(), inB.data(), count), statusOk);
            EXPECT_EQ(inA, sepA) << "level " << l + 1 << " count " << count;
            EXPECT_EQ(inB, sepB) << "level " << l + 1 << " count " << count;
        }
    }
}

// Arrays of exactly 2 x count doubles, so that the sanitizer build catches any read or write past the last
// element (the level-4 loop reads the element after each pair it works on).
TEST(CplxMul, ExactSizedArraysAtEveryLevel)
{
    for (int l = 0; l < 4; ++l) {
        for (int32_t count = 1; count <= 9; ++count) {
            const auto a = randomSignal(2 * count, 11), b = randomSignal(2 * count, 12);
            const auto d0 = randomSignal(2 * count, 13);
            std::vector<double> d(d0), e(d0);
            ASSERT_EQ(kMul[l](a.data(), b.data(), d.data(), count), statusOk);
            ASSERT_EQ(kMulAdd[l](a.data(), b.data(), e.data(), count), statusOk);
            for (int32_t i = 0; i < count; ++i) {
                const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
                ASSERT_EQ(d[2 * i], ar * br - ai * bi);
                ASSERT_EQ(d[2 * i + 1], ai * br + ar * bi);
                const double dr = d0[2 * i], di = d0[2 * i + 1];
                const double want0 = l == 3 ? dr + (ar * br - ai * bi) : (dr + ar * br) - ai * bi;
                const double want1 = l == 3 ? di + (ai * br + ar * bi) : (di + ai * br) + ar * bi;
                ASSERT_EQ(e[2 * i], want0) << "level " << l + 1 << " count " << count;
                ASSERT_EQ(e[2 * i + 1], want1) << "level " << l + 1 << " count " << count;
            }
        }
    }
}

// Several destinations in one pass give, pair by pair, the bits of the single-pair operation of the same
// level (the multiply-accumulate, or for the last `fresh` pairs the plain product, whose destinations start
// as NaN so that a read of them shows), and leave the elements before `first` alone: exact-sized separate
// arrays (the sanitizer build sees any read past a), lengths around the four- and eight-element steps, a one
// off a 16-byte boundary, and batches of one to nine pairs, none, one or all of them fresh.
TEST(CplxMul, MultiplyAccumulatePairsMatchSinglePairs)
{
    using PairsFn = KernelStatus (*)(const double*, const double* const*, double* const*, int32_t, int32_t, int32_t,
                                     int32_t);
    const PairsFn pairs[4] = {cplxMulAddPairsLevel1, cplxMulAddPairsLevel2, cplxMulAddPairsLevel3,
                              cplxMulAddPairsLevel4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int l = 0; l < 4; ++l) {
        for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 11, 13, 15, 16, 17, 65, 683}) {
            for (int32_t count : {1, 2, 8, 9}) {
                for (int32_t fresh : {int32_t(0), int32_t(1), count}) {
                    for (size_t off : {size_t(0), size_t(1)}) {
                        const int32_t first = off == 0 ? 0 : 3, size = 2 * (first + n);
                        const auto av = randomSignal(size + 1, 31);
                        const std::vector<double> a(av.begin() + long(off), av.begin() + long(off) + size);
                        std::vector<std::vector<double>> b, d, want;
                        for (int32_t j = 0; j < count; ++j) {
                            const bool store = j >= count - fresh;
                            b.push_back(randomSignal(size, 40 + j));
                            d.push_back(randomSignal(size, 60 + j));
                            if (store)
                                std::fill(d.back().begin() + 2 * first, d.back().end(), nan);
                            want.push_back(d.back());
                            const MulFn single = store ? kMul[l] : kMulAdd[l];
                            ASSERT_EQ(single(a.data() + 2 * first, b.back().data() + 2 * first,
                                             want.back().data() + 2 * first, n),
                                      statusOk);
                        }
                        std::vector<const double*> bp;
                        std::vector<double*> dp;
                        for (int32_t j = 0; j < count; ++j) {
                            bp.push_back(b[size_t(j)].data());
                            dp.push_back(d[size_t(j)].data());
                        }
                        ASSERT_EQ(pairs[l](a.data(), bp.data(), dp.data(), count, first, n, fresh), statusOk);
                        EXPECT_EQ(d, want) << "level " << l + 1 << " n " << n << " pairs " << count << " fresh "
                                           << fresh << " first " << first;
                    }
                }
            }
        }
        double a[2] = {1, 2}, b0[2] = {3, 4}, d0[2] = {7, 7};
        const double* b[1] = {b0};
        double* d[1] = {d0};
        EXPECT_EQ(pairs[l](nullptr, b, d, 1, 0, 1, 0), statusNullPointer);
        EXPECT_EQ(pairs[l](a, nullptr, d, 1, 0, 1, 0), statusNullPointer);
        EXPECT_EQ(pairs[l](a, b, nullptr, 1, 0, 1, 0), statusNullPointer);
        EXPECT_EQ(pairs[l](a, b, d, 0, 0, 1, 0), statusBadLength);
        EXPECT_EQ(pairs[l](a, b, d, 1, 0, 0, 0), statusBadLength);
        EXPECT_EQ(pairs[l](a, b, d, 1, -1, 1, 0), statusBadLength);
        EXPECT_EQ(pairs[l](a, b, d, 1, 0, 1, -1), statusBadLength);
        EXPECT_EQ(pairs[l](a, b, d, 1, 0, 1, 2), statusBadLength);
        EXPECT_EQ(d0[0], 7.0);
        EXPECT_EQ(d0[1], 7.0);
    }
}

}  // namespace
}  // namespace qel::test
