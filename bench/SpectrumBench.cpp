// The spectrum analyser's two costs: a curve update for a stereo spectrum of 1025 levels drawn at 600
// points with smoothing 0, 8 and 15 (aim: at most 0.2 ms, no allocation once steady), and the analysis of
// 60 s of stereo 48 kHz audio at 4096 points with overlap 0.5 from its file, side by side with the same file
// read by the same reader and the same frames transformed by FFTW's r2c and accumulated (the median ratio
// ours / FFTW over alternating rounds with its smallest and largest, "ratio", "ratio_min", "ratio_max").
// System allocations are counted through wrapped malloc, calloc and realloc.
//
// Run: bench_spectrum --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kernels/MathKernels.h"
#include "Other/CWaveFile.h"
#include "PairedBench.h"
#include "SystemAllocCount.h"
#include "UI/CSpectrumAnalysis.h"
#include "UI/CSpectrumCurve.h"

using namespace qel;

namespace {

void fillCurve(CSpectrumCurve& curve, int32_t smoothing) {
    curve.setChannelCount(2);
    for (int32_t c = 0; c < 2; ++c) {
        CAudioVizDataSpectrum& s = *curve.channelSpectra[size_t(c)];
        s.setValueCount(1025);
        for (int32_t k = 0; k < 1025; ++k) s.values[k] = 0.3 / (1.0 + 0.02 * k) * (1.0 + 0.3 * std::sin(k * 0.7 + c));
        s.sampleRate = 48000;
        s.fftSize = 2048;
        s.mode = 2;
        curve.hasData[size_t(c)] = 1;
    }
    curve.smoothingIndex = smoothing;
    curve.slope = 3;
    curve.pointCount = 600;
    curve.lowFrequency = 20;
    curve.highFrequency = 20000;
    curve.dBMinimum = -100;
    curve.dBMaximum = 0;
    curve.yBottom = 400;
}

void BM_CurveUpdate(benchmark::State& state) {
    CSpectrumCurve curve;
    fillCurve(curve, int32_t(state.range(0)));
    curve.update();
    const long before = gSystemAllocs;
    for (auto _ : state) {
        curve.update();
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.counters["allocs/update"] = double(gSystemAllocs - before) / double(state.iterations());
}
BENCHMARK(BM_CurveUpdate)->Arg(0)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);

constexpr int32_t kRate = 48000, kSeconds = 60, kN = 4096;

const std::string& benchFile() {
    static const std::string path = [] {
        std::string p = "/tmp/qel_bench_spectrum_" + std::to_string(getpid()) + ".wav";
        CWaveFile f;
        f.channelCount = 2;
        f.sampleRate = kRate;
        f.physicalBits = f.realBits = 32;
        f.isFloat = true;
        f.blockAlign = 8;
        if (f.createFile(CString(p.c_str()))) std::abort();
        std::vector<double> l(16384), r(16384);
        const double* planes[2] = {l.data(), r.data()};
        uint32_t seed = 1;
        for (int32_t done = 0; done < kRate * kSeconds; done += 16384) {
            const int32_t n = std::min(16384, kRate * kSeconds - done);
            for (int32_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                l[size_t(i)] = std::sin((done + i) * 0.01) * 0.5;
                r[size_t(i)] = double(int32_t(seed)) / 4294967296.0;
            }
            if (f.writeSamples(planes, n)) std::abort();
        }
        if (f.finishFile()) std::abort();
        std::atexit([] { std::remove(benchFile().c_str()); });
        return p;
    }();
    return path;
}

// Ours: open the file and analyse it (reading and decoding included).
void analyseOurs(const std::string& path) {
    CWaveFile file;
    if (file.open(CString(path.c_str()))) std::abort();
    CSpectrumLevels out;
    bool produced = false;
    if (CSpectrumAnalysis::analyzeAudioFile(file, nullptr, 0, kN, 0, 0.5, nullptr, out, produced)) std::abort();
    benchmark::DoNotOptimize(out.levels.data());
}

// FFTW on the same work: the file opened, read and decoded by the same reader, then the same frames (hop
// 2048, both channels) windowed, transformed by FFTW's r2c and their magnitudes accumulated.
struct CFftwAnalysis {
    CFftwAnalysis() : planes(2, std::vector<double>(size_t(kRate) * kSeconds)), window(kN), in(kN), acc(kN / 2 + 1),
                      spectrum(kN / 2 + 1) {
        makeWindowFunction(0, window.data(), kN);
        plan = fftw_plan_dft_r2c_1d(kN, in.data(), spectrum.data(), FFTW_MEASURE);
    }
    ~CFftwAnalysis() { fftw_destroy_plan(plan); }
    void run(const std::string& path) {
        CWaveFile file;
        if (file.open(CString(path.c_str()))) std::abort();
        for (int64_t done = 0;;) {
            double* p[2] = {planes[0].data() + done, planes[1].data() + done};
            int32_t got = 0;
            if (file.readSamples(p, 16384, got)) std::abort();
            if (got == -1) break;
            done += got;
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        const int64_t frames = int64_t(kRate) * kSeconds;
        for (int64_t end = kN / 2; end <= frames + kN / 2; end += kN / 2) {
            for (const auto& plane : planes) {
                for (int32_t i = 0; i < kN; ++i) {
                    const int64_t at = end - kN + i;
                    in[size_t(i)] = (at >= 0 && at < frames ? plane[size_t(at)] : 0.0) * window[size_t(i)];
                }
                fftw_execute(plan);
                for (size_t k = 0; k < acc.size(); ++k)
                    acc[k] += std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
            }
        }
        benchmark::DoNotOptimize(acc.data());
    }
    std::vector<std::vector<double>> planes;
    std::vector<double> window, in, acc;
    std::vector<fftw_complex> spectrum;
    fftw_plan plan;
};

// Both sides alternate, a whole analysis per call, on the thread's CPU clock.
void BM_AnalyseFileVsFftw(benchmark::State& state) {
    mathKernelInit();
    const std::string& path = benchFile();
    CFftwAnalysis peer;
    qelbench::PairedResult r;
    for (auto _ : state)
        r = qelbench::pairedRun([&] { analyseOurs(path); }, [&] { peer.run(path); }, 7, 1, qelbench::PairClock::Thread);
    qelbench::reportPaired(state, r, "ours_ms", "fftw_ms", 1e3);
}
BENCHMARK(BM_AnalyseFileVsFftw)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
