// The block convolver against direct convolution in long double, for response lengths at every partition
// boundary, several host chunk patterns and every stagger slot.
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPBlockConvolver.h"
#include "DSP/CDSPConvolverStage.h"
#include "DSP/CDSPFFTPlan.h"
#include "Kernels/KernelFrame.h"
#include "Kernels/MathKernels.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace qel;

namespace {

class KernelInit : public ::testing::Environment {
public:
    void SetUp() override { mathKernelInit(); }
};
const auto* const kKernelInit = ::testing::AddGlobalTestEnvironment(new KernelInit);

std::vector<double> randomResponse(int32_t length, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::vector<double> h(length);
    for (int32_t i = 0; i < length; ++i)
        h[i] = nd(rng) * std::exp(-3.0 * i / (length + 1.0));
    return h;
}

// Sparse input: random impulses, so that the direct convolution of every output sample is cheap.
struct Impulse { int64_t at; double value; };
std::vector<Impulse> randomImpulses(int64_t total, int64_t spacing, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> gap(1, 2 * spacing);
    std::uniform_real_distribution<double> amp(-1.0, 1.0);
    std::vector<Impulse> v;
    for (int64_t t = gap(rng) % 7; t < total; t += gap(rng))
        v.push_back({t, amp(rng)});
    return v;
}

// A convolver that holds stagger slot `slot` (the slots are handed out lowest-count first).
std::unique_ptr<CDSPBlockConvolver> convolverInSlot(CAudioBufferPool* pool, int32_t slot)
{
    std::vector<std::unique_ptr<CDSPBlockConvolver>> fillers;
    for (;;) {
        auto c = std::make_unique<CDSPBlockConvolver>(pool);
        if (c->staggerSlot() == slot)
            return c;
        fillers.push_back(std::move(c));
    }
}

// Runs the input through the convolver in chunks following `pattern` (cycled).
std::vector<double> runChunks(CDSPBlockConvolver& conv, const std::vector<double>& x, const std::vector<int>& pattern)
{
    std::vector<double> y(x.size(), 12345.0);
    size_t pos = 0, k = 0;
    while (pos < x.size()) {
        size_t n = std::min<size_t>(pattern[k++ % pattern.size()], x.size() - pos);
        conv.process(x.data() + pos, y.data() + pos, static_cast<int32_t>(n));
        pos += n;
    }
    return y;
}

double norm2(const std::vector<double>& h)
{
    long double s = 0;
    for (double v : h)
        s += static_cast<long double>(v) * v;
    return std::sqrt(static_cast<double>(s));
}

void checkAgainstDirect(int32_t length, int32_t slot, const std::vector<int>& pattern, uint32_t seed)
{
    CAudioBufferPool pool;
    std::vector<double> h = randomResponse(length, seed);
    const int64_t total = length + 9000;
    std::vector<Impulse> imp = randomImpulses(total, length < 200 ? 5 : 40, seed + 1);
    std::vector<double> x(total, 0.0);
    for (const Impulse& i : imp)
        x[i.at] = i.value;
    auto conv = convolverInSlot(&pool, slot);
    conv->load(h.data(), length, 1.0);
    std::vector<double> y = runChunks(*conv, x, pattern);

    std::vector<long double> ref(total, 0.0L);
    for (const Impulse& i : imp)
        for (int64_t k = 0; k < length && i.at + k < total; ++k)
            ref[i.at + k] += static_cast<long double>(i.value) * h[k];
    const double tol = 1e-13 * (norm2(h) + 1.0) * std::sqrt(static_cast<double>(imp.size()) + 1.0);
    int64_t bad = 0;
    for (int64_t t = 0; t < total; ++t) {
        double err = std::fabs(static_cast<double>(ref[t] - static_cast<long double>(y[t])));
        if (err > tol && bad++ < 5)
            ADD_FAILURE() << "length " << length << " slot " << slot << " chunk " << pattern[0] << " at " << t
                          << ": " << y[t] << " vs " << static_cast<double>(ref[t]) << " (tol " << tol << ")";
    }
    EXPECT_EQ(bad, 0) << "length " << length << " slot " << slot << " chunk " << pattern[0];
}

}  // namespace

