// Straight-line complex inverse DFTs of 4, 8, 16 and 32 points (interleaved pairs, natural order, in place
// allowed), unscaled and scaled. The portable forms serve levels 1 to 3; level 4 has its own 8- and
// 16-point factorisations and scales its inputs instead of its outputs from 8 points on. The 32-point
// codelet of level 4 runs the operations of the one here, two values per 256-bit register
// (FFTInverseCodelet32Avx.cpp). Every routine reads all inputs before it writes an output.
#include "Kernels/FFTInverse.h"
#include "Kernels/FFTInverseConstants.h"
#include "Kernels/FFTInverseCodelet32.h"

#include <emmintrin.h>

namespace qel {
namespace {

using namespace fftinv;

struct Cx {
  double re, im;
};

inline Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
// b + i*d and b - i*d without arithmetic on the factor i.
inline Cx addI(Cx b, Cx d) { return {b.re - d.im, b.im + d.re}; }
inline Cx subI(Cx b, Cx d) { return {b.re + d.im, b.im - d.re}; }
// Rotation by an angle with the given cosine and sine: four products, always.
inline Cx rot(Cx z, double c, double s) { return {z.re * c - z.im * s, z.im * c + z.re * s}; }

inline void f4(Cx x0, Cx x1, Cx x2, Cx x3, Cx* y) {
  Cx a = add(x0, x2), b = sub(x0, x2), c = add(x1, x3), d = sub(x1, x3);
  y[0] = add(a, c);
  y[1] = addI(b, d);
  y[2] = sub(a, c);
  y[3] = subI(b, d);
}

// Real-input 8-point transform with the positive exponent; V[0] and V[4] are real, V[5..7] follow by
// symmetry. Only V[0..4] are produced.
inline void real8(const double* v, double& v0, double& v4, Cx& v1, Cx& v2, Cx& v3) {
  double a0 = v[0] + v[4], a1 = v[1] + v[5], a2 = v[2] + v[6], a3 = v[3] + v[7];
  double b0 = v[0] - v[4], b1 = v[1] - v[5], b2 = v[2] - v[6], b3 = v[3] - v[7];
  double s02 = a0 + a2, s13 = a1 + a3;
  v0 = s02 + s13;
  v4 = s02 - s13;
  v2 = {a0 - a2, a1 - a3};
  double p = kH * b1 - kH * b3;
  double q = kH * b1 + kH * b3;
  v1 = {b0 + p, b2 + q};
  v3 = {b0 - p, q - b2};
}

// Combines the transforms F (of the real parts) and G (of the imaginary parts) at bin n: F + i*G where
// F[n] and G[n] are complex; conjugates supply the upper half.
inline Cx combine(Cx f, Cx g) { return {f.re - g.im, f.im + g.re}; }
inline Cx conj(Cx z) { return {z.re, -z.im}; }

// The 8-point form built from two real-input transforms; y[0..7] natural order.
inline void g8(const Cx* x, Cx* y) {
  double re[8], im[8];
#pragma GCC unroll 32
  for (int j = 0; j < 8; ++j) {
    re[j] = x[j].re;
    im[j] = x[j].im;
  }
  double f0, f4v, g0, g4v;
  Cx f1, f2, f3, g1, g2, g3;
  real8(re, f0, f4v, f1, f2, f3);
  real8(im, g0, g4v, g1, g2, g3);
  y[0] = {f0, g0};
  y[4] = {f4v, g4v};
  y[1] = combine(f1, g1);
  y[2] = combine(f2, g2);
  y[3] = combine(f3, g3);
  y[5] = combine(conj(f3), conj(g3));
  y[6] = combine(conj(f2), conj(g2));
  y[7] = combine(conj(f1), conj(g1));
}

// Real-input 16-point transform V[0..8] from the 8-point transforms of the even and odd samples.
inline void real16(const double* v, Cx* out) {
  double ev[8], od[8];
#pragma GCC unroll 32
  for (int j = 0; j < 8; ++j) {
    ev[j] = v[2 * j];
    od[j] = v[2 * j + 1];
  }
  double e0, e4, o0, o4;
  Cx e1, e2, e3, o1, o2, o3;
  real8(ev, e0, e4, e1, e2, e3);
  real8(od, o0, o4, o1, o2, o3);
  Cx e[8] = {{e0, 0.0}, e1, e2, e3, {e4, 0.0}, conj(e3), conj(e2), conj(e1)};
  Cx o[8] = {{o0, 0.0}, o1, o2, o3, {o4, 0.0}, conj(o3), conj(o2), conj(o1)};
  static constexpr double kCos[9] = {1.0, kC8, kH, kS8, 0.0, -kS8, -kH, -kC8, -1.0};
  static constexpr double kSin[9] = {0.0, kS8, kH, kC8, 1.0, kC8, kH, kS8, 0.0};
#pragma GCC unroll 32
  for (int n = 0; n <= 8; ++n) {
    Cx t = rot(o[n & 7], kCos[n], kSin[n]);
    out[n] = add(e[n & 7], t);
  }
}


inline Cx load(const double* p, int k) { return {p[2 * k], p[2 * k + 1]}; }

template <int kPoints>
inline void storeAll(const Cx* y, double* dst, double scale, bool scaleOut) {
#pragma GCC unroll 32
  for (int k = 0; k < kPoints; ++k) {
    dst[2 * k] = scaleOut ? y[k].re * scale : y[k].re;
    dst[2 * k + 1] = scaleOut ? y[k].im * scale : y[k].im;
  }
}

template <int kPoints>
inline void loadAll(const double* src, Cx* x, double scale, bool scaleIn) {
#pragma GCC unroll 32
  for (int k = 0; k < kPoints; ++k) {
    x[k] = load(src, k);
    if (scaleIn) x[k] = {x[k].re * scale, x[k].im * scale};
  }
}

inline void cplx4(const Cx* x, Cx* y) { f4(x[0], x[1], x[2], x[3], y); }

inline void cplx16Portable(const Cx* x, Cx* y) {
  double re[16], im[16];
#pragma GCC unroll 32
  for (int j = 0; j < 16; ++j) {
    re[j] = x[j].re;
    im[j] = x[j].im;
  }
  Cx f[9], g[9];
  real16(re, f);
  real16(im, g);
  y[0] = {f[0].re, g[0].re};
  y[8] = {f[8].re, g[8].re};
#pragma GCC unroll 32
  for (int n = 1; n < 8; ++n) {
    y[n] = combine(f[n], g[n]);
    y[16 - n] = combine(conj(f[n]), conj(g[n]));
  }
}


// Level-4 8-point form: two 4-point transforms and a rotated combination (four products at every n).
inline void cplx8Wide(const Cx* x, Cx* y) {
  Cx e[4], o[4];
  f4(x[0], x[2], x[4], x[6], e);
  f4(x[1], x[3], x[5], x[7], o);
  static constexpr double kCos[4] = {1.0, kH, 0.0, -kH};
  static constexpr double kSin[4] = {0.0, kH, 1.0, kH};
#pragma GCC unroll 32
  for (int n = 0; n < 4; ++n) {
    Cx t = rot(o[n], kCos[n], kSin[n]);
    y[n] = add(e[n], t);
    y[n + 4] = sub(e[n], t);
  }
}

// The 32-point codelet with one complex value per 128-bit register (its steps in FFTInverseCodelet32.h).
// Every lane operation is the scalar operation of the forms above, so the bits are those of the scalar
// formulation.
using V2 = __m128d;
using Steps2 = Codelet32Steps<CxLanes2>;

inline V2 vRot(V2 z, double c, double s) {
  return _mm_add_pd(_mm_mul_pd(z, _mm_set1_pd(c)), _mm_mul_pd(CxLanes2::swap(z), _mm_set_pd(s, -s)));
}

template <bool kScaleIn, bool kScaleOut>
inline void vcplx32(const double* src, double* dst, double scale) {
  const V2 sc = _mm_set1_pd(scale);
  V2 x[32];
#pragma GCC unroll 32
  for (int j = 0; j < 32; ++j) {
    x[j] = _mm_loadu_pd(src + 2 * j);
    if (kScaleIn) x[j] = _mm_mul_pd(x[j], sc);
  }
  V2 b[8][4];
#pragma GCC unroll 32
  for (int j = 0; j < 8; ++j) Steps2::f4(x[j], x[j + 8], x[j + 16], x[j + 24], b[j]);
  V2 y[32];
#pragma GCC unroll 32
  for (int m = 0; m < 4; ++m) {
    V2 u[8], z[8];
#pragma GCC unroll 32
    for (int j = 0; j < 8; ++j) {
      const int t = j * m;
      u[j] = t == 0 ? b[j][m] : vRot(b[j][m], kTurn32.c[t], kTurn32.s[t]);
    }
    Steps2::g8(u, z);
#pragma GCC unroll 32
    for (int q = 0; q < 8; ++q) y[m + 4 * q] = z[q];
  }
#pragma GCC unroll 32
  for (int j = 0; j < 32; ++j) _mm_storeu_pd(dst + 2 * j, kScaleOut ? _mm_mul_pd(y[j], sc) : y[j]);
}

// Level-4 16-point form (four-step 4 x 4) on the same registers; the same operations as cplx16Wide.
template <bool kScaleIn>
inline void vcplx16Wide(const double* src, double* dst, double scale) {
  const V2 sc = _mm_set1_pd(scale);
  V2 x[16];
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    x[j] = _mm_loadu_pd(src + 2 * j);
    if (kScaleIn) x[j] = _mm_mul_pd(x[j], sc);
  }
  V2 b[4][4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) Steps2::f4(x[j], x[j + 4], x[j + 8], x[j + 12], b[j]);
  V2 y[16];
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    V2 u[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const int t = 2 * j * m;
      u[j] = t == 0 ? b[j][m] : vRot(b[j][m], kTurn32.c[t], kTurn32.s[t]);
    }
    V2 z[4];
    Steps2::f4(u[0], u[1], u[2], u[3], z);
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) y[m + 4 * q] = z[q];
  }
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) _mm_storeu_pd(dst + 2 * j, y[j]);
}

