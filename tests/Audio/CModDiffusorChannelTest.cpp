// The diffusor's response player: the first response plays at once; a settings change is built by the
// worker and crossfades in from the block that takes it, between the complete convolutions of the whole
// input with the old and the new response (checked against long-double convolutions), without a step in
// the output; changes that arrive during a crossfade wait for it, and the newest of them wins.
#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "DiffusorTestSupport.h"
#include "Kernels/MathKernels.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {

class KernelInit : public ::testing::Environment {
public:
    void SetUp() override { mathKernelInit(); }
    void TearDown() override { CDiffusorWorker::shutdown(); }
};
const auto* const kKernelInit = ::testing::AddGlobalTestEnvironment(new KernelInit);

std::vector<double> sine(size_t n, double freq, double amp)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2 * 3.141592653589793 * freq * double(i) / 48000.0);
    return x;
}

double largestStep(const std::vector<double>& y, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < y.size(); ++i)
        m = std::max(m, std::fabs(y[i] - y[i - 1]));
    return m;
}

struct Player {
    CModDiffusorChannel* ch = CModDiffusorChannel::create();
    ~Player() { CModDiffusorChannel::abandon(ch); }
    // Installs the first response, with the crossfade length and processing mode of the test.
    void start(const CDiffusorRequest& first, int fade, bool offline = false)
    {
        ch->setOffline(offline);
        ch->setFadeLength(fade);
        ch->request() = first;
        ch->install();
    }
    // Processes x from `pos` in blocks of `block` until `until`; returns the sample at which the installed
    // serial last changed (or `none`).
    size_t run(const std::vector<double>& x, std::vector<double>& y, size_t& pos, size_t until, int block)
    {
        size_t changedAt = size_t(-1);
        uint64_t serial = ch->installedSerial();
        while (pos < until) {
            int n = int(std::min<size_t>(size_t(block), until - pos));
            ch->process(x.data() + pos, y.data() + pos, n);
            if (ch->installedSerial() != serial) {
                serial = ch->installedSerial();
                changedAt = pos;
            }
            pos += size_t(n);
        }
        return changedAt;
    }
};

}  // namespace

TEST(CModDiffusorChannel, FirstResponsePlaysAtOnce)
{
    Player p;
    p.ch->request() = smallRequest(1, 5000, 0.02);
    p.ch->install();
    std::vector<double> h = responseOf(smallRequest(1, 5000, 0.02));
    ASSERT_GT(h.size(), 500u);
    std::vector<double> x(h.size() + 100, 0.0), y(x.size());
    x[0] = 1.0;
    size_t pos = 0;
    p.run(x, y, pos, x.size(), 64);
    double peak = 0.0;
    for (double v : h)
        peak = std::max(peak, std::fabs(v));
    for (size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(y[i], h[i], 1e-13 * peak) << i;
    for (size_t i = h.size(); i < y.size(); ++i)
        ASSERT_NEAR(y[i], 0.0, 1e-13 * peak) << i;
}

// The output expected when responses take over at given samples: y[0] (the convolution of the whole input
// with the first response) before starts[1], then from each start on a raised-cosine crossfade of `fade`
// samples from the convolution with the previous response to the one with the next.
std::vector<long double> crossfadedModel(const std::vector<std::vector<long double>>& y, const std::vector<size_t>& starts,
                                         int fade)
{
    std::vector<long double> out = y[0];
    for (size_t r = 1; r < y.size(); ++r) {
        for (size_t i = starts[r]; i < out.size(); ++i) {
            if (i >= starts[r] + size_t(fade)) {
                out[i] = y[r][i];
            } else {
                long double w = 0.5L - 0.5L * std::cos(3.14159265358979323846L * (i - starts[r]) / fade);
                out[i] = y[r - 1][i] + (y[r][i] - y[r - 1][i]) * w;
            }
        }
    }
    return out;
}

// The convolutions of the whole input with each response, in long double.
std::vector<std::vector<long double>> convolutionsOf(const std::vector<double>& x,
                                                     const std::vector<std::vector<double>>& responses)
{
    std::vector<std::vector<long double>> y;
    for (const auto& h : responses)
        y.push_back(switchedConvolution(x, h, h, 0));
    return y;
}

double relativeError(const std::vector<long double>& want, const std::vector<double>& y)
{
    double peak = 0.0, err = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
        if (!std::isfinite(y[i]))
            return INFINITY;
        peak = std::max(peak, std::fabs(double(want[i])));
        err = std::max(err, std::fabs(double(want[i] - (long double)y[i])));
    }
    return err / peak;
}

