// CPU cost of the block convolver per second of stereo audio, side by side with zita-convolver (a
// benchmark-only dependency, in single precision) at its best documented setting (FFTW_MEASURE plans and
// vector mode), on the product's own responses: those its diffusors play at the defaults, under every
// factory preset, and the longest it can be asked for (64 bands of 250 ms, "Farthest", "Minimal" bandwidth,
// at 192 kHz). Also the cost of regenerating the diffusor's stereo response, at the defaults and at the
// longest, as an instance's worker does it for one settings change.
//
// zita is configured with its smallest partition equal to the host block, which it convolves inside
// process() itself, so like ours it adds no latency here. Both get their input ready before the clock runs:
// ours reads the doubles it convolves, zita's input is converted to its floats beforehand, and its timed
// loop only copies each block into its input buffers, as a host hands it a block. Side by side means
// alternating: one second of ours, one second of zita's, in either order, repeated, each timed on the
// process's CPU clock (all threads: zita runs its longer partitions on helper threads); the pair
// benchmarks report the median ratio ours / zita over the rounds with its smallest and largest, and the
// median milliseconds per second of audio of each (counters "ratio", "ratio_min", "ratio_max", "qel_ms",
// "zita_ms"). Ours are the product's own diffusor kernels built from the requests an instance inside this
// process gave its diffusors. ZitaPeerLives runs a hundred short lives of the peer, started and torn down
// as the pairs do it, so that a teardown that frees the peer under one of its threads crashes the run.
// Run: bench_convolver
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <zita-convolver.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DSP/CDiffusorResponse.h"
#include "Kernels/MathKernels.h"
#include "PairedBench.h"
#include "ProductBenchSupport.h"
#include "ZitaThreads.h"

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

// One zita-convolver processor of two channels at its best setting (FFTW_MEASURE plans and vector mode
// when `measure`), started for host blocks of `block` samples. retireZitaPeer stops it and destroys it only
// once its helper threads are gone (ZitaThreads.h); one whose threads outlive their time is left allocated.
struct ZitaPeer {
    Convproc conv;
    qelbench::ZitaThreads threads;
    int block;
    bool ok = false;
    bool begun = true;  // every helper thread has begun (true while none was started)
    ZitaPeer(const std::vector<float>* h, int b, bool measure) : block(b)
    {
        const size_t taps = std::max(h[0].size(), h[1].size());
        if (taps == 0)
            return;
        const int minpart = block < Convproc::MINPART ? Convproc::MINPART : block;
        conv.set_options((measure ? Convproc::OPT_FFTW_MEASURE : 0) | Convproc::OPT_VECTOR_MODE);
        if (conv.configure(2, 2, uint32_t(taps), uint32_t(block), uint32_t(minpart), Convproc::MAXPART, 0.0f) ||
            conv.impdata_create(0, 0, 1, const_cast<float*>(h[0].data()), 0, int32_t(h[0].size())) ||
            conv.impdata_create(1, 1, 1, const_cast<float*>(h[1].data()), 0, int32_t(h[1].size())))
            return;
        const std::set<long> before = qelbench::ZitaThreads::tasks();
        if (conv.start_process(0, SCHED_OTHER))
            return;
        threads.started(before);
        begun = threads.waitBegun(30.0);
        ok = begun;
    }
    // Stops the processor; true when it may be destroyed.
    bool stop()
    {
        if (conv.state() == Convproc::ST_PROC) {
            conv.stop_process();
            while (!conv.check_stop())
                std::this_thread::yield();
        }
        return begun && threads.waitEnded(30.0);
    }
    // One host block from `x` (already in zita's format) into both inputs.
    void process(const float* x)
    {
        const size_t bytes = sizeof(float) * size_t(block);
        std::memcpy(conv.inpdata(0), x, bytes);
        std::memcpy(conv.inpdata(1), x, bytes);
        conv.process(true);
        benchmark::DoNotOptimize(conv.outdata(0)[0] + conv.outdata(1)[0]);
    }
};

void retireZitaPeer(ZitaPeer* peer)
{
    if (peer->stop())
        delete peer;
}

// zita-convolver on the same responses as ours, its input converted to its floats beforehand.
struct ZitaStereo {
    ZitaPeer* peer = nullptr;
    std::vector<float> in;
    size_t taps = 0;
    bool ok = false;
    ZitaStereo(const ProductResponses& r, int block)
    {
        const std::vector<double> x = noise(size_t(r.rate));
        in.assign(x.begin(), x.end());
        CDiffusorResponse scratch;
        std::vector<float> h[2];
        for (size_t c = 0; c < 2 && c < r.requests.size(); ++c) {
            const int32_t n = scratch.generate(diffusorSettingsOf(r.requests[c]));
            h[c].assign(scratch.data(), scratch.data() + n);
            taps = std::max(taps, h[c].size());
        }
        if (r.requests.size() != 2 || taps == 0)
            return;
        peer = new ZitaPeer(h, block, true);
        ok = peer->ok;
    }
    ~ZitaStereo()
    {
        if (peer)
            retireZitaPeer(peer);
    }
    void second()
    {
        for (size_t pos = 0; pos + size_t(peer->block) <= in.size(); pos += size_t(peer->block))
            peer->process(in.data() + pos);
    }
};

// Short lives of the peer, as the pairs give it, many times over: a teardown that frees a processor under
// one of its threads corrupts the heap within a few dozen lives on a busy machine (and this run then
// crashes). Each life: start, a few blocks, stop.
void BM_ZitaPeerLives(benchmark::State& state)
{
    std::vector<float> h[2];
    std::vector<double> r = noise(20000);
    h[0].assign(r.begin(), r.end());
    h[1].assign(r.rbegin(), r.rend());
    std::vector<float> x(64, 0.0f);
    int lives = 0, failed = 0;
    for (auto _ : state)
        for (int i = 0; i < 100; ++i, ++lives) {
            ZitaPeer* peer = new ZitaPeer(h, 64, false);
            failed += peer->ok ? 0 : 1;
            for (int k = 0; peer->ok && k < 50; ++k)
                peer->process(x.data());
            retireZitaPeer(peer);
        }
    if (failed > 0)
        state.SkipWithError("zita-convolver set-up failed");
    state.counters["lives"] = lives;
}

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

// Regenerating both channels' responses and loading them into their convolvers, from the requests an
// instance gave its diffusors (the defaults, or the longest response at 192 kHz): what the worker does for
// one settings change of a stereo instance. Timed on the process's CPU clock.
void BM_DiffusorRegenerateStereo(benchmark::State& state, int32_t which)
{
    mathKernelInit();
    const ProductResponses& responses = productResponses(which);
    if (responses.requests.size() != 2) {
        state.SkipWithError("no product responses");
        return;
    }
    CDiffusorResponse scratch;
    int32_t taps = 0;
    for (auto _ : state) {
        for (const CDiffusorRequest& request : responses.requests) {
            CDiffusorKernel* kernel = CDiffusorKernel::build(request, scratch);
            taps = kernel->length();
            CDiffusorKernel::destroy(kernel);
        }
    }
    state.counters["taps"] = taps;
    state.counters["bands"] = responses.requests[0].bandCount;
    state.counters["rate"] = responses.rate;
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
    benchmark::RegisterBenchmark("ZitaPeerLives", BM_ZitaPeerLives)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (const auto& [name, which] : {std::pair<const char*, int32_t>{"defaults", kDefaults}, {"longest", kLongest}})
        benchmark::RegisterBenchmark((std::string("DiffusorRegenerateStereo/") + name).c_str(),
                                     BM_DiffusorRegenerateStereo, which)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
