// Level 4 (compiled with -mavx, never FMA): the 32-point complex inverse codelets (unscaled, and scaling
// their inputs) with two complex values per 256-bit register. They perform the operations of the portable
// 32-point codelet, lane by lane and in the same order, so their bits are the same: the columns of four
// are transformed two at a time (j and j + 1 side by side), then the four eight-point rows two at a time
// (m and m + 1 side by side), whose outputs y[m + 4q] and y[m + 1 + 4q] are neighbours in memory.
#include "Kernels/FFTInverse.h"
#include "Kernels/FFTInverseCodelet32.h"

namespace qel {
namespace {

using V4 = __m256d;
using Steps4 = Codelet32Steps<CxLanes4>;

// z turned by turn t0 in the low half and t1 in the high half: z c + swap(z) (-s, s), as the portable form.
inline V4 rotate(V4 z, int t0, int t1) {
  const V4 c = _mm256_setr_pd(kTurn32.c[t0], kTurn32.c[t0], kTurn32.c[t1], kTurn32.c[t1]);
  const V4 s = _mm256_setr_pd(-kTurn32.s[t0], kTurn32.s[t0], -kTurn32.s[t1], kTurn32.s[t1]);
  return _mm256_add_pd(_mm256_mul_pd(z, c), _mm256_mul_pd(CxLanes4::swap(z), s));
}

template <bool kScaleIn>
inline void cplx32(const double* src, double* dst, double scale) {
  const V4 sc = _mm256_set1_pd(scale);
  auto load = [&](const double* p) {
    return kScaleIn ? _mm256_mul_pd(_mm256_loadu_pd(p), sc) : _mm256_loadu_pd(p);
  };
  V4 b[4][4];  // b[k][m]: column outputs m of columns 2k (low half) and 2k + 1 (high half)
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const double* p = src + 4 * k;
    Steps4::f4(load(p), load(p + 16), load(p + 32), load(p + 48), b[k]);
  }
  V4 out[16];  // out[m / 2 + 2 q] = (y[m + 4q], y[m + 1 + 4q]) for even m
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const int m = 2 * h;
    V4 u[8], z[8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // Outputs m and m + 1 of column 2k, and of column 2k + 1, side by side.
      const V4 even = _mm256_permute2f128_pd(b[k][m], b[k][m + 1], 0x20);
      const V4 odd = _mm256_permute2f128_pd(b[k][m], b[k][m + 1], 0x31);
      u[2 * k] = even;
      u[2 * k + 1] = odd;
    }
#pragma GCC unroll 8
    for (int j = 1; j < 8; ++j) {
      // Turn 0 leaves a value as it is (no rotation at all, as in the portable form).
      const V4 r = rotate(u[j], j * m, j * (m + 1));
      u[j] = m == 0 ? _mm256_blend_pd(u[j], r, 0b1100) : r;
    }
    Steps4::g8(u, z);
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) out[h + 2 * q] = z[q];
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) _mm256_storeu_pd(dst + 4 * i, out[i]);
}

}  // namespace

void fftCplxInverseOrder5Wide(const double* src, double* dst) { cplx32<false>(src, dst, 1.0); }
void fftCplxInverseOrder5WideScaled(const double* src, double* dst, double scale) {
  cplx32<true>(src, dst, scale);
}

}  // namespace qel
