// The delay of a diffusor change in real time: from the block in which a new setting lands (the product's
// "Type" moved from "Very Close" to "Far") to the block in which its crossfade starts, with one channel's
// response player run at the pace of real time on a thread marked real-time, the worker building beside it.
// Block sizes 64 and 512; the product's default response (as an instance's diffusors ask for it at 48 kHz)
// and the longest one (64 bands of 250 ms over the default range). Each case runs 20 changes and prints the
// delay in blocks, samples and milliseconds (smallest, median, largest: 0 blocks when the kernel is taken in
// the block in which the change lands), and the time from the change to the call that takes the kernel. On
// a busy machine the worker may be scheduled late (or run before the audio thread's next call).
//
// Run: bench_change_delay
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <vector>

#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Platform/CRealTimeThread.h"
#include "ProductBenchSupport.h"

using namespace qel;
using Clock = std::chrono::steady_clock;

namespace {

struct CDelays {
    std::vector<int> blocks;
    std::vector<double> buildMs;
};

CDelays measure(const CDiffusorRequest& base, int32_t block, int changes)
{
    CDelays d;
    CModDiffusorChannel* channel = CModDiffusorChannel::create(int64_t(qelbench::kRate));
    channel->setFadeLength(int32_t(std::lround(0.015 * qelbench::kRate)));
    channel->request() = base;
    channel->install();
    const std::vector<std::vector<double>> x = qelbench::benchNoise(1);
    std::vector<double> y(static_cast<size_t>(block));
    size_t at = 0;
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / qelbench::kRate));
    auto due = Clock::now();
    Clock::time_point started;
    auto step = [&] {
        if (at + size_t(block) > x[0].size()) at = 0;
        started = Clock::now();
        channel->process(x[0].data() + at, y.data(), block);
        at += size_t(block);
        due += period;
        std::this_thread::sleep_until(due);
    };
    platform::CRealTimeScope realTime;
    for (int b = 0; b < qelbench::kRate / block / 4; ++b) step();  // a quarter second of running first
    for (int k = 0; k < changes; ++k) {
        CDiffusorRequest r = base;
        r.type = k % 2 ? 1 : 3;
        r.seed = base.seed + k;
        channel->request() = r;
        const auto published = Clock::now();
        channel->publish();
        int blocks = 0;
        for (;; ++blocks) {
            step();
            if (channel->hasIncoming()) break;
        }
        d.blocks.push_back(blocks);
        d.buildMs.push_back(std::chrono::duration<double, std::milli>(started - published).count());
        while (channel->hasIncoming()) step();  // let the crossfade finish before the next change
        for (int b = 0; b < 8; ++b) step();
    }
    CModDiffusorChannel::abandon(channel);
    return d;
}

void print(const char* what, int32_t block, CDelays d, int32_t length)
{
    std::sort(d.blocks.begin(), d.blocks.end());
    std::sort(d.buildMs.begin(), d.buildMs.end());
    const size_t mid = d.blocks.size() / 2;
    auto ms = [&](int blocks) { return 1000.0 * blocks * block / qelbench::kRate; };
    std::printf("%-9s %6d taps  block %3d: crossfade starts after %d / %d / %d blocks = %.1f / %.1f / %.1f ms "
                "(%d / %d / %d samples); publish to start %.1f / %.1f / %.1f ms\n",
                what, length, block, d.blocks.front(), d.blocks[mid], d.blocks.back(), ms(d.blocks.front()),
                ms(d.blocks[mid]), ms(d.blocks.back()), d.blocks.front() * block, d.blocks[mid] * block,
                d.blocks.back() * block, d.buildMs.front(), d.buildMs[mid], d.buildMs.back());
}

}  // namespace

int main()
{
    std::vector<CDiffusorRequest> requests;
    {
        qelbench::ProductInstance product(512);
        requests = product.requests();
    }
    if (requests.empty()) {
        std::fprintf(stderr, "bench_change_delay: the product instance has no diffusors\n");
        return 1;
    }
    const CDiffusorRequest defaults = requests[0];
    CDiffusorRequest longest = defaults;
    longest.bandCount = CDiffusorRequest::kMaxBands;
    for (int32_t i = 0; i < longest.bandCount; ++i) {
        longest.freqs[i] = 40.0 * std::pow(18000.0 / 40.0, double(i) / (longest.bandCount - 1));
        longest.times[i] = 0.25;
        longest.dryMix[i] = 0.0;
    }
    CDiffusorResponse scratch;
    const int32_t defaultLength = scratch.generate(diffusorSettingsOf(defaults));
    const int32_t longestLength = scratch.generate(diffusorSettingsOf(longest));
    // CI's smoke run only checks that the measurement still runs.
    const int changes = std::getenv("QEL_BENCH_SMOKE") ? 2 : 20;
    for (int32_t block : {64, 512}) {
        print("defaults", block, measure(defaults, block, changes), defaultLength);
        print("longest", block, measure(longest, block, changes), longestLength);
    }
    CDiffusorWorker::shutdown();
    return 0;
}
