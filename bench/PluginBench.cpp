// The plug-in as a host runs it, through the built bundle: CPU per second of stereo 48 kHz audio at the
// defaults through the VST3 process call (host blocks of 64 and 512), module load to factory (the
// framework's start-up included) and instance initialisation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/VST/Host/CVST3Host.h"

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

// One iteration processes one second of audio, so the time per iteration is the CPU per second of audio.
void BM_ProcessOneSecond(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto inst = CVST3Instance::create(module(), error);
    if (!inst || !inst->start(48000.0, block)) {
        state.SkipWithError("no instance");
        return;
    }
    std::vector<float> in0(block), in1(block), out0(block), out1(block);
    for (int32_t i = 0; i < block; ++i) {
        in0[i] = static_cast<float>(0.25 * std::sin(0.01 * i));
        in1[i] = static_cast<float>(0.25 * std::cos(0.013 * i));
    }
    float* in[2] = {in0.data(), in1.data()};
    float* out[2] = {out0.data(), out1.data()};
    const int32_t blocks = 48000 / block;
    for (auto _ : state) {
        for (int32_t b = 0; b < blocks; ++b) inst->process(in, out, block);
        benchmark::DoNotOptimize(out0.data());
    }
}
BENCHMARK(BM_ProcessOneSecond)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// dlopen (which runs the framework's start-up), GetPluginFactory, then unload.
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

}  // namespace

BENCHMARK_MAIN();
