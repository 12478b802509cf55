// A host's first contact with the plug-in, once, in this fresh process: dlopen of the bundle's shared object
// with ModuleEntry and GetPluginFactory, createInstance with the component's and the controller's
// initialize, setupProcessing (real time, 32-bit, the given rate and block), setActive(true). Each phase is
// its own function that is never inlined, so that a profiler can name it.
//
// Prints one line of key=value pairs per phase and one for the whole ("phase=total"): "instructions" (this
// thread's user-space instructions, -1 when the machine offers no counter), "cpu_ms" (the whole process's
// CPU time, worker threads included) and "wall_ms". bench_plugin runs this program once per sample; the
// README shows how to count its instructions with callgrind where no counter is offered.
// Run: bench_first_load <bundle> [rate] [block]
#include <dlfcn.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "Audio/VST/Host/CVST3Host.h"
#include "InstructionCounter.h"

namespace {

using namespace qel::host;

double clockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

struct CMark {
    int64_t instructions;
    double cpu, wall;
};

const CInstructionCounter* counter = nullptr;

CMark mark() { return {counter->read(), clockMs(CLOCK_PROCESS_CPUTIME_ID), clockMs(CLOCK_MONOTONIC)}; }

void print(const char* phase, const CMark& a, const CMark& b) {
    const int64_t instructions = a.instructions < 0 || b.instructions < 0 ? -1 : b.instructions - a.instructions;
    std::printf("phase=%s instructions=%lld cpu_ms=%.3f wall_ms=%.3f\n", phase, static_cast<long long>(instructions),
                b.cpu - a.cpu, b.wall - a.wall);
}

__attribute__((noinline)) std::unique_ptr<CVST3Module> firstLoadModule(const std::string& bundle) {
    std::string error;
    auto module = CVST3Module::load(bundle, error);
    if (!module) std::fprintf(stderr, "%s\n", error.c_str());
    return module;
}

__attribute__((noinline)) std::unique_ptr<CVST3Instance> firstLoadInstance(CVST3Module& module) {
    std::string error;
    auto instance = CVST3Instance::create(module, error);
    if (!instance) std::fprintf(stderr, "%s\n", error.c_str());
    return instance;
}

__attribute__((noinline)) bool firstLoadSetup(CVST3Instance& instance, double rate, int32_t block) {
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block, rate};
    return instance.processor->setupProcessing(setup) == Steinberg::kResultOk;
}

__attribute__((noinline)) void firstLoadActivate(CVST3Instance& instance) {
    instance.component->setActive(true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bundle> [rate] [block]\n", argv[0]);
        return 2;
    }
    const double rate = argc > 2 ? std::atof(argv[2]) : 48000.0;
    const int32_t block = argc > 3 ? std::atoi(argv[3]) : 512;
    CInstructionCounter instructions;
    counter = &instructions;
    const CMark start = mark();
    auto module = firstLoadModule(argv[1]);
    if (!module) return 1;
    const CMark loaded = mark();
    auto instance = firstLoadInstance(*module);
    if (!instance) return 1;
    const CMark created = mark();
    if (!firstLoadSetup(*instance, rate, block)) {
        std::fprintf(stderr, "setupProcessing refused\n");
        return 1;
    }
    const CMark setUp = mark();
    firstLoadActivate(*instance);
    const CMark active = mark();
    print("load", start, loaded);
    print("initialize", loaded, created);
    print("setup", created, setUp);
    print("activate", setUp, active);
    print("total", start, active);
    std::fflush(stdout);
    // The process ends here as a host scanning plug-ins would end it; tearing down is not measured.
    _exit(0);
}
