// The parts of the 32-point inverse codelet that the portable unit (one complex value per 128-bit
// register) and the level-4 unit (two per 256-bit register) share: the turns, and the four- and eight-point
// steps written once over the register shape. Every lane operation is the scalar operation of the portable
// forms (negations folded into sums and differences, which is exact), so both shapes give the same bits.
// Internal linkage: each unit compiles its own copy with its own instruction set.
#pragma once
#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "Kernels/FFTInverseConstants.h"

namespace qel {
namespace {

// Cosine and sine of 2*pi*j/32 for j = 0 .. 24, from the first octant by symmetry.
struct Turn32 {
  double c[25], s[25];
  constexpr Turn32() : c(), s() {
    using namespace fftinv;
    const double oc[9] = {1.0, kC16, kC8, kC316, kH, kS316, kS8, kS16, 0.0};
    const double os[9] = {0.0, kS16, kS8, kS316, kH, kC316, kC8, kC16, 1.0};
#pragma GCC unroll 32
    for (int j = 0; j <= 8; ++j) {
      c[j] = oc[j];
      s[j] = os[j];
    }
#pragma GCC unroll 32
    for (int j = 9; j <= 16; ++j) {
      c[j] = -os[j - 8];
      s[j] = oc[j - 8];
    }
#pragma GCC unroll 32
    for (int j = 17; j <= 24; ++j) {
      c[j] = -oc[j - 16];
      s[j] = -os[j - 16];
    }
  }
};
constexpr Turn32 kTurn32;

// One complex value (re, im) per 128-bit lane: one lane with SSE2, two with AVX.
struct CxLanes2 {
  using R = __m128d;
  static R add(R a, R b) { return _mm_add_pd(a, b); }
  static R sub(R a, R b) { return _mm_sub_pd(a, b); }
  static R mul(R a, R b) { return _mm_mul_pd(a, b); }
  static R set1(double v) { return _mm_set1_pd(v); }
  static R swap(R z) { return _mm_shuffle_pd(z, z, 1); }
  static R negRe(R z) { return _mm_xor_pd(z, _mm_set_pd(0.0, -0.0)); }
  static R negIm(R z) { return _mm_xor_pd(z, _mm_set_pd(-0.0, 0.0)); }
  static R unpacklo(R a, R b) { return _mm_unpacklo_pd(a, b); }
  static R unpackhi(R a, R b) { return _mm_unpackhi_pd(a, b); }
};

#if defined(__AVX__)
struct CxLanes4 {
  using R = __m256d;
  static R add(R a, R b) { return _mm256_add_pd(a, b); }
  static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
  static R mul(R a, R b) { return _mm256_mul_pd(a, b); }
  static R set1(double v) { return _mm256_set1_pd(v); }
  static R swap(R z) { return _mm256_permute_pd(z, 0b0101); }
  static R negRe(R z) { return _mm256_xor_pd(z, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
  static R negIm(R z) { return _mm256_xor_pd(z, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
  static R unpacklo(R a, R b) { return _mm256_unpacklo_pd(a, b); }
  static R unpackhi(R a, R b) { return _mm256_unpackhi_pd(a, b); }
};
#endif

template <class O>
struct Codelet32Steps {
  using R = typename O::R;

  static R mulI(R z) { return O::negRe(O::swap(z)); }  // (-im, re)

  static void f4(R x0, R x1, R x2, R x3, R* y) {
    R a = O::add(x0, x2), b = O::sub(x0, x2), c = O::add(x1, x3), d = O::sub(x1, x3);
    R id = mulI(d);
    y[0] = O::add(a, c);
    y[1] = O::add(b, id);
    y[2] = O::sub(a, c);
    y[3] = O::sub(b, id);
  }

  // Y[n] = F[n] + i G[n] and Y[8-n] = conj F[n] + i conj G[n] from (Re F, Re G) and (Im F, Im G).
  static void combine(R vre, R vim, R& yn, R& ymirror) {
    R u = O::unpacklo(vre, vim);  // (F.re, F.im)
    R w = O::unpackhi(vim, vre);  // (G.im, G.re)
    yn = O::add(u, O::negRe(w));
    ymirror = O::add(w, O::negIm(u));
  }

  // The eight-point step: the real-part transform F in the low and the imaginary-part transform G in the
  // high double of each 128-bit lane.
  static void g8(const R* v, R* y) {
    R a0 = O::add(v[0], v[4]), a1 = O::add(v[1], v[5]), a2 = O::add(v[2], v[6]), a3 = O::add(v[3], v[7]);
    R b0 = O::sub(v[0], v[4]), b1 = O::sub(v[1], v[5]), b2 = O::sub(v[2], v[6]), b3 = O::sub(v[3], v[7]);
    R s02 = O::add(a0, a2), s13 = O::add(a1, a3);
    y[0] = O::add(s02, s13);
    y[4] = O::sub(s02, s13);
    const R h = O::set1(fftinv::kH);
    R p = O::sub(O::mul(h, b1), O::mul(h, b3));
    R q = O::add(O::mul(h, b1), O::mul(h, b3));
    combine(O::add(b0, p), O::add(b2, q), y[1], y[7]);
    combine(O::sub(a0, a2), O::sub(a1, a3), y[2], y[6]);
    combine(O::sub(b0, p), O::sub(q, b2), y[3], y[5]);
  }
};

}  // namespace
}  // namespace qel
