// CPU cost of the block convolver per second of stereo 48 kHz audio, side by side with zita-convolver (a
// benchmark-only dependency, in single precision) on the same responses, and the cost of regenerating the
// diffusor's stereo response at default-like settings and at 64 bands.
//
// zita is configured with its smallest partition equal to the host block, which it convolves inside
// process() itself, so like ours it adds no latency here. Side by side means alternating: one second of
// ours, one second of zita's, repeated, each timed on the process's CPU clock (all threads: zita runs its
// longer partitions on helper threads); the pair benchmarks report the median ratio ours / zita over the
// rounds and the median milliseconds per second of audio of each (counters "ratio", "qel_ms", "zita_ms").
// Run: bench_convolver
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPBlockConvolver.h"
#include "DSP/CDiffusorResponse.h"
#include "Kernels/MathKernels.h"
#include "PairedBench.h"
#include <benchmark/benchmark.h>
#include <zita-convolver.h>
#include <cmath>
#include <pthread.h>
#include <random>
#include <vector>

using namespace qel;

namespace {

constexpr int kRate = 48000;

// Default-like diffusor settings: 16 bands (or another count) spread logarithmically from 40 Hz to 18 kHz,
// about 0.45 octave wide, band lengths falling from 100 ms to 3 ms, "Very Close", seed 5000, channel seed on.
struct DefaultSettings {
    std::vector<double> freqs, times, dry;
    int bands;
    CDiffusorSettings settings(int channel) const
    {
        CDiffusorSettings s;
        s.bandCount = bands;
        s.freqs = freqs.data();
        s.times = times.data();
        s.dryMix = dry.data();
        s.bandwidth = 0.45;
        s.gain = 1.0;
        s.type = 1;
        s.seed = 5000;
        s.channelSeed = channel * 128;
        s.generator = 0;
        s.sampleRate = kRate;
        return s;
    }
    explicit DefaultSettings(int n = 16) : freqs(n), times(n), dry(n, 0.0), bands(n)
    {
        for (int i = 0; i < n; ++i) {
            freqs[i] = 40.0 * std::pow(18000.0 / 40.0, i / double(n - 1));
            times[i] = 0.1 * std::pow(0.03, i / double(n - 1));
        }
    }
};

std::vector<double> responseFor(int64_t taps, int channel)
{
    if (taps == 0) {  // the product's default response
        static const DefaultSettings d;
        CDiffusorResponse r;
        int32_t n = r.generate(d.settings(channel));
        return std::vector<double>(r.data(), r.data() + n);
    }
    std::mt19937 rng(42 + channel);
    std::normal_distribution<double> nd;
    std::vector<double> h(static_cast<size_t>(taps));
    for (int64_t i = 0; i < taps; ++i)
        h[i] = nd(rng) * std::exp(-5.0 * i / taps) * 0.01;
    return h;
}

std::vector<double> noise(int n)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& v : x)
        v = u(rng);
    return x;
}

// Our stereo convolver on one response pair, run one second of audio per call.
struct OursStereo {
    CAudioBufferPool pool;
    CDSPBlockConvolver left{&pool}, right{&pool};
    std::vector<double> in = noise(kRate), out;
    int block;
    OursStereo(const std::vector<double>& hl, const std::vector<double>& hr, int b) : out(b), block(b)
    {
        left.load(hl.data(), static_cast<int32_t>(hl.size()), 1.0);
        right.load(hr.data(), static_cast<int32_t>(hr.size()), 1.0);
    }
    void second()
    {
        for (int pos = 0; pos + block <= kRate; pos += block) {
            left.process(in.data() + pos, out.data(), block);
            right.process(in.data() + pos, out.data(), block);
            benchmark::DoNotOptimize(out.data());
        }
    }
};

// zita-convolver on the same pair, in single precision.
struct ZitaStereo {
    Convproc conv;
    std::vector<double> in = noise(kRate);
    int block;
    bool ok = false;
    ZitaStereo(const std::vector<double>& hl, const std::vector<double>& hr, int b) : block(b)
    {
        std::vector<float> fl(hl.begin(), hl.end()), fr(hr.begin(), hr.end());
        const int minpart = block < Convproc::MINPART ? Convproc::MINPART : block;
        ok = !(conv.configure(2, 2, static_cast<uint32_t>(fl.size()), block, minpart, Convproc::MAXPART, 0.0f) ||
               conv.impdata_create(0, 0, 1, fl.data(), 0, static_cast<int32_t>(fl.size())) ||
               conv.impdata_create(1, 1, 1, fr.data(), 0, static_cast<int32_t>(fr.size())) ||
               conv.start_process(0, SCHED_OTHER));
    }
    ~ZitaStereo()
    {
        if (!ok)
            return;
        conv.stop_process();
        while (!conv.check_stop())
            ;
        conv.cleanup();
    }
    void second()
    {
        for (int pos = 0; pos + block <= kRate; pos += block) {
            float* a = conv.inpdata(0);
            float* b = conv.inpdata(1);
            for (int i = 0; i < block; ++i)
                a[i] = b[i] = static_cast<float>(in[pos + i]);
            conv.process(true);
            benchmark::DoNotOptimize(conv.outdata(0)[0] + conv.outdata(1)[0]);
        }
    }
};

// Args: taps (0 = the default diffusor response), host block.
void BM_ConvolverVsZitaStereo(benchmark::State& state)
{
    mathKernelInit();
    const int block = static_cast<int>(state.range(1));
    std::vector<double> hl = responseFor(state.range(0), 0), hr = responseFor(state.range(0), 1);
    OursStereo ours(hl, hr, block);
    ZitaStereo zita(hl, hr, block);
    if (!zita.ok) {
        state.SkipWithError("zita-convolver set-up failed");
        return;
    }
    qelbench::PairedResult r{};
    for (auto _ : state)
        r = qelbench::pairedRun([&] { ours.second(); }, [&] { zita.second(); }, 15, 1,
                                qelbench::PairClock::Process);
    qelbench::reportPaired(state, r, "qel_ms", "zita_ms", 1e3);
    state.counters["taps"] = static_cast<double>(hl.size());
}

// Regenerating both channels' responses at the default-like settings (16 bands, or 64) and loading them:
// what the worker does for one settings change of a stereo instance.
void BM_DiffusorRegenerateStereo(benchmark::State& state)
{
    mathKernelInit();
    const DefaultSettings d(static_cast<int>(state.range(0)));
    CAudioBufferPool pool;
    CDSPBlockConvolver left(&pool), right(&pool);
    CDiffusorResponse r;
    int32_t n = 0;
    for (auto _ : state) {
        n = r.generate(d.settings(0));
        left.load(r.data(), n, 1.0);
        n = r.generate(d.settings(1));
        right.load(r.data(), n, 1.0);
    }
    state.counters["taps"] = n;
    state.counters["untrimmed"] = r.untrimmedLength();
}

}  // namespace

BENCHMARK(BM_ConvolverVsZitaStereo)->ArgsProduct({{0, 1000000}, {64, 512}})->ArgNames({"taps", "block"})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffusorRegenerateStereo)->Arg(16)->Arg(64)->ArgName("bands")->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
