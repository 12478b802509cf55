// Straight-line inverse real transforms of 4, 8, 16 and 32 points: packed spectrum in, real samples out.
// Every level runs these same scalar routines, so all levels agree bit for bit. The operation order is
// fixed (even part by recursion, odd part from pairs of mirrored bins, then one butterfly), and the scaled
// twins multiply each first-stage value by the scale as soon as it is formed.
#include "Kernels/FFTInverse.h"
#include "Kernels/FFTInverseConstants.h"

namespace qel {
namespace {

using namespace fftinv;

// Identity or multiplication by the scale factor, chosen at compile time.
template <bool kScaled>
struct Scaler {
  double scale;
  double operator()(double v) const { return kScaled ? v * scale : v; }
};

// Rotation of (A, B) by an angle with the given cosine and sine: two products and one sum each.
inline void rotate(double a, double b, double c, double s, double& p, double& u) {
  p = c * a - s * b;
  u = c * b + s * a;
}

// The four rows of a pair of bin pairs. Each pair value set is (a, b, c, d) = (Rk + Rm, Rk - Rm, Ik + Im,
// Ik - Im), already scaled where the scaled twin asks for it.
struct PairValues {
  double a, b, c, d;
};

template <bool kScaled>
inline PairValues pairValues(const double* s, int k, int m, Scaler<kScaled> sc) {
  double rk = s[2 * k], ik = s[2 * k + 1], rm = s[2 * m], im = s[2 * m + 1];
  return {sc(rk + rm), sc(rk - rm), sc(ik + im), sc(ik - im)};
}

inline void rows(const PairValues& p, const PairValues& q, double a[4], double b[4]) {
  a[0] = p.a + q.a;
  b[0] = p.d + q.d;
  a[1] = p.b - q.c;
  b[1] = p.c + q.b;
  a[2] = p.a - q.a;
  b[2] = p.d - q.d;
  a[3] = p.b + q.c;
  b[3] = p.c - q.b;
}

// Inverse of the packed spectrum of 4 points; y receives 4 values.
template <bool kScaled>
inline void core4(double x0, double xh, double r1, double i1, double* y, Scaler<kScaled> sc) {
  double e0 = sc(x0 + xh), e1 = sc(x0 - xh);
  double o0 = sc(2.0 * r1), o1 = sc(2.0 * i1);
  y[0] = e0 + o0;
  y[1] = e1 - o1;
  y[2] = e0 - o0;
  y[3] = e1 + o1;
}

template <bool kScaled>
inline void core8(const double* s, double* y, Scaler<kScaled> sc) {
  double e[4];
  core4(s[0], s[1], s[4], s[5], e, sc);
  PairValues p = pairValues(s, 1, 3, sc);
  double o[4];
  o[0] = 2.0 * p.a;
  o[1] = kQ2 * (p.b - p.c);
  o[2] = -(2.0 * p.d);
  o[3] = -(kQ2 * (p.b + p.c));
#pragma GCC unroll 32
  for (int n = 0; n < 4; ++n) {
    y[n] = e[n] + o[n];
    y[n + 4] = e[n] - o[n];
  }
}

template <bool kScaled>
inline void core16(const double* s, double* y, Scaler<kScaled> sc) {
  double ev[8] = {s[0], s[1], s[4], s[5], s[8], s[9], s[12], s[13]};
  double e[8];
  core8(ev, e, sc);
  double a[4], b[4];
  rows(pairValues(s, 1, 7, sc), pairValues(s, 5, 3, sc), a, b);
  double p[4], u[4];
  p[0] = a[0];
  u[0] = b[0];
  rotate(a[1], b[1], kC8, kS8, p[1], u[1]);
  p[2] = kH * (a[2] - b[2]);
  u[2] = kH * (a[2] + b[2]);
  rotate(a[3], b[3], kS8, kC8, p[3], u[3]);
  double o[8];
#pragma GCC unroll 32
  for (int j = 0; j < 4; ++j) {
    o[j] = 2.0 * p[j];
    o[j + 4] = -(2.0 * u[j]);
  }
#pragma GCC unroll 32
  for (int n = 0; n < 8; ++n) {
    y[n] = e[n] + o[n];
    y[n + 8] = e[n] - o[n];
  }
}

template <bool kScaled>
inline void core32(const double* s, double* y, Scaler<kScaled> sc) {
  double ev[16];
  ev[0] = s[0];
  ev[1] = s[1];
#pragma GCC unroll 32
  for (int k = 1; k < 8; ++k) {
    ev[2 * k] = s[4 * k];
    ev[2 * k + 1] = s[4 * k + 1];
  }
  double e[16];
  core16(ev, e, sc);
  double a[4], b[4], a2[4], b2[4];
  rows(pairValues(s, 1, 15, sc), pairValues(s, 9, 7, sc), a, b);
  rows(pairValues(s, 3, 13, sc), pairValues(s, 11, 5, sc), a2, b2);
  double p[4], u[4], q[4], v[4];
  p[0] = a[0];
  u[0] = b[0];
  q[0] = a2[0];
  v[0] = b2[0];
  rotate(a[1], b[1], kC16, kS16, p[1], u[1]);
  rotate(a[2], b[2], kC8, kS8, p[2], u[2]);
  rotate(a[3], b[3], kC316, kS316, p[3], u[3]);
  rotate(a2[1], b2[1], kC316, kS316, q[1], v[1]);
  rotate(a2[2], b2[2], kS8, kC8, q[2], v[2]);
  rotate(a2[3], b2[3], -kS16, kC16, q[3], v[3]);
  double o[16];
#pragma GCC unroll 32
  for (int j = 0; j < 4; ++j) {
    double d = p[j] - q[j], t = u[j] + v[j];
    o[j] = 2.0 * (p[j] + q[j]);
    o[j + 4] = kQ2 * (d - t);
    o[j + 8] = -(2.0 * (u[j] - v[j]));
    o[j + 12] = -(kQ2 * (d + t));
  }
#pragma GCC unroll 32
  for (int n = 0; n < 16; ++n) {
    y[n] = e[n] + o[n];
    y[n + 16] = e[n] - o[n];
  }
}

// All inputs are read into locals before the first output is written, so src == dst is safe.
template <int kPoints, bool kScaled>
inline void runReal(const double* src, double* dst, double scale) {
  Scaler<kScaled> sc{scale};
  double y[kPoints];
  if constexpr (kPoints == 4) {
    core4(src[0], src[1], src[2], src[3], y, sc);
  } else if constexpr (kPoints == 8) {
    core8(src, y, sc);
  } else if constexpr (kPoints == 16) {
    core16(src, y, sc);
  } else {
    core32(src, y, sc);
  }
#pragma GCC unroll 32
  for (int n = 0; n < kPoints; ++n) dst[n] = y[n];
}

}  // namespace

void fftRealInverseOrder2(const double* src, double* dst) { runReal<4, false>(src, dst, 1.0); }
void fftRealInverseOrder3(const double* src, double* dst) { runReal<8, false>(src, dst, 1.0); }
void fftRealInverseOrder4(const double* src, double* dst) { runReal<16, false>(src, dst, 1.0); }
void fftRealInverseOrder5(const double* src, double* dst) { runReal<32, false>(src, dst, 1.0); }

void fftRealInverseOrder2Scaled(const double* src, double* dst, double scale) {
  runReal<4, true>(src, dst, scale);
}
void fftRealInverseOrder3Scaled(const double* src, double* dst, double scale) {
  runReal<8, true>(src, dst, scale);
}
void fftRealInverseOrder4Scaled(const double* src, double* dst, double scale) {
  runReal<16, true>(src, dst, scale);
}
void fftRealInverseOrder5Scaled(const double* src, double* dst, double scale) {
  runReal<32, true>(src, dst, scale);
}

}  // namespace qel
