// Inverse real FFT of orders 5 to 16 at the level this machine selects, against FFTW's c2r (FFTW_MEASURE,
// single thread), side by side: batches of ours and of FFTW's alternate, in either order, within each order,
// and each order reports the median ratio ours / FFTW over the rounds with its smallest and largest and the
// median time per call of each (counters "ratio", "ratio_min", "ratio_max", "qel_ns", "fftw_ns"). Both read
// a fixed packed spectrum and write a separate output block, so repeated calls see the same data (an
// in-place unnormalised inverse would grow the values by N on every call). Run: bench_fft_inverse
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <string>
#include <vector>

#include "FFTBenchSupport.h"
#include "Kernels/MathKernels.h"
#include "PairedBench.h"

namespace {

std::vector<double> spectrum(size_t n) { return qelbench::randomBlock(n, 7); }

void pairedInverse(benchmark::State& state, int order)
{
    const size_t n = size_t(1) << order;
    qelbench::FftBenchRecord record(order);
    double* src = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    double* dst = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    auto* in = static_cast<fftw_complex*>(fftw_malloc((n / 2 + 1) * sizeof(fftw_complex)));
    double* out = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
    const auto x = spectrum(n);
    std::memcpy(src, x.data(), n * sizeof(double));
    // Same spectrum in FFTW's layout: X[0], X[1 .. N/2 - 1], X[N/2].
    auto fill = [&] {
        in[0][0] = x[0];
        in[0][1] = 0.0;
        in[n / 2][0] = x[1];
        in[n / 2][1] = 0.0;
        std::memcpy(in + 1, x.data() + 2, (n - 2) * sizeof(double));
    };
    fill();
    auto ours = [&] {
        qel::fftRealInverse(src, dst, record.spec, record.work.data());
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    };
    auto peer = [&] {
        fftw_execute(plan);  // c2r overwrites its input; the cost does not depend on the values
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
    fftw_free(src);
    fftw_free(dst);
    fftw_free(in);
    fftw_free(out);
}

}  // namespace

int main(int argc, char** argv)
{
    qel::mathKernelInit();
    for (int order = 5; order <= 16; ++order)
        benchmark::RegisterBenchmark(("inverse/order" + std::to_string(order)).c_str(), pairedInverse, order)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
