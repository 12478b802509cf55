// Level 4 (compiled with -mavx, never FMA): the 32-point complex inverse codelets (unscaled, and scaling
// their inputs) with two complex values per 256-bit register. It performs the operations of the portable 32-point codelet, lane by lane
// and in the same order, so its bits are the same: the columns of four are transformed two at a time (j
// and j + 1 side by side), then the four eight-point rows run two at a time (m and m + 1 side by side),
// whose outputs y[m + 4q] and y[m + 1 + 4q] are neighbours in memory.
#include <immintrin.h>

#include "Kernels/FFTInverse.h"
#include "Kernels/FFTInverseTurns.h"

namespace qel {
namespace {

using V4 = __m256d;

// (-im, re) of each complex value.
inline V4 mulI(V4 z) { return _mm256_xor_pd(_mm256_permute_pd(z, 0b0101), _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }

inline void f4(V4 x0, V4 x1, V4 x2, V4 x3, V4* y) {
  V4 a = _mm256_add_pd(x0, x2), b = _mm256_sub_pd(x0, x2), c = _mm256_add_pd(x1, x3), d = _mm256_sub_pd(x1, x3);
  V4 id = mulI(d);
  y[0] = _mm256_add_pd(a, c);
  y[1] = _mm256_add_pd(b, id);
  y[2] = _mm256_sub_pd(a, c);
  y[3] = _mm256_sub_pd(b, id);
}

// z turned by turn t0 in the low half and t1 in the high half: z c + swap(z) (-s, s), as the portable form.
inline V4 rotate(V4 z, int t0, int t1) {
  const V4 c = _mm256_setr_pd(kTurn32.c[t0], kTurn32.c[t0], kTurn32.c[t1], kTurn32.c[t1]);
  const V4 s = _mm256_setr_pd(-kTurn32.s[t0], kTurn32.s[t0], -kTurn32.s[t1], kTurn32.s[t1]);
  return _mm256_add_pd(_mm256_mul_pd(z, c), _mm256_mul_pd(_mm256_permute_pd(z, 0b0101), s));
}

inline void combine(V4 vre, V4 vim, V4& yn, V4& ymirror) {
  V4 u = _mm256_unpacklo_pd(vre, vim);
  V4 w = _mm256_unpackhi_pd(vim, vre);
  yn = _mm256_add_pd(u, _mm256_xor_pd(w, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)));
  ymirror = _mm256_add_pd(w, _mm256_xor_pd(u, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)));
}

inline void g8(const V4* v, V4* y) {
  V4 a0 = _mm256_add_pd(v[0], v[4]), a1 = _mm256_add_pd(v[1], v[5]), a2 = _mm256_add_pd(v[2], v[6]),
     a3 = _mm256_add_pd(v[3], v[7]);
  V4 b0 = _mm256_sub_pd(v[0], v[4]), b1 = _mm256_sub_pd(v[1], v[5]), b2 = _mm256_sub_pd(v[2], v[6]),
     b3 = _mm256_sub_pd(v[3], v[7]);
  V4 s02 = _mm256_add_pd(a0, a2), s13 = _mm256_add_pd(a1, a3);
  y[0] = _mm256_add_pd(s02, s13);
  y[4] = _mm256_sub_pd(s02, s13);
  const V4 h = _mm256_set1_pd(fftinv::kH);
  V4 p = _mm256_sub_pd(_mm256_mul_pd(h, b1), _mm256_mul_pd(h, b3));
  V4 q = _mm256_add_pd(_mm256_mul_pd(h, b1), _mm256_mul_pd(h, b3));
  combine(_mm256_add_pd(b0, p), _mm256_add_pd(b2, q), y[1], y[7]);
  combine(_mm256_sub_pd(a0, a2), _mm256_sub_pd(a1, a3), y[2], y[6]);
  combine(_mm256_sub_pd(b0, p), _mm256_sub_pd(q, b2), y[3], y[5]);
}

template <bool kScaleIn>
inline void cplx32(const double* src, double* dst, double scale) {
  const V4 sc = _mm256_set1_pd(scale);
  auto load = [&](const double* p) { return kScaleIn ? _mm256_mul_pd(_mm256_loadu_pd(p), sc) : _mm256_loadu_pd(p); };
  V4 b[4][4];  // b[k][m]: column outputs m of columns 2k (low half) and 2k + 1 (high half)
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const double* p = src + 4 * k;
    f4(load(p), load(p + 16), load(p + 32), load(p + 48), b[k]);
  }
  V4 out[16];  // out[m / 2 + 2 q] = (y[m + 4q], y[m + 1 + 4q]) for even m
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const int m = 2 * h;
    V4 u[8], z[8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // Column j's outputs m and m + 1 side by side.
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
    g8(u, z);
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) out[h + 2 * q] = z[q];
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) _mm256_storeu_pd(dst + 4 * i, out[i]);
}

}  // namespace

void fftCplxInverseOrder5Wide(const double* src, double* dst) { cplx32<false>(src, dst, 1.0); }
void fftCplxInverseOrder5WideScaled(const double* src, double* dst, double scale) { cplx32<true>(src, dst, scale); }

}  // namespace qel
