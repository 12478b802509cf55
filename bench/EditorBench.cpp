// The editor in our host under a private Xvfb: from `attached` to the first frame shown (the tree built
// from the scheme, laid out, painted and put on the server, XSync included), and an open editor the user
// leaves alone while the host's audio thread processes silence or noise (real-time 512-frame blocks), over
// three seconds of the host's loop: the frames presented per second and the pixels they carry, counted at
// the X server (every PutImage and ShmPutImage), the UI thread's CPU in milliseconds per second, and the
// CPU of this process (audio thread included) and of the X server, each as a share of one core.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Core/CAppData.h"
#include "Project/CProductInit.h"
#include "VST/HostAudioThread.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "EditorBenchHost.h"
#include "Platform/XPresentRecorder.h"

using namespace Steinberg;
using namespace qel;
using qelbench::CEditorBenchHost;
using qelbench::editorServer;

namespace {

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// User and system time of another process, from /proc.
double otherProcessSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state (3) ... utime (14), stime (15).
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void BM_AttachedToFirstFrame(benchmark::State& state) {
    CEditorBenchHost host;
    if (host.wrapper == nullptr) {
        state.SkipWithError("no Xvfb or no instance");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CAudioWrapperVST3Editor* view = host.open();
        if (view == nullptr || !host.waitFirstFrame(view)) {
            state.SkipWithError("the editor did not show");
            if (view != nullptr) CEditorBenchHost::close(view);
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        CEditorBenchHost::close(view);
    }
}

// Arg: the host's input, 0 silence, 1 noise.
void BM_IdleEditor(benchmark::State& state) {
    CEditorBenchHost host;
    if (host.wrapper == nullptr) {
        state.SkipWithError("no Xvfb or no instance");
        return;
    }
    qel::testing::CXPresentRecorder recorder(editorServer().name);
    if (!recorder.isAvailable()) {
        state.SkipWithError("the X server does not record");
        return;
    }
    auto audio = std::make_unique<qel::testing::CHostAudioThread>(host.wrapper);
    audio->setNoise(state.range(0) != 0);
    CAudioWrapperVST3Editor* view = host.open();
    if (!audio->ok || view == nullptr || !host.waitFirstFrame(view)) {
        state.SkipWithError("the editor did not show");
        if (view != nullptr) CEditorBenchHost::close(view);
        return;
    }
    // Settle: the first frames after opening do real work, and the meters rise to the signal.
    host.frame.runFor(1500);
    double ui = 0.0, ours = 0.0, server = 0.0, wall = 0.0;
    int32_t frames = 0;
    long long pixels = 0;
    for (auto _ : state) {
        recorder.start();
        const double ui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double x0 = otherProcessSeconds(editorServer().server.pid);
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < 3000; t += 100) {
            host.frame.runFor(100);
            recorder.drain();
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ui += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
        ours += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        server += otherProcessSeconds(editorServer().server.pid) - x0;
        usleep(20000);
        recorder.stop();
        frames += recorder.frameCount();
        pixels += recorder.pixelCount();
    }
    state.counters["frames_per_s"] = frames / wall;
    state.counters["pixels_per_s"] = double(pixels) / wall;
    state.counters["ui_ms_per_s"] = 1e3 * ui / wall;
    state.counters["cpu_pct"] = 100.0 * ours / wall;
    state.counters["xvfb_cpu_pct"] = 100.0 * server / wall;
    CEditorBenchHost::close(view);
    audio.reset();
}

}  // namespace

BENCHMARK(BM_AttachedToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IdleEditor)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // The stored UI scale 1: the aims are for the 622 x 540 editor.
    static char folder[] = "/tmp/qel-editor-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
    frameworkStaticInit();
    CAppData::writeString(getAppDataLocal(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    frameworkShutdown();
    return 0;
}
