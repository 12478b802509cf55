// The plug-in as a host runs it, through the built bundle: CPU per second of stereo 48 kHz audio at the
// defaults through the VST3 process call (host blocks of 64 and 512), side by side with the bare block
// convolvers of the same responses; module load to factory (the framework's start-up included) and instance
// initialisation.
//
// Side by side means alternating: one second through the plug-in, one second through the bare convolvers,
// repeated, each timed on the process's CPU clock; the pair reports the median ratio plug-in / convolvers
// over the rounds and the median milliseconds per second of audio of each ("ratio", "plugin_ms", "conv_ms").
// The convolvers' responses come from an instance inside this process (the bundle keeps its symbols to
// itself): the requests its diffusors were given at the defaults, built by the same kernel code.
// Run: bench_plugin
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/VST/Host/CVST3Host.h"
#include "PairedBench.h"
#include "ProductBenchSupport.h"

namespace {

using namespace qel::host;

const char* const kSharedObject = QEL_BENCH_BUNDLE "/Contents/x86_64-linux/Wendarium.so";

CVST3Module& module() {
    static std::unique_ptr<CVST3Module> m = [] {
        std::string error;
        return CVST3Module::load(QEL_BENCH_BUNDLE, error);
    }();
    return *m;
}

// dlopen (which runs the framework's start-up), GetPluginFactory, then unload. Registered first, so that it
// runs while no other benchmark holds the bundle loaded.
void BM_ModuleLoadToFactory(benchmark::State& state) {
    for (auto _ : state) {
        void* handle = dlopen(kSharedObject, RTLD_NOW | RTLD_LOCAL);
        auto get = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        Steinberg::IPluginFactory* factory = get();
        benchmark::DoNotOptimize(factory);
        state.PauseTiming();
        factory->release();
        dlclose(handle);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModuleLoadToFactory)->Unit(benchmark::kMillisecond)->Iterations(20);

// createInstance and initialize (the instance's tree from the plug-in template), then terminate.
void BM_CreateAndInitialize(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto inst = CVST3Instance::create(module(), error);
        benchmark::DoNotOptimize(inst.get());
        state.PauseTiming();
        inst.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateAndInitialize)->Unit(benchmark::kMillisecond)->Iterations(50);

// The plug-in's process call against the bare convolvers, a second of audio each, alternating.
void BM_PluginVsConvolver(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto inst = CVST3Instance::create(module(), error);
    if (!inst || !inst->start(48000.0, block)) {
        state.SkipWithError("no instance");
        return;
    }
    qelbench::ProductInstance local(block);
    qelbench::BareConvolvers peer(local.requests());
    if (!local.ok || peer.kernels.size() != 2) {
        state.SkipWithError("no local instance");
        return;
    }
    const std::vector<std::vector<double>> x = qelbench::benchNoise(2);
    std::vector<std::vector<float>> xf(2, std::vector<float>(x[0].begin(), x[0].end()));
    xf[1].assign(x[1].begin(), x[1].end());
    std::vector<float> out0(block), out1(block);
    std::vector<double> y0(block), y1(block);
    float* out[2] = {out0.data(), out1.data()};
    double* y[2] = {y0.data(), y1.data()};
    auto plugin = [&] {
        for (int32_t pos = 0; pos + block <= qelbench::kRate; pos += block) {
            float* in[2] = {xf[0].data() + pos, xf[1].data() + pos};
            inst->process(in, out, block);
            benchmark::DoNotOptimize(out0.data());
        }
    };
    auto bare = [&] {
        for (int32_t pos = 0; pos + block <= qelbench::kRate; pos += block) {
            const double* in[2] = {x[0].data() + pos, x[1].data() + pos};
            peer.process(in, y, block);
            benchmark::DoNotOptimize(y0.data());
        }
    };
    qelbench::PairedResult r{};
    for (auto _ : state) r = qelbench::pairedRun(plugin, bare, 41, 1, qelbench::PairClock::Process);
    qelbench::reportPaired(state, r, "plugin_ms", "conv_ms", 1e3);
    state.counters["taps"] = peer.taps();
}
BENCHMARK(BM_PluginVsConvolver)->Arg(64)->Arg(512)->ArgName("block")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
