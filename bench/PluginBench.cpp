// The plug-in as a host runs it, through the built bundle: CPU per second of stereo 48 kHz audio at the
// defaults through the VST3 process call (host blocks of 64 and 512), side by side with the bare block
// convolvers of the same responses; the first load to an initialised, set-up instance in a fresh process;
// instance creation up to processing.
//
// Side by side means alternating: one second through the plug-in, one second through the bare convolvers,
// repeated, each timed on the process's CPU clock; the pair reports the median ratio plug-in / convolvers
// over the rounds and the median milliseconds per second of audio of each ("ratio", "plugin_ms", "conv_ms").
// The convolvers' responses come from an instance inside this process (the bundle keeps its symbols to
// itself): the requests its diffusors were given at the defaults, built by the same kernel code.
// Run: bench_plugin
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Audio/VST/Host/CVST3Host.h"
#include "PairedBench.h"
#include "ProductBenchSupport.h"

namespace {

using namespace qel::host;

CVST3Module& module() {
    static std::unique_ptr<CVST3Module> m = [] {
        std::string error;
        return CVST3Module::load(QEL_BENCH_BUNDLE, error);
    }();
    return *m;
}

// What a host pays the first time it loads the plug-in, in a fresh process each sample: bench_first_load
// (its own program, which links nothing of the plug-in) loads the bundle, creates and initialises an
// instance, calls setupProcessing (real time, block 512, at the argument's rate; the diffusors' responses are
// built there) and setActive. Medians over the samples of its figures: "instructions" for the whole (the
// loading thread's user-space instructions; -1 where the machine offers no counter, and then
// scripts/first_load_instructions.sh counts them with callgrind), CPU milliseconds of the whole process for
// the whole ("cpu_ms") and for each phase ("load_ms", "init_ms", "setup_ms", "activate_ms"), and the wall
// clock for the whole ("wall_ms").
void BM_FirstLoad(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int samples = qelbench::smokeRun() ? 1 : 9;
    const std::string command = std::string("'") + QEL_BENCH_FIRST_LOAD + "' '" + QEL_BENCH_BUNDLE + "' " +
                                std::to_string(rate) + " 512";
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            FILE* child = popen(command.c_str(), "r");
            if (child == nullptr) {
                state.SkipWithError("cannot start bench_first_load");
                return;
            }
            char line[256];
            while (std::fgets(line, sizeof(line), child) != nullptr) {
                char phase[32] = {};
                long long instructions = 0;
                double cpu = 0.0, wall = 0.0;
                if (std::sscanf(line, "phase=%31s instructions=%lld cpu_ms=%lf wall_ms=%lf", phase, &instructions,
                                &cpu, &wall) != 4)
                    continue;
                const std::string name = phase;
                figures[name + "_ms"].push_back(cpu);
                if (name == "total") {
                    figures["instructions"].push_back(double(instructions));
                    figures["wall_ms"].push_back(wall);
                }
            }
            if (pclose(child) != 0) {
                state.SkipWithError("bench_first_load failed");
                return;
            }
        }
    }
    static const std::pair<const char*, const char*> kCounters[] = {
        {"instructions", "instructions"}, {"total_ms", "cpu_ms"},       {"wall_ms", "wall_ms"},
        {"load_ms", "load_ms"},           {"initialize_ms", "init_ms"}, {"setup_ms", "setup_ms"},
        {"activate_ms", "activate_ms"}};
    for (const auto& [key, name] : kCounters) state.counters[name] = qelbench::median(figures[key]);
    if (!figures["instructions"].empty() && figures["instructions"][0] < 0)
        state.SetLabel("no instruction counter here: scripts/first_load_instructions.sh counts them");
}
BENCHMARK(BM_FirstLoad)->Arg(48000)->Arg(192000)->ArgName("rate")->Iterations(1)->Unit(benchmark::kMillisecond);

// createInstance and initialize (the instance's tree from the plug-in template), then setupProcessing at
// 48 kHz with block 512 (where the responses are built), setActive and setProcessing; then terminate.
void BM_CreateAndInitialize(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto inst = CVST3Instance::create(module(), error);
        const bool started = inst && inst->start(48000.0, 512);
        benchmark::DoNotOptimize(inst.get());
        state.PauseTiming();
        if (!started) {
            state.SkipWithError("no instance");
            break;
        }
        inst.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateAndInitialize)->Unit(benchmark::kMillisecond)->Iterations(20);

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