// Every length at a partition boundary, each with two chunk patterns and its own slot; the long lengths
// with fewer patterns to keep the sanitizer build quick.
TEST(CDSPBlockConvolver, MatchesDirectConvolutionAtPartitionBoundaries)
{
    const std::vector<std::vector<int>> patterns = {{1}, {37}, {512}, {5000}, {37, 1, 512, 5000, 3}};
    const int32_t lengths[] = {0, 1, 40, 41, 167, 168, 680, 2728, 10920, 20011, 65536, 65537};
    int combo = 0;
    for (int32_t length : lengths) {
        const int reps = length > 30000 ? 2 : 3;
        for (int r = 0; r < reps; ++r, ++combo) {
            const std::vector<int>& p = patterns[combo % patterns.size()];
            checkAgainstDirect(length, combo % 8, p, 1000 + combo);
        }
    }
}

TEST(CDSPBlockConvolver, EveryStaggerSlotMatchesOnAFullStageSet)
{
    for (int32_t slot = 0; slot < 8; ++slot)
        checkAgainstDirect(20011, slot, slot % 2 ? std::vector<int>{64, 1, 512} : std::vector<int>{37, 500}, 77 + slot);
}

TEST(CDSPBlockConvolver, DenseInputMatchesDirectConvolution)
{
    CAudioBufferPool pool;
    const int32_t length = 3000;
    std::vector<double> h = randomResponse(length, 5);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(9000);
    for (double& v : x)
        v = u(rng);
    CDSPBlockConvolver conv(&pool);
    conv.load(h.data(), length, 0.5);
    std::vector<double> y = runChunks(conv, x, {17, 256, 1, 1000});
    const double tol = 1e-12 * norm2(h) * std::sqrt(double(length));
    for (size_t t = 0; t < x.size(); t += 7) {
        long double ref = 0;
        for (int32_t k = 0; k < length && k <= static_cast<int32_t>(t); ++k)
            ref += 0.5L * static_cast<long double>(h[k]) * x[t - k];
        ASSERT_NEAR(y[t], static_cast<double>(ref), tol) << t;
    }
}

TEST(CDSPBlockConvolver, ImpulseGivesResponseFromSampleZero)
{
    CAudioBufferPool pool;
    std::vector<double> h = randomResponse(14000, 3);
    CDSPBlockConvolver conv(&pool);
    conv.load(h.data(), 14000, 1.0);
    std::vector<double> x(15000, 0.0);
    x[0] = 1.0;
    std::vector<double> y = runChunks(conv, x, {64});
    for (int32_t t = 0; t < 40; ++t)
        EXPECT_EQ(y[t], h[t]) << t;  // the head is exact
    for (int32_t t = 40; t < 14000; ++t)
        ASSERT_NEAR(y[t], h[t], 1e-13) << t;
    for (int32_t t = 14000; t < 15000; ++t)
        ASSERT_NEAR(y[t], 0.0, 1e-13) << t;
}

