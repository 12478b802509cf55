// Inverse real FFT of orders 5 to 14 at the level this machine selects, against FFTW's c2r (FFTW_MEASURE,
// single thread). Both read a fixed packed spectrum and write a separate output block, so repeated calls
// see the same data (an in-place unnormalised inverse would grow the values by N on every call).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <vector>

#include "FFTBenchSupport.h"
#include "Kernels/MathKernels.h"

namespace {

std::vector<double> spectrum(size_t n) { return qelbench::randomBlock(n, 7); }

void BM_QelInverse(benchmark::State& state) {
  qel::mathKernelInit();
  const int order = static_cast<int>(state.range(0));
  const size_t n = size_t(1) << order;
  qelbench::FftBenchRecord record(order);
  double* src = static_cast<double*>(fftw_malloc(n * sizeof(double)));
  double* dst = static_cast<double*>(fftw_malloc(n * sizeof(double)));
  const auto x = spectrum(n);
  std::memcpy(src, x.data(), n * sizeof(double));
  for (auto _ : state) {
    qel::fftRealInverse(src, dst, record.spec, record.work.data());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetLabel(qelbench::levelLabel());
  fftw_free(src);
  fftw_free(dst);
}

void BM_FftwC2r(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const size_t n = size_t(1) << order;
  auto* in = static_cast<fftw_complex*>(fftw_malloc((n / 2 + 1) * sizeof(fftw_complex)));
  double* out = static_cast<double*>(fftw_malloc(n * sizeof(double)));
  fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
  const auto x = spectrum(n);
  // Same spectrum in FFTW's layout: X[0], X[1 .. N/2 - 1], X[N/2].
  in[0][0] = x[0];
  in[0][1] = 0.0;
  in[n / 2][0] = x[1];
  in[n / 2][1] = 0.0;
  std::memcpy(in + 1, x.data() + 2, (n - 2) * sizeof(double));
  for (auto _ : state) {
    fftw_execute(plan);  // c2r overwrites its input; the cost does not depend on the values
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

}  // namespace

BENCHMARK(BM_QelInverse)->DenseRange(5, 14);
BENCHMARK(BM_FftwC2r)->DenseRange(5, 14);
BENCHMARK_MAIN();
