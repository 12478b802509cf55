// The steady state of the audio-thread blocks touches no allocator (system allocations counted through
// Core/AllocationCountSupport.h).
#include "Core/AllocationCountSupport.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPBlockConvolver.h"
#include "DSP/CDSPModDelay.h"
#include "DSP/CDiffusorResponse.h"
#include "Kernels/MathKernels.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qel;

namespace {

using qel::testing::AllocationScope;

std::vector<double> response(int32_t n)
{
    std::vector<double> h(n);
    for (int32_t i = 0; i < n; ++i)
        h[i] = std::sin(i * 0.7) * std::exp(-4.0 * i / n);
    return h;
}

}  // namespace

TEST(RealTime, WrappedAllocatorIsSeen)
{
    // A large block always reaches the system allocator, pooled or bypassed.
    AllocationScope scope;
    void* volatile p = poolAllocate(100000);
    poolFree(p);
    EXPECT_GE(scope.count(), 1);
}

TEST(RealTime, ConvolverBlocksAllocateNothingThroughReloadsAndResets)
{
    mathKernelInit();
    CAudioBufferPool pool;
    CDSPBlockConvolver left(&pool), right(&pool);
    std::vector<double> h = response(14000), g = response(9000);
    left.load(h.data(), 14000, 1.0);
    right.load(h.data(), 14000, 1.0);
    std::vector<double> in(5000), out(5000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(i * 0.01);
    auto run = [&](int blocks, int size) {
        for (int b = 0; b < blocks; ++b) {
            left.process(in.data(), out.data(), size);
            right.process(in.data(), out.data(), size);
        }
    };
    run(200, 512);  // warm-up: the first reset and every block rotation
    {
        AllocationScope scope;
        run(1500, 64);
        run(200, 512);
        run(30, 5000);
        run(900, 1);
        EXPECT_EQ(scope.count(), 0);
    }
    left.load(g.data(), 9000, 1.0);  // loading may allocate; installing at the block ends may not
    right.load(h.data(), 14000, 0.5);
    left.reset();
    {
        AllocationScope scope;
        run(300, 128);
        right.reset();
        run(300, 37);
        EXPECT_EQ(scope.count(), 0);
    }
}

TEST(RealTime, DelayLineStepsAllocateNothingThroughCrossfades)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 720, false, 720);
    std::vector<double> buf(512, 0.5);
    line.setDelay(3000, 0.5);
    for (int i = 0; i < 40; ++i)
        line.process(buf.data(), buf.data(), 512);
    line.setDelay(100, 0.5);  // shrinks the ring when the crossfade ends inside process
    line.setDelay(2500, 0.5);  // pending: grows the ring when the first crossfade ends
    {
        AllocationScope scope;
        for (int i = 0; i < 40; ++i)
            line.process(buf.data(), buf.data(), 512);
        EXPECT_EQ(scope.count(), 0);
    }
    EXPECT_EQ(line.outputTap().delay, 2500);
    EXPECT_FALSE(line.outputTap().fading);
}

TEST(RealTime, RegeneratingTheSameResponseSizeAllocatesNothing)
{
    const std::vector<double> f = {100.0, 1000.0, 8000.0}, t = {0.03, 0.01, 0.004}, d = {0.0, 0.2, 0.0};
    CDiffusorSettings s;
    s.bandCount = 3;
    s.freqs = f.data();
    s.times = t.data();
    s.dryMix = d.data();
    s.sampleRate = 48000.0;
    CDiffusorResponse r;
    r.generate(s);
    s.seed = 17;
    AllocationScope scope;
    r.generate(s);
    EXPECT_EQ(scope.count(), 0);
}

TEST(RealTime, ResponseOfAtMostEightSamplesNeedsNoAllocation)
{
    // 20 kHz band of 0.1 ms, seven octaves wide, at 48 kHz: n = round(4.8) = 5, tail = ceil(1.37) = 2.
    const std::vector<double> f = {20000.0}, t = {0.0001}, d = {0.0};
    CDiffusorSettings s;
    s.bandCount = 1;
    s.freqs = f.data();
    s.times = t.data();
    s.dryMix = d.data();
    s.bandwidth = 7.0;
    s.sampleRate = 48000.0;
    AllocationScope scope;
    CDiffusorResponse r;
    int32_t n = r.generate(s);
    EXPECT_EQ(r.untrimmedLength(), 7);
    EXPECT_GT(n, 0);
    EXPECT_EQ(scope.count(), 0);
}