TEST(CModDiffusorChannel, ChangeCrossfadesFromTheBlockThatTakesItWithoutStep)
{
    struct Case {
        const char* what;
        int type0, seed0, type1, seed1;
        double time0, time1;
    } cases[] = {
        {"seed", 1, 5000, 1, 17, 0.02, 0.02},
        {"type", 0, 5000, 4, 5000, 0.02, 0.02},
        {"time", 2, 5000, 2, 5000, 0.03, 0.005},
        {"longer", 2, 5000, 2, 5000, 0.005, 0.06},
    };
    const int fade = 720;
    for (const Case& c : cases) {
        Player p;
        p.ch->setFadeLength(fade);
        CDiffusorRequest r0 = smallRequest(c.type0, c.seed0, c.time0);
        CDiffusorRequest r1 = smallRequest(c.type1, c.seed1, c.time1);
        p.ch->request() = r0;
        p.ch->install();
        std::vector<double> h0 = responseOf(r0), h1 = responseOf(r1);
        std::vector<double> x = sine(10000, 220.0, 0.9), y(x.size());
        size_t pos = 0;
        p.run(x, y, pos, 6000, 64);
        p.ch->request() = r1;
        p.ch->publish();
        CDiffusorWorker::get()->waitIdle();
        // The block that takes the new kernel starts the crossfade: the kernel has heard the whole input.
        p.run(x, y, pos, 6064, 64);
        ASSERT_TRUE(p.ch->hasIncoming()) << c.what;
        size_t done = p.run(x, y, pos, x.size(), 64);
        EXPECT_EQ(done, size_t(6000 + 704)) << c.what;  // the block in which the fade ends (at 6720)
        EXPECT_FALSE(p.ch->hasIncoming()) << c.what;
        const std::vector<std::vector<long double>> models = convolutionsOf(x, {h0, h1});
        EXPECT_LT(relativeError(crossfadedModel(models, {0, 6000}, fade), y), 1e-12) << c.what;

        const std::vector<long double>& y0 = models[0];
        const std::vector<long double>& y1 = models[1];
        double steady = std::max(largestStep(y, 3000, 6000), largestStep(y, x.size() - 3000, x.size()));
        double around = largestStep(y, 6000, x.size());
        double hardSwitch = std::fabs(double(y1[6000] - y0[5999]));
        std::printf("[ change of %s ] largest step after the change %.4g, steady state %.4g, hard switch %.4g\n",
                    c.what, around, steady, hardSwitch);
        EXPECT_LE(around, 1.1 * steady) << c.what;
    }
}

