// CPU cost of the product's chain, graph "plugin.modMain" without the wrapper, per second of stereo 48 kHz
// audio at the defaults, side by side with the bare block convolvers of the same responses (what the two
// diffusors play). Everything the chain adds to the convolution is the overhead: stack and lane routing,
// mid/side, mixes, gain, bypass, meters, buffer hand-over.
//
// Side by side means alternating: one second of the chain, one second of the bare convolvers, repeated, each
// timed on the process's CPU clock; the result is the median ratio chain / convolvers over the rounds and
// the median milliseconds per second of audio of each (counters "ratio", "chain_ms", "conv_ms").
// Run: bench_chain
#include <benchmark/benchmark.h>

#include "Kernels/MathKernels.h"
#include "PairedBench.h"
#include "ProductBenchSupport.h"

namespace {

using namespace qelbench;

void BM_ChainVsConvolver(benchmark::State& state)
{
    const int32_t block = static_cast<int32_t>(state.range(0));
    ProductInstance product(block);
    if (!product.ok) {
        state.SkipWithError("no instance");
        return;
    }
    BareConvolvers peer(product.requests());
    if (peer.kernels.size() != 2) {
        state.SkipWithError("no diffusors found");
        return;
    }
    const std::vector<std::vector<double>> x = benchNoise(2);
    std::vector<std::vector<double>> y(2, std::vector<double>(size_t(block)));
    double* out[2] = {y[0].data(), y[1].data()};
    auto second = [&](auto&& run) {
        for (int32_t pos = 0; pos + block <= kRate; pos += block) {
            const double* in[2] = {x[0].data() + pos, x[1].data() + pos};
            run(in, out);
            benchmark::DoNotOptimize(y[0].data());
        }
    };
    qelbench::PairedResult r{};
    for (auto _ : state)
        r = qelbench::pairedRun(
            [&] { second([&](const double* const* in, double* const* o) { product.processGraph(in, o, block); }); },
            [&] { second([&](const double* const* in, double* const* o) { peer.process(in, o, block); }); }, 41, 1,
            qelbench::PairClock::Process);
    qelbench::reportPaired(state, r, "chain_ms", "conv_ms", 1e3);
    state.counters["taps"] = peer.taps();
}

}  // namespace

BENCHMARK(BM_ChainVsConvolver)->Arg(64)->Arg(512)->ArgName("block")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
