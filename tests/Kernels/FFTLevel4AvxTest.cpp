// The level-4 vector paths that take the data in another order than the generic engine code give its bits
// exactly. This file is compiled with AVX (like the level-4 kernel units); every test skips on a processor
// without it.
#include "KernelTestSupport.h"
#include "Kernels/FFTInverseEngine.h"
#include "Kernels/Forward/FFTForward.h"
#include <gtest/gtest.h>
#include <cstring>
#include <limits>

using namespace qel;
using namespace qel::test;

namespace {

// Every test here runs AVX code: skipped on a processor without it.
class FFTLevel4Avx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (__builtin_cpu_supports("avx") == 0) GTEST_SKIP() << "no AVX";
    }
};

std::vector<double> randomComplex(int64_t m, uint32_t seed) { return randomSignal(2 * m, seed); }

// A packed spectrum of n complex bins with signed zeros, infinities and huge values mixed in.
std::vector<double> spectrumWithSpecials(size_t n, uint32_t seed)
{
    auto src = randomSignal(int64_t(2 * n), seed);
    const double specials[] = {0.0, -0.0, 1e308, -1e308, std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i < src.size(); i += 7) src[i] = specials[(i / 7) % 5];
    return src;
}

// Runs f(order, plan, m) on every medium order of level 4 with a level-4 record of that order (m points of
// the half-length complex transform).
template <class F> void forEachMediumOrder(F&& f)
{
    LevelGuard guard(4);
    for (int order = 8; order <= 18; ++order) {
        Plan plan(order, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk) << order;
        f(order, plan, int64_t(1) << (order - 1));
    }
}

}  // namespace

// The reordering first stage of the medium forward FFT, taken in input order, against the indexed engine
// stage (gathered inputs, transposed outputs) on every medium order of level 4, both radices.
TEST_F(FFTLevel4Avx, ForwardFirstStageInInputOrderMatchesIndexedStage)
{
    forEachMediumOrder([](int order, const Plan& plan, int64_t m) {
        const auto src = randomComplex(m, uint32_t(order));
        std::vector<double> generic(size_t(2 * m), 0.0), quad(size_t(2 * m), 1.0);
        for (int radix : {4, 8}) {
            if (radix == 4) {
                fwdm::firstStage<4, 4, true>(src.data(), generic.data(), m, plan.spec->bitRevTable);
                fwdm::firstStageQuadIndexed<4>(src.data(), quad.data(), m);
            } else {
                fwdm::firstStage<4, 8, true>(src.data(), generic.data(), m, plan.spec->bitRevTable);
                fwdm::firstStageQuadIndexed<8>(src.data(), quad.data(), m);
            }
            ASSERT_EQ(std::memcmp(generic.data(), quad.data(), generic.size() * sizeof(double)), 0)
                << "order " << order << " radix " << radix;
        }
    });
}

// The real split of the forward transform reading Z in lane groups from a buffer of its own (level 4's
// medium path) against the split reading Z interleaved in place, on every medium order of level 4 (plain
// and factored tables), with signed zeros, infinities and huge values mixed in.
TEST_F(FFTLevel4Avx, ForwardSplitFromLaneGroupsMatchesInterleavedSplit)
{
    forEachMediumOrder([](int order, const Plan& plan, int64_t m) {
        auto z = randomComplex(m, uint32_t(500 + order));
        const double specials[] = {0.0, -0.0, 1e308, -1e308, std::numeric_limits<double>::infinity()};
        for (size_t i = 0; i < z.size(); i += 11) z[i] = specials[(i / 11) % 5];
        std::vector<double> groups(z.size());
        for (int64_t p = 0; p < m; ++p) {
            groups[size_t(8 * (p / 4) + p % 4)] = z[size_t(2 * p)];
            groups[size_t(8 * (p / 4) + 4 + p % 4)] = z[size_t(2 * p + 1)];
        }
        std::vector<double> inPlace(z), fromGroups(z.size(), 3.0);
        fftFwdRealSplit<4>(inPlace.data(), m, plan.spec->splitTwiddlesFwd);
        fftFwdRealSplit<4, fwds::SplitFrom::groups>(fromGroups.data(), m, plan.spec->splitTwiddlesFwd, groups.data());
        // Positions 0 and 1 (DC and Nyquist) are not the split's.
        ASSERT_EQ(std::memcmp(inPlace.data() + 2, fromGroups.data() + 2, (z.size() - 2) * sizeof(double)), 0)
            << "order " << order;
    });
}