TEST(CModDiffusorChannel, ChangesDuringACrossfadeWaitForItAndTheNewestWins)
{
    const int fade = 720;
    Player p;
    p.start(smallRequest(1, 1, 0.03), fade);
    std::vector<double> x = sine(10000, 330.0, 0.8), y(x.size());
    size_t pos = 0;
    p.run(x, y, pos, 4096, 128);
    auto change = [&](int type, int seed) {
        p.ch->request() = smallRequest(type, seed, 0.03);
        p.ch->publish();
        CDiffusorWorker::get()->waitIdle();
    };
    change(1, 2);
    p.run(x, y, pos, 4096 + 128, 128);  // crossfading to the second from 4096
    ASSERT_TRUE(p.ch->hasIncoming());
    change(5, 3);
    p.run(x, y, pos, 4096 + 256, 128);  // the third waits
    change(2, 4);
    p.run(x, y, pos, 4096 + 384, 128);  // the fourth takes its place
    EXPECT_EQ(p.ch->installedSerial(), 1u);
    p.run(x, y, pos, x.size(), 128);
    EXPECT_FALSE(p.ch->hasIncoming());
    EXPECT_EQ(p.ch->installedSerial(), 4u);
    // The first crossfade ends at 4816, inside the block [4736, 4864); the waiting response starts its own
    // at the next block, having heard every sample.
    std::vector<std::vector<double>> h = {responseOf(smallRequest(1, 1, 0.03)), responseOf(smallRequest(1, 2, 0.03)),
                                          responseOf(smallRequest(2, 4, 0.03))};
    const std::vector<std::vector<long double>> models = convolutionsOf(x, h);
    EXPECT_LT(relativeError(crossfadedModel(models, {0, 4096, 4864}, fade), y), 1e-12);
    // No step beyond those of the responses' own steady outputs.
    double steady = 0.0;
    for (const auto& m : models)
        steady = std::max(steady, largestStep(std::vector<double>(m.begin(), m.end()), 2000, x.size()));
    double during = largestStep(y, 4096, x.size());
    std::printf("[ three changes ] largest step %.4g, steady state %.4g\n", during, steady);
    EXPECT_LE(during, 1.2 * steady);
}

TEST(CModDiffusorChannel, RequestsFasterThanTheWorkerCollapseToTheNewest)
{
    Player p;
    p.ch->request() = smallRequest(1, 1, 0.01);
    p.ch->install();
    std::vector<double> x(4096, 0.0), y(4096);
    for (int s = 2; s < 40; ++s) {
        p.ch->request() = smallRequest(1, s, 0.01);
        p.ch->publish();
    }
    CDiffusorWorker::get()->waitIdle();
    size_t pos = 0;
    p.run(x, y, pos, x.size(), 64);
    EXPECT_FALSE(p.ch->hasIncoming());
    EXPECT_EQ(p.ch->installedSerial(), 39u);
}

TEST(CModDiffusorChannel, HistoryGrowsForALongResponseAndRestartsAtAReset)
{
    // Sparse impulses keep the long-double model cheap while a 0.4 s response reaches far back.
    const int fade = 720;
    std::vector<double> x(180000, 0.0), y(x.size());
    for (size_t t : {1000u, 45000u, 52000u, 59990u, 61000u, 90000u, 118000u, 121000u, 150000u})
        x[t] = t % 2 ? 0.7 : -0.9;
    CDiffusorRequest shortOne = smallRequest(2, 7, 0.02), longOne = smallRequest(3, 8, 0.4);
    std::vector<double> hs = responseOf(shortOne), hl = responseOf(longOne);
    ASSERT_GT(hl.size(), 19000u);
    Player p;
    p.start(shortOne, fade);
    size_t pos = 0;
    p.run(x, y, pos, 60000, 500);
    p.ch->request() = longOne;  // needs more history than a new channel has
    p.ch->publish();
    CDiffusorWorker::get()->waitIdle();
    p.run(x, y, pos, 100000, 500);
    p.ch->request() = shortOne;
    p.ch->publish();
    CDiffusorWorker::get()->waitIdle();
    p.run(x, y, pos, 120000, 500);
    EXPECT_EQ(p.ch->installedSerial(), 3u);
    EXPECT_LT(relativeError(crossfadedModel(convolutionsOf(std::vector<double>(x.begin(), x.begin() + 120000),
                                                           {hs, hl, hs}),
                                            {0, 60000, 100000}, fade),
                            std::vector<double>(y.begin(), y.begin() + 120000)),
              1e-12);

    // After a reset the input before it is forgotten: a change then hears only what came since.
    p.ch->reset();
    p.run(x, y, pos, 130000, 500);
    p.ch->request() = longOne;
    p.ch->publish();
    CDiffusorWorker::get()->waitIdle();
    p.run(x, y, pos, x.size(), 500);
    std::vector<double> after(x.begin() + 120000, x.end()), got(y.begin() + 120000, y.end());
    EXPECT_LT(relativeError(crossfadedModel(convolutionsOf(after, {hs, hl}), {0, 10000}, fade), got), 1e-12);
}