TEST(CDSPBlockConvolver, ResetThenSilenceGivesExactZeros)
{
    CAudioBufferPool pool;
    std::vector<double> h = randomResponse(20011, 4);
    CDSPBlockConvolver conv(&pool);
    conv.load(h.data(), 20011, 1.0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(7777);
    for (double& v : x)
        v = u(rng);
    runChunks(conv, x, {333});
    conv.reset();
    std::vector<double> silence(30000, 0.0);
    std::vector<double> y = runChunks(conv, silence, {512, 7});
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_EQ(y[t], 0.0) << t;
}

TEST(CDSPBlockConvolver, EmptyConvolverOutputsSilenceBeforeAndAfterAZeroLengthLoad)
{
    CAudioBufferPool pool;
    CDSPBlockConvolver conv(&pool);
    std::vector<double> x(100, 1.0), y(100, 5.0);
    conv.process(x.data(), y.data(), 100);  // before any load
    for (double v : y)
        EXPECT_EQ(v, 0.0);
    conv.load(nullptr, 0, 1.0);
    conv.reset();
    y.assign(100, 5.0);
    conv.process(x.data(), y.data(), 100);
    for (double v : y)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(conv.headLength(), 0);
    EXPECT_EQ(conv.stageCount(), 0);
}

TEST(CDSPBlockConvolver, PartitionLayoutFollowsTheResponseLength)
{
    CAudioBufferPool pool;
    struct Stage { int32_t N, delay, parts; };
    struct Case { int32_t length, head; std::vector<Stage> stages; };
    const std::vector<Case> cases = {
        {40, 40, {}},
        {41, 40, {{16, 0, 1}}},
        {168, 40, {{16, 0, 8}}},
        {169, 40, {{16, 0, 8}, {64, 8, 1}}},
        {10920, 40, {{16, 0, 8}, {64, 8, 8}, {256, 40, 8}, {1024, 168, 8}}},
        {20011, 40, {{16, 0, 8}, {64, 8, 8}, {256, 40, 8}, {1024, 168, 8}, {4096, 680, 3}}},
        {65537, 80, {{32, 0, 8}, {128, 16, 8}, {512, 80, 8}, {2048, 336, 8}, {8192, 1360, 6}}},
    };
    for (const Case& c : cases) {
        std::vector<double> h(c.length, 0.5);
        CDSPBlockConvolver conv(&pool);
        conv.load(h.data(), c.length, 1.0);
        EXPECT_EQ(conv.headLength(), c.head) << c.length;
        ASSERT_EQ(conv.stageCount(), static_cast<int32_t>(c.stages.size())) << c.length;
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const CDSPBlockConvolver::CStage* s = conv.stage(static_cast<int32_t>(i));
            EXPECT_EQ(s->blockSize(), c.stages[i].N) << c.length << " stage " << i;
            EXPECT_EQ(s->delayLength(), c.stages[i].delay) << c.length << " stage " << i;
            EXPECT_EQ(s->pendingCount(), c.stages[i].parts) << c.length << " stage " << i;
            EXPECT_TRUE(s->hasPlan());
            EXPECT_EQ(s->phase(), s->blockSize() * CDSPBlockConvolver::staggerSixteenths(int32_t(i), conv.staggerSlot()) / 16);
        }
    }
}

TEST(CDSPBlockConvolver, LengthAbove65536SwitchesToLargerBlocks)
{
    CAudioBufferPool pool;
    std::vector<double> h = randomResponse(65537, 8);
    CDSPBlockConvolver conv(&pool);
    conv.load(h.data(), 65536, 1.0);
    EXPECT_EQ(conv.stage(0)->blockSize(), 16);
    std::vector<double> x(3000, 0.25), y(3000);
    conv.process(x.data(), y.data(), 3000);
    conv.load(h.data(), 65537, 1.0);
    EXPECT_EQ(conv.stage(0)->blockSize(), 32);
    EXPECT_EQ(conv.stageCount(), 5);
}

TEST(CDSPBlockConvolver, ReloadKeepsHistoryAndSwitchesWithoutAGap)
{
    // A reload of the same length keeps the stages and their signal state: the output after a reload of
    // the same response is the plain convolution, as if nothing had happened.
    CAudioBufferPool pool;
    std::vector<double> h = randomResponse(5000, 21);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(12000);
    for (double& v : x)
        v = u(rng);
    CDSPBlockConvolver a(&pool), b(&pool);
    a.load(h.data(), 5000, 1.0);
    b.load(h.data(), 5000, 1.0);
    std::vector<double> ya(x.size()), yb(x.size());
    for (size_t pos = 0; pos < x.size(); pos += 400) {
        if (pos == 4000)
            b.load(h.data(), 5000, 1.0);
        a.process(x.data() + pos, ya.data() + pos, 400);
        b.process(x.data() + pos, yb.data() + pos, 400);
    }
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR(ya[t], yb[t], 1e-12) << t;
}

