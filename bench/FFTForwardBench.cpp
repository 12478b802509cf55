// Forward real FFT of orders 5 to 16 at the level this machine selects, in place as the convolver runs it,
// against FFTW's r2c (FFTW_MEASURE, single thread), side by side: batches of ours and of FFTW's alternate, in
// either order, within each order, and each order reports the median ratio ours / FFTW over the rounds with
// its smallest and largest and the median time per call of each (counters "ratio", "ratio_min",
// "ratio_max", "qel_ns", "fftw_ns"). Run: bench_fft_forward
#include "FFTBenchSupport.h"
#include "Kernels/MathKernels.h"
#include "PairedBench.h"
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<double> signal(size_t n) { return qelbench::randomBlock(n, 42); }

void pairedForward(benchmark::State& state, int order)
{
    const size_t n = size_t(1) << order;
    qelbench::FftBenchRecord record(order);
    double* data = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    double* in = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    auto* out = static_cast<fftw_complex*>(fftw_malloc((n / 2 + 1) * sizeof(fftw_complex)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_MEASURE);
    const auto x = signal(n);
    std::memcpy(in, x.data(), n * sizeof(double));
    auto ours = [&] {
        // In place on a fresh copy, as the convolver transforms each input block once.
        std::memcpy(data, x.data(), n * sizeof(double));
        qel::fftRealForward(data, data, record.spec, record.work.data());
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    };
    auto peer = [&] {
        std::memcpy(in, x.data(), n * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    };
    const int calls = 1 << (order < 16 ? 20 - order : 4);
    qelbench::PairedResult r{};
    for (auto _ : state)
        r = qelbench::pairedRun(ours, peer, 31, calls, qelbench::PairClock::Thread);
    qelbench::reportPaired(state, r, "qel_ns", "fftw_ns", 1e9);
    state.SetLabel(qelbench::levelLabel());
    fftw_destroy_plan(plan);
    fftw_free(data);
    fftw_free(in);
    fftw_free(out);
}

}  // namespace

int main(int argc, char** argv)
{
    qel::mathKernelInit();
    for (int order = 5; order <= 16; ++order)
        benchmark::RegisterBenchmark(("forward/order" + std::to_string(order)).c_str(), pairedForward, order)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
