// Forward real FFT of orders 5 to 14 at the level this machine selects, in place as the convolver runs
// it, against FFTW's r2c (FFTW_MEASURE, single thread). Reported as time per call.
#include "FFTBenchSupport.h"
#include "Kernels/MathKernels.h"
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<double> signal(size_t n) { return qelbench::randomBlock(n, 42); }

void qelForward(benchmark::State& state, int order)
{
    const size_t n = size_t(1) << order;
    qelbench::FftBenchRecord record(order);
    double* data = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    const auto x = signal(n);
    std::memcpy(data, x.data(), n * sizeof(double));
    for (auto _ : state) {
        qel::fftRealForward(data, data, record.spec, record.work.data());
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetLabel(qelbench::levelLabel());
    fftw_free(data);
}

void fftwR2c(benchmark::State& state, int order)
{
    const size_t n = size_t(1) << order;
    double* in = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    auto* out = static_cast<fftw_complex*>(fftw_malloc((n / 2 + 1) * sizeof(fftw_complex)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_MEASURE);
    const auto x = signal(n);
    std::memcpy(in, x.data(), n * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

}  // namespace

int main(int argc, char** argv)
{
    qel::mathKernelInit();
    // Side by side: for each order our transform, then FFTW's.
    for (int order = 5; order <= 14; ++order) {
        benchmark::RegisterBenchmark(("order" + std::to_string(order) + "/qel").c_str(), qelForward, order);
        benchmark::RegisterBenchmark(("order" + std::to_string(order) + "/fftw").c_str(), fftwR2c, order);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