// Reloads that lengthen and then shorten every stage's partition list while the convolver runs (the
// accumulator lists grow at their back and are cut there), then a reset in the middle of stage blocks
// followed by a load: once each new response has settled, and from the reset on, the output is the direct
// convolution with the response in force.
TEST(CDSPBlockConvolver, ReloadsThatChangeThePartitionCountsSettleOnTheNewResponse)
{
    CAudioBufferPool pool;
    const int32_t lengths[] = {3000, 11000, 2000, 6000};
    std::vector<std::vector<double>> h;
    for (int32_t i = 0; i < 4; ++i)
        h.push_back(randomResponse(lengths[i], 500 + uint32_t(i)));
    const int64_t phase = 32000, total = 4 * phase;
    std::vector<Impulse> imp = randomImpulses(total, 40, 9);
    std::vector<double> x(size_t(total), 0.0), y(size_t(total), 12345.0);
    for (const Impulse& i : imp)
        x[size_t(i.at)] = i.value;
    auto conv = convolverInSlot(&pool, 3);
    const int pattern[] = {7, 333, 64, 1, 100, 16};
    int64_t pos = 0;
    size_t k = 0;
    for (int32_t p = 0; p < 4; ++p) {
        if (p == 3)
            conv->reset();
        conv->load(h[size_t(p)].data(), lengths[p], 1.0);
        for (const int64_t end = (p + 1) * phase; pos < end;) {
            const int32_t n = int32_t(std::min<int64_t>(pattern[k++ % 6], end - pos));
            conv->process(x.data() + pos, y.data() + pos, n);
            pos += n;
        }
    }
    for (int32_t p = 0; p < 4; ++p) {
        const std::vector<double>& r = h[size_t(p)];
        const int64_t from = p == 0 || p == 3 ? p * phase : p * phase + 11000 + 2 * 4096;
        const int64_t to = (p + 1) * phase;
        const int64_t firstInput = p == 3 ? 3 * phase : 0;
        const double tol = 1e-13 * (norm2(r) + 1.0) * std::sqrt(static_cast<double>(imp.size()) + 1.0);
        int64_t bad = 0;
        for (int64_t t = from; t < to; ++t) {
            long double ref = 0.0L;
            for (const Impulse& i : imp)
                if (i.at >= firstInput && i.at <= t && t - i.at < int64_t(r.size()))
                    ref += static_cast<long double>(i.value) * r[size_t(t - i.at)];
            const double err = std::fabs(static_cast<double>(ref - static_cast<long double>(y[size_t(t)])));
            if (err > tol && bad++ < 5)
                ADD_FAILURE() << "response " << p << " at " << t << ": " << y[size_t(t)] << " vs "
                              << static_cast<double>(ref);
        }
        EXPECT_EQ(bad, 0) << "response " << p;
    }
}

TEST(CDSPBlockConvolver, HeadKeepsNewestSamplesWhenItsLengthChanges)
{
    CAudioBufferPool pool;
    CDSPBlockConvolver conv(&pool);
    std::vector<double> h(30, 0.0);
    h[29] = 1.0;  // output = input delayed by 29
    conv.load(h.data(), 30, 1.0);
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i)
        x[i] = i + 1.0;
    conv.process(x.data(), y.data(), 50);
    std::vector<double> g(10, 0.0);
    g[9] = 1.0;  // shorter head: delay 9, reading history kept from before the load
    conv.load(g.data(), 10, 1.0);
    conv.process(x.data() + 50, y.data() + 50, 50);
    for (int t = 50; t < 100; ++t)
        EXPECT_EQ(y[t], x[t - 9]) << t;
    std::vector<double> k(35, 0.0);
    k[34] = 1.0;  // longer head: only the 10 newest samples survive, older ones read as 0
    conv.load(k.data(), 35, 1.0);
    std::vector<double> z(20);
    conv.process(x.data(), z.data(), 20);
    for (int t = 0; t < 20; ++t)
        EXPECT_EQ(z[t], 0.0) << t;
}