// Offline, a change is built in the next process call: it crossfades in from that call's first sample,
// between blocks of any size; a channel that has heard only silence switches at once, without a crossfade.
TEST(CModDiffusorChannel, OfflineChangesCrossfadeFromTheNextCallAndSilenceSwitchesAtOnce)
{
    const int fade = 480;
    std::vector<double> x = sine(9000, 440.0, 0.7), y(x.size());
    x[0] = 0.3;  // sound from the first sample on
    const std::vector<double> h0 = responseOf(smallRequest(1, 1, 0.02)), h1 = responseOf(smallRequest(4, 2, 0.02)),
                              h2 = responseOf(smallRequest(0, 3, 0.02));
    const std::vector<std::vector<long double>> models = convolutionsOf(x, {h0, h1});
    for (size_t at : {size_t(1), size_t(2999), size_t(3000), size_t(3001)}) {
        Player p;
        p.start(smallRequest(1, 1, 0.02), fade, true);
        size_t pos = 0;
        p.run(x, y, pos, at, 1000);
        p.ch->request() = smallRequest(4, 2, 0.02);
        p.ch->publish();
        p.run(x, y, pos, x.size(), 1000);
        EXPECT_LT(relativeError(crossfadedModel(models, {0, at}, fade), y), 1e-12) << at;
    }

    // Silence so far: the change is the response from the next sample on.
    Player p;
    p.start(smallRequest(1, 1, 0.02), fade, true);
    std::vector<double> z(x.size(), 0.0);
    std::copy(x.begin() + 2000, x.end(), z.begin() + 2000);
    size_t pos = 0;
    p.run(z, y, pos, 1500, 500);
    p.ch->request() = smallRequest(0, 3, 0.02);
    p.ch->publish();
    p.run(z, y, pos, z.size(), 500);
    EXPECT_FALSE(p.ch->hasIncoming());
    EXPECT_LT(relativeError(switchedConvolution(z, h2, h2, 0), y), 1e-12);
}

// The history is written in runs that end at the ring's end: with blocks that do not divide the ring (65,536
// samples for these responses), the block from 65,000 goes in at the end and at the start of the ring, and a
// change built right after it is primed over both runs and over impulses on either side of the wrap.
TEST(CModDiffusorChannel, PrimingReadsTheHistoryAcrossTheRingsWrap)
{
    const int fade = 480;
    std::vector<double> x(70000, 0.0), y(x.size());
    for (size_t t : {52000u, 64999u, 65000u, 65535u, 65536u, 65537u, 65999u})
        x[t] = t % 2 ? 0.7 : -0.9;
    const CDiffusorRequest first = smallRequest(2, 7, 0.02), second = smallRequest(3, 8, 0.3);
    const std::vector<double> h0 = responseOf(first), h1 = responseOf(second);
    ASSERT_GT(h1.size(), 14000u);  // reaches back past 52,000 from 66,000 ...
    ASSERT_LT(2 * h1.size() + 32768, 65536u);  // ... and needs no longer ring than a new channel's
    for (int block : {1000, 333}) {
        Player p;
        p.start(first, fade, true);
        size_t pos = 0;
        std::fill(y.begin(), y.end(), 0.0);
        const size_t at = size_t(66000 / block + 1) * size_t(block);  // a call just after the wrap
        p.run(x, y, pos, at, block);
        p.ch->request() = second;
        p.ch->publish();
        p.run(x, y, pos, x.size(), block);
        EXPECT_LT(relativeError(crossfadedModel(convolutionsOf(x, {h0, h1}), {0, at}, fade), y), 1e-12) << block;
    }
}

