// The diffusor's response player: the first response plays at once; a settings change is built by the
// worker and handed over at a block boundary so that every input sample is convolved with exactly one
// response (checked against a long-double convolution that switches responses at that sample), without a
// step in the output; a third response waiting on an old tail fades that tail out first.
#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "DiffusorTestSupport.h"
#include "Kernels/MathKernels.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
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

TEST(CModDiffusorChannel, ChangeWarmsUpThenCrossfadesWithoutStep)
{
    struct Case {
        const char* what;
        int type0, seed0, type1, seed1;
        double time0, time1;
    } cases[] = {
        {"seed", 1, 5000, 1, 17, 0.02, 0.02},
        {"type", 0, 5000, 4, 5000, 0.02, 0.02},
        {"time", 2, 5000, 2, 5000, 0.03, 0.005},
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
        std::vector<double> x = sine(14000, 220.0, 0.9), y(x.size());
        size_t pos = 0;
        p.run(x, y, pos, 6000, 64);
        p.ch->request() = r1;
        p.ch->publish();
        CDiffusorWorker::get()->waitIdle();
        // The block that takes the new kernel starts its warm-up.
        p.run(x, y, pos, 6064, 64);
        ASSERT_TRUE(p.ch->hasIncoming()) << c.what;
        size_t fadeStart = 6000 + h1.size();
        size_t done = p.run(x, y, pos, x.size(), 64);
        EXPECT_NE(done, size_t(-1)) << c.what;
        EXPECT_FALSE(p.ch->hasIncoming()) << c.what;

        // Old response alone until the new one has heard its whole reach, then a raised-cosine crossfade
        // between the two complete convolutions, then the new one alone.
        std::vector<long double> y0 = switchedConvolution(x, h0, h0, 0);
        std::vector<long double> y1 = switchedConvolution(x, h1, h1, 0);
        double peak = 0.0, err = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            ASSERT_TRUE(std::isfinite(y[i]));
            long double want = y0[i];
            if (i >= fadeStart + fade) {
                want = y1[i];
            } else if (i >= fadeStart) {
                long double w = 0.5L - 0.5L * std::cos(3.14159265358979323846L * (i - fadeStart) / fade);
                want = y0[i] + (y1[i] - y0[i]) * w;
            }
            peak = std::max(peak, std::fabs(double(want)));
            err = std::max(err, std::fabs(double(want - (long double)y[i])));
        }
        EXPECT_LT(err, 1e-12 * peak) << c.what;

        double steady = std::max(largestStep(y, 3000, 6000), largestStep(y, x.size() - 3000, x.size()));
        double around = largestStep(y, 6000, x.size());
        double hardSwitch = std::fabs(double(y1[fadeStart] - y0[fadeStart - 1]));
        std::printf("[ change of %s ] largest step after the change %.4g, steady state %.4g, hard switch %.4g\n",
                    c.what, around, steady, hardSwitch);
        EXPECT_LE(around, 1.1 * steady) << c.what;
    }
}

TEST(CModDiffusorChannel, NewerSettingsReplaceAWarmingKernelAndWaitForACrossfade)
{
    Player p;
    p.ch->setFadeLength(720);
    p.ch->request() = smallRequest(1, 1, 0.03);
    p.ch->install();
    std::vector<double> x = sine(30000, 330.0, 0.8), y(x.size());
    size_t pos = 0;
    p.run(x, y, pos, 4096, 128);
    auto change = [&](int type, int seed) {
        p.ch->request() = smallRequest(type, seed, 0.03);
        p.ch->publish();
        CDiffusorWorker::get()->waitIdle();
    };
    change(1, 2);
    p.run(x, y, pos, 4096 + 128, 128);   // warming the second
    change(5, 3);
    p.run(x, y, pos, 4096 + 256, 128);   // the third replaced it and warms from here
    int32_t reach = int32_t(responseOf(smallRequest(5, 3, 0.03)).size());
    size_t fadeStart = 4096 + 128 + size_t(reach);
    p.run(x, y, pos, fadeStart + 128, 128);  // crossfading now
    ASSERT_TRUE(p.ch->hasIncoming());
    change(2, 4);                            // waits for the crossfade, then warms
    size_t done = p.run(x, y, pos, x.size(), 128);
    EXPECT_FALSE(p.ch->hasIncoming());
    EXPECT_EQ(p.ch->installedSerial(), 4u);
    EXPECT_GT(done, fadeStart + 720 + size_t(responseOf(smallRequest(2, 4, 0.03)).size()));
    double steady = std::max(largestStep(y, 2000, 4096), largestStep(y, x.size() - 3000, x.size()));
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
    double during = largestStep(y, 4096, x.size() - 3000);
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