// The reordering first pass of the medium inverse with four lanes, its bases in tile order, against the
// two-lane form, which takes the bases in plain order and writes the same lane groups of four, on every
// medium order of level 4 and both radices.
TEST_F(FFTLevel4Avx, InverseReorderingFirstPassMatchesTwoLaneForm)
{
    for (int order = 8; order <= 18; ++order) {
        const size_t n = size_t(1) << (order - 1);
        const auto src = randomComplex(int64_t(n), uint32_t(400 + order));
        for (int radix : {4, 8}) {
            std::vector<double> pair(2 * n, 0.0), quad(2 * n, 1.0);
            if (radix == 4) {
                firstPass<4, 4, true>(src.data(), pair.data(), n, fftinv::kMediumH);
                firstPassQuad<4, true>(src.data(), quad.data(), n, fftinv::kMediumH);
            } else {
                firstPass<4, 8, true>(src.data(), pair.data(), n, fftinv::kMediumH);
                firstPassQuad<8, true>(src.data(), quad.data(), n, fftinv::kMediumH);
            }
            ASSERT_EQ(std::memcmp(pair.data(), quad.data(), quad.size() * sizeof(double)), 0)
                << "order " << order << " radix " << radix;
        }
    }
}

// The level-4 split step of the inverse (four bins per step) against the two-bins-per-step form of levels 1
// to 3, out of place and in place, on every order whose split uses the plain table; random values with
// signed zeros, infinities and huge values mixed in so that the sign of zero and overflow are covered too.
TEST_F(FFTLevel4Avx, InverseSplitOfFourBinsMatchesTwoBinForm)
{
    LevelGuard guard(4);
    for (int order = 5; order <= 16; ++order) {
        Plan plan(order, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk) << order;
        const size_t n = size_t(1) << (order - 1);
        const auto src = spectrumWithSpecials(n, uint32_t(100 + order));
        const double* tw = plan.spec->splitTwiddlesInv;
        std::vector<double> generic(2 * n, 3.0), quad(2 * n, 3.0);
        inverseSplitPlain(src.data(), generic.data(), n, tw);
        inverseSplitPlainQuad(src.data(), quad.data(), n, tw);
        ASSERT_EQ(std::memcmp(generic.data(), quad.data(), quad.size() * sizeof(double)), 0) << "order " << order;
        std::vector<double> inPlace(src);
        inverseSplitPlainQuad(inPlace.data(), inPlace.data(), n, tw);
        for (size_t i = 2; i < inPlace.size(); ++i)
            ASSERT_EQ(std::memcmp(&inPlace[i], &generic[i], sizeof(double)), 0) << "order " << order << " at " << i;
    }
}

// The level-4 split that leaves its result in lane groups for the first pass (four front bins and their
// mirrors per step, the mirrors carried across groups) against the two-bins-per-step form, regrouped, out of
// place and in place, with the specials above; and the first pass reading those lane groups against the
// one reading interleaved pairs, both radices.
TEST_F(FFTLevel4Avx, InverseSplitToLaneGroupsMatchesTwoBinFormRegrouped)
{
    LevelGuard guard(4);
    for (int order = 8; order <= 16; ++order) {
        Plan plan(order, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk) << order;
        const size_t n = size_t(1) << (order - 1);
        const auto src = spectrumWithSpecials(n, uint32_t(400 + order));
        const double* tw = plan.spec->splitTwiddlesInv;
        std::vector<double> generic(2 * n, 3.0), expected(2 * n), grouped(2 * n, 5.0);
        generic[0] = src[0] + src[1];
        generic[1] = src[0] - src[1];
        inverseSplitPlain(src.data(), generic.data(), n, tw);
        const size_t lanes[4] = {0, 2, 1, 3};
        for (size_t g = 0; g < n; g += 4) {
            for (size_t l = 0; l < 4; ++l) {
                expected[2 * g + l] = generic[2 * (g + lanes[l])];
                expected[2 * g + 4 + l] = generic[2 * (g + lanes[l]) + 1];
            }
        }
        inverseSplitToLaneGroups(src.data(), grouped.data(), n, tw);
        ASSERT_EQ(std::memcmp(grouped.data(), expected.data(), expected.size() * sizeof(double)), 0) << order;
        std::vector<double> inPlace(src);
        inverseSplitToLaneGroups(inPlace.data(), inPlace.data(), n, tw);
        ASSERT_EQ(std::memcmp(inPlace.data(), expected.data(), expected.size() * sizeof(double)), 0) << order;

        std::vector<double> fromPairs(2 * n, 0.0), fromGroups(2 * n, 1.0);
        for (int radix : {4, 8}) {
            if (radix == 4) {
                firstPassQuad<4, true>(generic.data(), fromPairs.data(), n, fftinv::kMediumH);
                firstPassQuad<4, true, true>(grouped.data(), fromGroups.data(), n, fftinv::kMediumH);
            } else {
                firstPassQuad<8, true>(generic.data(), fromPairs.data(), n, fftinv::kMediumH);
                firstPassQuad<8, true, true>(grouped.data(), fromGroups.data(), n, fftinv::kMediumH);
            }
            ASSERT_EQ(std::memcmp(fromPairs.data(), fromGroups.data(), fromGroups.size() * sizeof(double)), 0)
                << "order " << order << " radix " << radix;
        }
    }
}