// Between calls the vector path keeps the newest samples in its own line: a call on the portable path (a
// processor level forced lower), a reset and a reload in between all see the same history. Against the same
// run at the vector level throughout (the same bits) and a direct FIR in long double.
TEST(CDSPBlockConvolver, HeadHistoryHoldsAcrossLevelChangesResetsAndReloads)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(3000), h(40);
    for (double& v : x)
        v = u(rng);
    for (double& v : h)
        v = u(rng);
    auto run = [&](bool switchLevels) {
        CAudioBufferPool pool;
        CDSPBlockConvolver conv(&pool);
        conv.load(h.data(), 40, 1.0);
        std::vector<double> y(x.size());
        int block = 0;
        for (size_t pos = 0; pos < x.size(); pos += 37, ++block) {
            if (switchLevels)
                kernelForceLevel(block % 3 == 1 ? 3 : 4);
            if (block == 30)
                conv.reset();
            if (block == 50)
                conv.load(h.data(), 40, 1.0);
            const int32_t n = int32_t(std::min<size_t>(37, x.size() - pos));
            conv.process(x.data() + pos, y.data() + pos, n);
        }
        mathKernelInit();
        return y;
    };
    const std::vector<double> plain = run(false), switched = run(true);
    EXPECT_EQ(switched, plain);
    const size_t resetAt = 30 * 37;
    for (size_t t = 0; t < x.size(); ++t) {
        long double ref = 0.0L;
        for (size_t k = 0; k < h.size() && k <= t; ++k)
            if (t < resetAt || t - k >= resetAt)
                ref += static_cast<long double>(h[k]) * x[t - k];
        ASSERT_NEAR(plain[t], static_cast<double>(ref), 1e-12) << t;
    }
}

// The head's sum has a fixed order, whichever loop computes it: partial sums s_l over the taps l, l + 4,
// l + 8, ..., the last length mod 4 taps added on to s0, the output (s0 + s1) + (s2 + s3). The outputs must
// have exactly those bits for every head length, across host blocks that do and do not divide the vector
// width and the scratch length, and across reloads that change the length (samples from before the newest
// kept ones read as 0).
TEST(CDSPBlockConvolver, HeadOutputHasTheBitsOfItsFixedSummationOrder)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(3000);
    for (double& v : x)
        v = u(rng);
    const double gain = 0.7;
    for (int32_t length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 38, 39, 40}) {
        for (int block : {1, 3, 4, 5, 255, 257, 1000}) {
            CAudioBufferPool pool;
            CDSPBlockConvolver conv(&pool);
            // Three responses in turn: the full length, a shorter one, then the full length again.
            const int32_t lengths[3] = {length, (length + 1) / 2, length};
            const int64_t switchAt[3] = {0, 1000, 2000};
            std::vector<std::vector<double>> taps(3);
            auto response = [&](int r) {
                return randomResponse(lengths[r], static_cast<uint32_t>(length * 10 + r));
            };
            for (int r = 0; r < 3; ++r)
                for (double v : response(r))
                    taps[r].push_back(v * gain);
            std::vector<double> y(x.size());
            int64_t floor = 0;  // inputs before this index have been dropped from the history
            int r = -1;
            for (int64_t pos = 0; pos < int64_t(x.size());) {
                if (r < 2 && pos == switchAt[r + 1]) {
                    ++r;
                    const std::vector<double> h = response(r);
                    conv.load(h.data(), lengths[r], gain);
                    const int64_t kept = r == 0 ? 0 : std::min(lengths[r - 1], lengths[r]);
                    floor = std::max(floor, pos - kept);
                }
                int64_t n = std::min<int64_t>(block, int64_t(x.size()) - pos);
                if (r < 2)
                    n = std::min(n, switchAt[r + 1] - pos);
                conv.process(x.data() + pos, y.data() + pos, static_cast<int32_t>(n));
                for (int64_t t = pos; t < pos + n; ++t) {
                    const std::vector<double>& k = taps[r];
                    const int32_t count = lengths[r];
                    auto in = [&](int64_t i) { return t - i >= floor ? x[t - i] : 0.0; };
                    double s[4] = {0.0, 0.0, 0.0, 0.0};
                    int32_t i = 0;
                    for (; i + 4 <= count; i += 4)
                        for (int l = 0; l < 4; ++l)
                            s[l] += k[i + l] * in(i + l);
                    for (; i < count; ++i)
                        s[0] += k[i] * in(i);
                    ASSERT_EQ(y[t], (s[0] + s[1]) + (s[2] + s[3]))
                        << "length " << length << " block " << block << " at " << t;
                }
                pos += n;
            }
        }
    }
}

