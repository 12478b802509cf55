// CPU cost of the block convolver per second of stereo audio, side by side with zita-convolver (a
// benchmark-only dependency, in single precision) at its best documented setting (FFTW_MEASURE plans and
// vector mode), on the product's own responses: those its diffusors play at the defaults, under every
// factory preset, and the longest it can be asked for (64 bands of 250 ms, "Farthest", "Minimal" bandwidth,
// at 192 kHz). Also the cost of regenerating the diffusor's stereo response at default-like settings and at
// 64 bands.
//
// zita is configured with its smallest partition equal to the host block, which it convolves inside
// process() itself, so like ours it adds no latency here. Side by side means alternating: one second of
// ours, one second of zita's, in either order, repeated, each timed on the process's CPU clock (all threads:
// zita runs its longer partitions on helper threads); the pair benchmarks report the median ratio ours / zita
// over the rounds with its smallest and largest, and the median milliseconds per second of audio of each
// (counters "ratio", "ratio_min", "ratio_max", "qel_ms", "zita_ms"). Ours are the product's own diffusor
// kernels built from the requests an instance inside this process gave its diffusors.
// Run: bench_convolver
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <zita-convolver.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPBlockConvolver.h"
#include "DSP/CDiffusorResponse.h"
#include "Kernels/MathKernels.h"
#include "PairedBench.h"
#include "ProductBenchSupport.h"

using namespace qel;

namespace {

// Which product responses a case plays: the defaults, factory preset `program`, or the longest.
constexpr int32_t kDefaults = -1, kLongest = -2;
constexpr double kLongestRate = 192000.0;

struct ProductResponses {
    double rate = qelbench::kRate;
    std::vector<CDiffusorRequest> requests;
};

// The requests an instance gives its two diffusors for one case (made once per case and kept).
const ProductResponses& productResponses(int32_t which)
{
    static std::map<int32_t, ProductResponses> made;
    auto found = made.find(which);
    if (found != made.end())
        return found->second;
    ProductResponses& r = made[which];
    r.rate = which == kLongest ? kLongestRate : double(qelbench::kRate);
    qelbench::ProductInstance product(64, r.rate);
    bool ok = product.ok;
    if (which >= 0)
        ok = ok && product.selectProgram(which);
    if (which == kLongest) {
        ok = ok && product.setParam("modWendarium.param-group-mb.band-count", {64.0}) &&
             product.setParam("modWendarium.param-group-mb.bandwidth", {3.0}) &&  // "Minimal"
             product.setParam("modWendarium.type", {5.0}) &&                       // "Farthest"
             product.setParam("modWendarium.time", std::vector<double>(64, 0.25)) &&
             product.processHost(64) == Steinberg::kResultOk;
    }
    if (ok)
        r.requests = product.requests();
    return r;
}

std::vector<double> noise(size_t n)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& v : x)
        v = u(rng);
    return x;
}

// The product's diffusor kernels of both channels, one second of audio per call.
struct OursStereo {
    qelbench::BareConvolvers kernels;
    std::vector<double> in, out0, out1;
    int block;
    OursStereo(const ProductResponses& r, int b)
        : kernels(r.requests), in(noise(size_t(r.rate))), out0(size_t(b)), out1(size_t(b)), block(b)
    {
    }
    void second()
    {
        double* y[2] = {out0.data(), out1.data()};
        for (size_t pos = 0; pos + size_t(block) <= in.size(); pos += size_t(block)) {
            const double* x[2] = {in.data() + pos, in.data() + pos};
            kernels.process(x, y, block);
            benchmark::DoNotOptimize(out0.data());
            benchmark::DoNotOptimize(out1.data());
        }
    }
};

// zita-convolver on the same responses, in single precision, FFTW_MEASURE plans and vector mode.
struct ZitaStereo {
    Convproc conv;
    std::vector<double> in;
    int block;
    bool ok = false;
    size_t taps = 0;
    ZitaStereo(const ProductResponses& r, int b) : in(noise(size_t(r.rate))), block(b)
    {
        CDiffusorResponse scratch;
        std::vector<float> h[2];
        for (size_t c = 0; c < 2 && c < r.requests.size(); ++c) {
            const int32_t n = scratch.generate(diffusorSettingsOf(r.requests[c]));
            h[c].assign(scratch.data(), scratch.data() + n);
            taps = std::max(taps, h[c].size());
        }
        if (r.requests.size() != 2 || taps == 0)
            return;
        const int minpart = block < Convproc::MINPART ? Convproc::MINPART : block;
        conv.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
        ok = !(conv.configure(2, 2, uint32_t(taps), uint32_t(block), uint32_t(minpart), Convproc::MAXPART, 0.0f) ||
               conv.impdata_create(0, 0, 1, h[0].data(), 0, int32_t(h[0].size())) ||
               conv.impdata_create(1, 1, 1, h[1].data(), 0, int32_t(h[1].size())) ||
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
        for (size_t pos = 0; pos + size_t(block) <= in.size(); pos += size_t(block)) {
            float* a = conv.inpdata(0);
            float* b = conv.inpdata(1);
            for (int i = 0; i < block; ++i)
                a[i] = b[i] = float(in[pos + size_t(i)]);
            conv.process(true);
            benchmark::DoNotOptimize(conv.outdata(0)[0] + conv.outdata(1)[0]);
        }
    }
};

// Args: which responses (kDefaults, kLongest or a factory preset's index), host block.
void BM_ConvolverVsZitaStereo(benchmark::State& state, int32_t which, int block)
{
    mathKernelInit();
    const ProductResponses& responses = productResponses(which);
    if (responses.requests.size() != 2) {
        state.SkipWithError("no product responses");
        return;
    }
    OursStereo ours(responses, block);
    ZitaStereo zita(responses, block);
    if (!zita.ok) {
        state.SkipWithError("zita-convolver set-up failed");
        return;
    }
    qelbench::PairedResult r{};
    for (auto _ : state)
        r = qelbench::pairedRun([&] { ours.second(); }, [&] { zita.second(); }, 15, 1,
                                qelbench::PairClock::Process);
    qelbench::reportPaired(state, r, "qel_ms", "zita_ms", 1e3);
    state.counters["taps"] = double(zita.taps);
    state.counters["rate"] = responses.rate;
}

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
        s.sampleRate = qelbench::kRate;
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

// "Vocal Air" -> "Vocal_Air": a benchmark name without blanks, so that --benchmark_filter takes it.
std::string caseName(std::string name)
{
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, int32_t>> cases{{"defaults", kDefaults}};
    {
        qelbench::ProductInstance product(64);
        const std::vector<std::string> names = product.programNames();
        for (size_t i = 0; i < names.size(); ++i)
            cases.emplace_back("preset:" + caseName(names[i]), int32_t(i));
    }
    cases.emplace_back("longest", kLongest);
    for (const auto& [name, which] : cases)
        for (int block : {64, 512})
            benchmark::RegisterBenchmark(("ConvolverVsZitaStereo/" + name + "/block:" + std::to_string(block)).c_str(),
                                         BM_ConvolverVsZitaStereo, which, block)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DiffusorRegenerateStereo", BM_DiffusorRegenerateStereo)
        ->Arg(16)
        ->Arg(64)
        ->ArgName("bands")
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