namespace {

// The medium complex inverse pass by pass over the whole area, as the engine ran it before its short
// passes were taken chunk by chunk: the reference for the chunked schedule.
template <class V>
void wholeAreaInverse(double* data, size_t n, const double* twiddles, double* work, const int* plan, int passes)
{
    const double c8 = fftinv::kMediumH;
    if (plan[0] == 8) runFirstPass<V, 8, true>(data, work, n, c8);
    else runFirstPass<V, 4, true>(data, work, n, c8);
    size_t len = size_t(plan[0]);
    const double* tw = twiddles;
    for (int p = 1; p < passes; ++p) {
        const int radix = plan[p];
        const double* in = p == 1 ? work : data;
        if (p == passes - 1) runPass<V, true>(radix, in, data, n / (radix * len), len, tw, c8);
        else runPass<V, false>(radix, in, data, n / (radix * len), len, tw, c8);
        tw += 2 * len * size_t(radix - 1);
        len *= size_t(radix);
    }
}

template <class V> void expectChunkedInverseMatchesWholeArea(uint32_t level)
{
    LevelGuard guard(level);
    const int maxOrder = fftLevelParams(int(level)).mediumMaxOrder;
    for (int order = 8; order <= maxOrder; ++order) {
        Plan plan(order, fftNoScale);
        ASSERT_EQ(plan.initStatus, statusOk) << order;
        const size_t n = size_t(1) << (order - 1);
        const FftPassPlan passes = fftMediumPlan(int(level), order - 1);
        const auto x = randomSignal(int64_t(2 * n), uint32_t(200 + order));
        std::vector<double> chunked(x), whole(x), work(2 * n);
        complexInverseMedium<V>(chunked.data(), chunked.data(), n, plan.spec->mediumTwiddles, work.data(),
                                passes.radix, passes.count);
        wholeAreaInverse<V>(whole.data(), n, plan.spec->mediumTwiddles, work.data(), passes.radix, passes.count);
        ASSERT_EQ(std::memcmp(chunked.data(), whole.data(), whole.size() * sizeof(double)), 0)
            << "level " << level << " order " << order;
    }
}

}  // namespace

// The medium inverse runs its short passes 1024 points at a time: the same bits as pass by pass over the
// whole area, with four lanes (level 4) and with two (level 2).
TEST_F(FFTLevel4Avx, ChunkedMediumInverseMatchesWholeAreaPasses)
{
    expectChunkedInverseMatchesWholeArea<VecQuad>(4);
    expectChunkedInverseMatchesWholeArea<VecPair>(2);
}

// The passes of the level-4 medium forward FFT after its first stage (short passes chunk by chunk, then
// the long ones over the whole area) give the bits of every pass run over the whole area in plan order,
// with interleaved and with split output.
TEST_F(FFTLevel4Avx, ForwardPassScheduleMatchesWholeAreaPasses)
{
    forEachMediumOrder([](int order, const Plan& plan, int64_t m) {
        const FftPassPlan passes = fftMediumPlan(4, order - 1);
        const auto area = randomComplex(m, uint32_t(300 + order));
        for (bool interleaved : {true, false}) {
            std::vector<double> scheduled(area), whole(area), scheduledOut(size_t(2 * m)), wholeOut(size_t(2 * m));
            if (interleaved) {
                fwdm::runPasses<4, fwdm::PassOut::interleaved>(scheduled.data(), m, passes, plan.spec->mediumTwiddles,
                                                             scheduledOut.data());
            } else {
                fwdm::runPasses<4, fwdm::PassOut::split>(scheduled.data(), m, passes, plan.spec->mediumTwiddles,
                                                       scheduledOut.data());
            }
            const double* tw = plan.spec->mediumTwiddles;
            int64_t u = passes.radix[0];
            for (int p = 1; p < passes.count; ++p) {
                const int r = passes.radix[p];
                if (p == passes.count - 1 && interleaved)
                    fwdm::runPass<4, fwdm::PassOut::interleaved>(r, whole.data(), m, u, tw, wholeOut.data());
                else
                    fwdm::runPass<4, fwdm::PassOut::split>(r, whole.data(), m, u, tw,
                                                           p == passes.count - 1 ? wholeOut.data() : whole.data());
                tw += 2 * u * (r - 1);
                u *= r;
            }
            ASSERT_EQ(std::memcmp(scheduledOut.data(), wholeOut.data(), wholeOut.size() * sizeof(double)), 0)
                << "order " << order << (interleaved ? " interleaved" : " split");
        }
    });
}