TEST(CDSPBlockConvolver, StaggerSlotsGoToTheLeastUsedLowestSlot)
{
    CAudioBufferPool pool;
    auto a = std::make_unique<CDSPBlockConvolver>(&pool);
    auto b = std::make_unique<CDSPBlockConvolver>(&pool);
    EXPECT_EQ(a->staggerSlot(), 0);
    EXPECT_EQ(b->staggerSlot(), 1);
    a.reset();
    CDSPBlockConvolver c(&pool);
    EXPECT_EQ(c.staggerSlot(), 0);
    EXPECT_EQ(CDSPBlockConvolver::slotUsers(0), 1);
    EXPECT_EQ(CDSPBlockConvolver::slotUsers(1), 1);
}

TEST(CDSPBlockConvolver, AChosenStaggerSlotIsTakenAndCounted)
{
    CAudioBufferPool pool;
    CDSPBlockConvolver a(&pool);  // slot 0, the least used
    for (int32_t slot : {0, 5, 7}) {
        CDSPBlockConvolver chosen(&pool, slot);
        EXPECT_EQ(chosen.staggerSlot(), slot);
        EXPECT_EQ(CDSPBlockConvolver::slotUsers(slot), slot == 0 ? 2 : 1);
    }
    for (int32_t outside : {-1, 8}) {
        CDSPBlockConvolver any(&pool, outside);
        EXPECT_EQ(any.staggerSlot(), 1);  // the least used
    }
    EXPECT_EQ(CDSPBlockConvolver::slotUsers(5), 0);
    EXPECT_EQ(CDSPBlockConvolver::slotUsers(0), 1);
}

TEST(CDSPFFTPlan, ReleasedPlanIsReusedAndBadOrdersAreRefused)
{
    mathKernelInit();
    CDSPFFTPlan* p = CDSPFFTPlan::acquire(9);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 512);
    EXPECT_EQ(p->scale, 1.0 / 512);
    CDSPFFTPlan::release(p);
    EXPECT_EQ(CDSPFFTPlan::acquire(9), p);
    CDSPFFTPlan::release(p);
    EXPECT_EQ(CDSPFFTPlan::acquire(-1), nullptr);
    EXPECT_EQ(CDSPFFTPlan::acquire(29), nullptr);
}

TEST(CDSPFFTPlan, RoundTripScalesBySize)
{
    CDSPFFTPlan* p = CDSPFFTPlan::acquire(10);
    ASSERT_NE(p, nullptr);
    std::vector<double> x(1024);
    for (int i = 0; i < 1024; ++i)
        x[i] = std::sin(i * 0.37) + (i % 5);
    std::vector<double> y = x;
    EXPECT_EQ(p->forward(y.data()), 0);
    EXPECT_EQ(p->inverse(y.data()), 0);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR(y[i] * p->scale, x[i], 1e-12) << i;
    CDSPFFTPlan::release(p);
}

// The transform out of place gives the in-place transform's bits and leaves its source alone, at every
// order a stage uses (the straight-line, medium and large paths of the kernel library).
TEST(CDSPFFTPlan, ForwardOutOfPlaceHasTheInPlaceBits)
{
    mathKernelInit();
    for (int32_t order : {5, 7, 9, 11, 13, 15}) {
        CDSPFFTPlan* p = CDSPFFTPlan::acquire(order);
        ASSERT_NE(p, nullptr);
        const std::vector<double> x = randomResponse(p->size, static_cast<uint32_t>(order));
        std::vector<double> inPlace = x, src = x, dst(x.size(), -1.0);
        ASSERT_EQ(p->forward(inPlace.data()), 0);
        ASSERT_EQ(p->forward(src.data(), dst.data()), 0);
        EXPECT_EQ(dst, inPlace) << "order " << order;
        EXPECT_EQ(src, x) << "order " << order;
        CDSPFFTPlan::release(p);
    }
}
