// Helpers of the inverse real-FFT tests: a record of one order and flag built at the forced level in a
// block with guard bytes, random Hermitian spectra, and long-double and FFTW references.
#pragma once
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"
#include "Kernels/MathKernels.h"
#include "KernelTestSupport.h"

namespace qel::test {

inline constexpr size_t kGuardBytes = 64;

// The levels this processor can run (level 4 needs AVX).
inline std::vector<uint32_t> runnableLevels() {
  std::vector<uint32_t> levels = {1, 2, 3};
  if (__builtin_cpu_supports("avx")) levels.push_back(4);
  return levels;
}

// Forces a level for the lifetime of the object and restores the detected one afterwards.
class ScopedLevel {
 public:
  explicit ScopedLevel(uint32_t level) { kernelForceLevel(level); }
  ~ScopedLevel() {
    kernelResetForTest();
    mathKernelInit();
  }
};

// A byte block of `size` usable bytes starting `offset` bytes into a 64-byte aligned allocation, with
// guard bytes behind it.
class InverseGuardedBlock {
 public:
  InverseGuardedBlock(size_t size, size_t offset) : size_(size), offset_(offset) {
    raw_ = static_cast<uint8_t*>(std::aligned_alloc(64, (offset + size + kGuardBytes + 63) / 64 * 64));
    std::memset(raw_, kCanary, offset + size + kGuardBytes);
  }
  ~InverseGuardedBlock() { std::free(raw_); }
  InverseGuardedBlock(const InverseGuardedBlock&) = delete;
  InverseGuardedBlock& operator=(const InverseGuardedBlock&) = delete;
  uint8_t* data() { return raw_ + offset_; }
  double* doubles() { return reinterpret_cast<double*>(data()); }
  bool guardIntact() const {
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (raw_[offset_ + size_ + i] != kCanary) return false;
    }
    return true;
  }

 private:
  uint8_t* raw_;
  size_t size_;
  size_t offset_;
};

// A record of one order and flag, built by the current level's set-up.
class Record {
 public:
  Record(int order, int32_t flag, size_t offset = 0) {
    int32_t specSize = 0, initSize = 0;
    status_ = fftRealGetSize(order, flag, 1, &specSize, &initSize, &workSize_);
    if (status_ != statusOk) return;
    specMem_.resize(static_cast<size_t>(specSize));
    std::vector<uint8_t> init(static_cast<size_t>(initSize) + 1);
    status_ = fftRealInit(&spec_, order, flag, 1, specMem_.data(), initSize > 0 ? init.data() : nullptr);
    work_ = std::make_unique<InverseGuardedBlock>(static_cast<size_t>(workSize_), offset);
  }
  KernelStatus status() const { return status_; }
  const FftRealSpec* spec() const { return spec_; }
  uint8_t* work() { return work_->data(); }
  bool workGuardIntact() const { return work_->guardIntact(); }
  int32_t workSize() const { return workSize_; }

 private:
  KernelStatus status_ = statusOk;
  FftRealSpec* spec_ = nullptr;
  int32_t workSize_ = 0;
  std::vector<uint8_t> specMem_;
  std::unique_ptr<InverseGuardedBlock> work_;
};

// Random packed spectrum of N doubles with values in [-1, 1].
inline std::vector<double> randomSpectrum(int order, uint32_t seed) {
  std::mt19937_64 rng(seed * 7919u + static_cast<uint32_t>(order));
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(size_t(1) << order);
  for (double& x : v) x = dist(rng);
  return v;
}

// Unnormalised inverse real DFT of a packed spectrum, in long double.
inline std::vector<long double> referenceInverse(const std::vector<double>& packed) {
  const size_t n = packed.size();
  std::vector<long double> out(n, 0.0L);
  if (n == 1) {
    out[0] = packed[0];
    return out;
  }
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> c(n), s(n);
  for (size_t i = 0; i < n; ++i) {
    c[i] = std::cos(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
    s[i] = std::sin(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
  }
  for (size_t j = 0; j < n; ++j) {
    long double sum = static_cast<long double>(packed[0]) + ((j & 1) ? -1.0L : 1.0L) * packed[1];
    for (size_t k = 1; k < n / 2; ++k) {
      const size_t idx = (j * k) % n;
      sum += 2.0L * (packed[2 * k] * c[idx] - packed[2 * k + 1] * s[idx]);
    }
    out[j] = sum;
  }
  return out;
}

// FFTW's unnormalised c2r of the same spectrum (its sign convention is the positive exponent).
inline std::vector<double> fftwInverse(const std::vector<double>& packed) {
  const int n = static_cast<int>(packed.size());
  std::vector<double> out(static_cast<size_t>(n));
  if (n == 1) {
    out[0] = packed[0];
    return out;
  }
  fftw_complex* in = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
  double* res = fftw_alloc_real(static_cast<size_t>(n));
  fftw_plan plan = fftw_plan_dft_c2r_1d(n, in, res, FFTW_ESTIMATE);
  in[0][0] = packed[0];
  in[0][1] = 0.0;
  in[n / 2][0] = packed[1];
  in[n / 2][1] = 0.0;
  for (int k = 1; k < n / 2; ++k) {
    in[k][0] = packed[static_cast<size_t>(2 * k)];
    in[k][1] = packed[static_cast<size_t>(2 * k + 1)];
  }
  fftw_execute(plan);
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = res[i];
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(res);
  return out;
}

template <typename T>
inline double rms(const std::vector<T>& v) {
  long double s = 0.0L;
  for (T x : v) s += static_cast<long double>(x) * static_cast<long double>(x);
  return static_cast<double>(std::sqrt(s / static_cast<long double>(v.size())));
}

template <typename T>
inline double maxAbsDiff(const double* a, const std::vector<T>& b) {
  double m = 0.0;
  for (size_t i = 0; i < b.size(); ++i) {
    m = std::max(m, static_cast<double>(std::fabs(static_cast<long double>(a[i]) - static_cast<long double>(b[i]))));
  }
  return m;
}

// Error bound of a transform of 2^order points whose output has the given rms: a few units of rounding
// per stage.
inline double tolerance(int order, double outputRms) {
  return 4e-16 * static_cast<double>(order + 2) * std::max(outputRms, 1.0) * 4.0;
}

}  // namespace qel::test