// In real time the worker primes the new kernel while the audio side goes on writing the history: the
// kernel catches up on what came meanwhile and still crossfades in as the complete convolution.
TEST(CModDiffusorChannel, PrimingWhileTheAudioSideWritesStaysExact)
{
    const int fade = 720;
    std::vector<double> x = sine(24000, 170.0, 0.8), y(x.size());
    for (size_t i = 0; i < x.size(); i += 7)
        x[i] += 0.2;  // some broadband content
    const CDiffusorRequest r0 = smallRequest(2, 11, 0.05), r1 = smallRequest(5, 12, 0.06);
    Player p;
    p.start(r0, fade);
    size_t pos = 0;
    p.run(x, y, pos, 8000, 64);
    p.ch->request() = r1;
    p.ch->publish();
    size_t takenAt = x.size();
    while (pos < x.size()) {
        const size_t at = pos;
        p.run(x, y, pos, std::min(pos + 64, x.size()), 64);
        if (takenAt == x.size() && p.ch->hasIncoming())
            takenAt = at;
        // Faster than real time, not flat out; a slow machine (or a sanitizer) whose worker has not delivered
        // 2000 samples after the change gets a slower writer, so that the crossfade still lands inside the
        // signal and is checked whole.
        const bool late = takenAt == x.size() && pos > 10000;
        std::this_thread::sleep_for(std::chrono::microseconds(late ? 20000 : 30));
    }
    ASSERT_LT(takenAt, x.size() - 8000);
    std::printf("[ priming beside the writer ] taken %zu samples after the change\n", takenAt - 8000);
    EXPECT_LT(relativeError(crossfadedModel(convolutionsOf(x, {responseOf(r0), responseOf(r1)}), {0, takenAt}, fade), y),
              1e-12);
}