enum class ScaleAt { none, output, input };

template <int kPoints, void (*kCore)(const Cx*, Cx*), ScaleAt kAt>
inline void runComplex(const double* src, double* dst, double scale) {
  Cx x[kPoints], y[kPoints];
  loadAll<kPoints>(src, x, scale, kAt == ScaleAt::input);
  kCore(x, y);
  storeAll<kPoints>(y, dst, scale, kAt == ScaleAt::output);
}

}  // namespace

void fftCplxInverseOrder2(const double* src, double* dst) { runComplex<4, cplx4, ScaleAt::none>(src, dst, 1.0); }
void fftCplxInverseOrder3(const double* src, double* dst) { runComplex<8, g8, ScaleAt::none>(src, dst, 1.0); }
void fftCplxInverseOrder4(const double* src, double* dst) {
  runComplex<16, cplx16Portable, ScaleAt::none>(src, dst, 1.0);
}
void fftCplxInverseOrder5(const double* src, double* dst) { vcplx32<false, false>(src, dst, 1.0); }

void fftCplxInverseOrder2Scaled(const double* src, double* dst, double scale) {
  runComplex<4, cplx4, ScaleAt::output>(src, dst, scale);
}
void fftCplxInverseOrder3Scaled(const double* src, double* dst, double scale) {
  runComplex<8, g8, ScaleAt::output>(src, dst, scale);
}
void fftCplxInverseOrder4Scaled(const double* src, double* dst, double scale) {
  runComplex<16, cplx16Portable, ScaleAt::output>(src, dst, scale);
}
void fftCplxInverseOrder5Scaled(const double* src, double* dst, double scale) {
  vcplx32<false, true>(src, dst, scale);
}

void fftCplxInverseOrder3Wide(const double* src, double* dst) {
  runComplex<8, cplx8Wide, ScaleAt::none>(src, dst, 1.0);
}
void fftCplxInverseOrder4Wide(const double* src, double* dst) { vcplx16Wide<false>(src, dst, 1.0); }
void fftCplxInverseOrder3WideScaled(const double* src, double* dst, double scale) {
  runComplex<8, cplx8Wide, ScaleAt::input>(src, dst, scale);
}
void fftCplxInverseOrder4WideScaled(const double* src, double* dst, double scale) {
  vcplx16Wide<true>(src, dst, scale);
}

}  // namespace qel
