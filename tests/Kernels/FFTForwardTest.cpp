// The forward real FFT at every implementation level against a long-double DFT (up to 2^12 points) and
// FFTW (above), in place and out of place, with blocks and arrays off their 64-byte boundaries and guard
// bytes behind every block; plus the bit-level invariants between placements, alignments and flags.
#include "KernelTestSupport.h"
#include "Platform/CSanitizerBuild.h"
#include <gtest/gtest.h>
#include <cfloat>

namespace qel::test {
namespace {

// Transforms x with a plan of the current level; returns the spectrum and checks every guard.
std::vector<double> forward(const std::vector<double>& x, int order, int32_t flag, bool inPlace, size_t offset)
{
    Plan plan(order, flag, offset);
    EXPECT_EQ(plan.initStatus, statusOk);
    const size_t bytes = x.size() * sizeof(double);
    GuardedBlock srcBlock(bytes, offset), dstBlock(bytes, offset);
    auto* src = reinterpret_cast<double*>(srcBlock.data());
    auto* dst = inPlace ? src : reinterpret_cast<double*>(dstBlock.data());
    std::memcpy(src, x.data(), bytes);
    EXPECT_EQ(fftRealForward(src, dst, plan.spec, plan.work()), statusOk);
    if (!inPlace) {
        EXPECT_EQ(std::memcmp(src, x.data(), bytes), 0) << "source changed";
    }
    EXPECT_TRUE(srcBlock.guardIntact());
    EXPECT_TRUE(dstBlock.guardIntact());
    EXPECT_TRUE(plan.specBlock.guardIntact()) << "record block overrun, order " << order;
    EXPECT_TRUE(plan.workBlock.guardIntact()) << "work block overrun, order " << order;
    return std::vector<double>(dst, dst + x.size());
}

void expectClose(const std::vector<double>& got, const std::vector<double>& want, int order, uint32_t level)
{
    const double bound = 8.0 * DBL_EPSILON * std::max(order, 1) * std::max(maxAbs(want), 1.0);
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(got[i], want[i], bound) << "order " << order << " level " << level << " index " << i;
    }
}

void checkOrders(int from, int to, bool useFftw)
{
    for (int order = from; order <= to; ++order) {
        const auto x = randomSignal(int64_t(1) << order, 1000u + uint32_t(order));
        const auto want = useFftw ? fftwDft(x) : referenceDft(x);
        for (uint32_t level = 1; level <= 4; ++level) {
            LevelGuard guard(level);
            const auto outOfPlace = forward(x, order, fftNoScale, false, 8);
            expectClose(outOfPlace, want, order, level);
            const auto inPlace = forward(x, order, fftNoScale, true, 0);
            ASSERT_EQ(std::memcmp(inPlace.data(), outOfPlace.data(), x.size() * 8), 0)
                << "in place differs, order " << order << " level " << level;
        }
    }
}

TEST(FFTForward, SmallAndMediumOrdersMatchLongDoubleDft)
{
    checkOrders(0, 12, false);
}

TEST(FFTForward, LargerOrdersMatchFftw)
{
    checkOrders(13, 20, true);
}

TEST(FFTForward, ResultsDoNotDependOnAlignment)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        for (int order : {5, 6, 7, 8, 11, 15, 16, 17, 18, 19, 20}) {
            const auto x = randomSignal(int64_t(1) << order, 7u);
            const auto base = forward(x, order, fftNoScale, false, 0);
            for (size_t offset : {8, 16, 24, 40}) {
                for (bool inPlace : {false, true}) {
                    const auto other = forward(x, order, fftNoScale, inPlace, offset);
                    ASSERT_EQ(std::memcmp(other.data(), base.data(), x.size() * 8), 0)
                        << "order " << order << " level " << level << " offset " << offset;
                }
            }
        }
    }
}

TEST(FFTForward, ScaleFlagsGiveExactPowerOfTwoMultiples)
{
    for (uint32_t level = 1; level <= 4; ++level) {
        LevelGuard guard(level);
        for (int order = 0; order <= 20; ++order) {
            const auto x = randomSignal(int64_t(1) << order, 11u);
            const auto plain = forward(x, order, fftNoScale, true, 0);
            const auto byN = forward(x, order, fftScaleFwd, true, 0);
            const auto inverseOnly = forward(x, order, fftScaleInv, true, 0);
            const auto bySqrt = forward(x, order, fftScaleSqrt, true, 0);
            const double factor = std::ldexp(1.0, -order);
            const double sqrtFactor = 1.0 / std::sqrt(double(int64_t(1) << order));
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(byN[i], plain[i] * factor) << "order " << order << " level " << level;
                ASSERT_EQ(inverseOnly[i], plain[i]);
                ASSERT_NEAR(bySqrt[i], plain[i] * sqrtFactor, 1e-15 * (1 + std::fabs(plain[i])));
            }
        }
    }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// Past order 20 the paths change at a few more orders: the copy thresholds of the tiled bit reversal
// (23 at level 2, 24 at levels 3 and 4) and the second decomposition level of level 1 (24); 22 is the
// order between them. These need hundreds of megabytes, so they run in the release configuration only.
#if !defined(QEL_ASAN_BUILD)
TEST(FFTForward, ThresholdsAboveOrderTwenty)
{
    for (int order : {21, 22, 23, 24}) {
        const auto x = randomSignal(int64_t(1) << order, 77u + uint32_t(order));
        const auto want = fftwDft(x);
        for (uint32_t level = 1; level <= 4; ++level) {
            LevelGuard guard(level);
            const auto outOfPlace = forward(x, order, fftNoScale, false, 8);
            expectClose(outOfPlace, want, order, level);
            const auto inPlace = forward(x, order, fftScaleFwd, true, 0);
            const double factor = std::ldexp(1.0, -order);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(inPlace[i], outOfPlace[i] * factor) << order << " " << level;
        }
    }
}
#endif

}  // namespace
}  // namespace qel::test