// Hosts' scanners create and destroy instances on several threads at once, so the worker is started and
// stopped around channels that are still being set up. Every channel must keep a worker that takes its
// changes: its second response is heard, and nothing is used after the worker that served it is gone.
TEST(CModDiffusorChannel, ChannelsComingAndGoingOnTwoThreadsKeepAWorkingWorker)
{
    const std::vector<double> x = sine(256, 330.0, 0.8);
    std::atomic<int> unheard{0};
    auto churn = [&](int t) {
        std::vector<double> y(x.size());
        for (int i = 0; i < 60; ++i) {
            Player p;
            p.start(smallRequest(1, 10 * i + t, 0.004), 64);
            p.ch->process(x.data(), y.data(), 64);
            p.ch->request() = smallRequest(2, 10 * i + t, 0.003);
            p.ch->publish();
            // Bounded only so that a lost job fails instead of hanging; a working worker answers at once.
            bool heard = false;
            for (int k = 0; k < 20000 && !heard; ++k) {
                p.ch->process(x.data() + 64, y.data() + 64, 64);
                heard = p.ch->installedSerial() == 2;
                if (!heard)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (!heard)
                unheard.fetch_add(1);
        }
    };
    std::thread a(churn, 0), b(churn, 1);
    a.join();
    b.join();
    EXPECT_EQ(unheard.load(), 0);
}

// Two channels of one group: one change of both is built as one and taken by both in the same block; an
// equal request builds nothing; a channel that stops processing in the middle of its crossfade does not
// hold back the other's next change.
TEST(CModDiffusorChannel, ChannelsOfAGroupChangeInOneBlockAndAnIdleOneHoldsNothingBack)
{
    CModDiffusorChannel* left = CModDiffusorChannel::create();
    CModDiffusorChannel* right = CModDiffusorChannel::create(0, left->group());
    ASSERT_EQ(right->group(), left->group());
    const std::vector<double> x = sine(48000, 220.0, 0.7);
    std::vector<double> y(x.size());
    const int block = 128;
    size_t pos = 0;
    auto step = [&](bool both) {
        left->process(x.data() + pos, y.data() + pos, block);
        if (both)
            right->process(x.data() + pos, y.data() + pos, block);
        pos += size_t(block);
    };
    auto change = [&](int type, bool both) {
        left->request() = smallRequest(type, 1, 0.01);
        left->publish();
        if (both) {
            right->request() = smallRequest(type, 2, 0.01);
            right->publish();
        }
    };
    for (CModDiffusorChannel* c : {left, right})
        c->setFadeLength(720);
    change(1, true);
    left->install();
    right->install();
    for (int b = 0; b < 8; ++b)
        step(true);
    const int64_t built = CDiffusorKernel::buildCount();
    change(1, true);  // equal to what plays: nothing
    step(true);
    CDiffusorWorker::get()->waitIdle();
    EXPECT_EQ(CDiffusorKernel::buildCount(), built);

    change(4, true);
    step(true);  // commits the change of both
    CDiffusorWorker::get()->waitIdle();
    EXPECT_EQ(CDiffusorKernel::buildCount(), built + 2);
    step(true);
    EXPECT_TRUE(left->hasIncoming());
    EXPECT_TRUE(right->hasIncoming());
    for (int b = 0; b < 3; ++b)
        step(true);

    // The right channel stops in the middle of the crossfade (its module kept aside by a layout change): the
    // left one's own next change is taken once the left one's crossfade is over, not held back by the right.
    change(2, false);
    int installs = 0;  // the change of both, then the left one's own
    for (int b = 0; b < 40 && installs < 2; ++b) {
        CDiffusorWorker::get()->waitIdle();
        const uint64_t before = left->installedSerial();
        step(false);
        installs += left->installedSerial() != before;
    }
    EXPECT_EQ(installs, 2);

    CModDiffusorChannel::abandon(right);
    CModDiffusorChannel::abandon(left);
}

// The first change of a group is built on memory already written, as later ones are on the memory of the kernels
// they replace: once the group's first responses play sound, the worker readies a spare pool for each channel, so
// the change's builds make no pool of their own (a kernel on new pages spends a third more of its build and priming
// faulting them in, and the first change was heard blocks later than the others). Offline groups build where they
// process and ready nothing.
TEST(CModDiffusorChannel, FirstChangeBuildsOnMemoryReadiedWhenTheFirstResponsesPlay)
{
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        CDiffusorWorker::shutdown();  // no spare left by an earlier test
        CModDiffusorChannel* left = CModDiffusorChannel::create();
        CModDiffusorChannel* right = CModDiffusorChannel::create(0, left->group());
        const std::vector<double> x = sine(48000, 220.0, 0.7);
        std::vector<double> y(x.size());
        const int block = 128;
        size_t pos = 0;
        auto step = [&] {
            left->process(x.data() + pos, y.data() + pos, block);
            right->process(x.data() + pos, y.data() + pos, block);
            pos += size_t(block);
        };
        for (CModDiffusorChannel* c : {left, right}) {
            c->setOffline(offline);
            c->setFadeLength(720);
            c->request() = smallRequest(1, c == left ? 1 : 2, 0.05);
            c->install();
        }
        step();  // builds the first responses here
        ASSERT_NE(left->current(), nullptr);
        CDiffusorWorker::get()->waitIdle();
        const int64_t pools = CDiffusorKernel::newPoolCount();
        left->request() = smallRequest(3, 1, 0.05);
        left->publish();
        right->request() = smallRequest(3, 2, 0.05);
        right->publish();
        for (int b = 0; b < 200 && !(left->fading() && right->fading()); ++b) {
            step();
            if (!offline)
                CDiffusorWorker::get()->waitIdle();
        }
        EXPECT_TRUE(left->fading() && right->fading());
        EXPECT_EQ(CDiffusorKernel::newPoolCount() - pools, offline ? 2 : 0);
        CModDiffusorChannel::abandon(left);
        CModDiffusorChannel::abandon(right);
    }
}
