// The complex inverse transforms behind the inverse real FFT, written once over a vector shape V (VecPair or
// VecQuad, see FFTInverseVector.h) and compiled once per level family. Included only by the translation
// units that define a level's inverse body; everything has internal linkage.
//
// Data between passes use the paired layout of lane groups of G = V::G complex values (G real parts, then
// G imaginary parts). A pass of radix R combines R sub-transforms of length L held in consecutive runs of
// one block of R * L values; the run at position s holds phase rev(s), so the input at position s is turned
// by the conjugate of the stored twiddle of phase rev(s) (slot rev(s) - 1). The stored twiddles carry the
// negative exponent; multiplying by their conjugates gives the inverse's positive one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Kernels/FFTInverseConstants.h"
#include "Kernels/FFTInverseVector.h"
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelSimd.h"

namespace {

// Slot (rev(s) - 1) of the stored twiddle that position s uses (s > 0).
template <int R>
constexpr int twiddleSlot(int s) {
  return R == 4 ? (s == 1 ? 1 : s == 2 ? 0 : 2) : ((s & 1) << 2 | (s & 2) | (s >> 2 & 1)) - 1;
}
static_assert(twiddleSlot<8>(1) == 3 && twiddleSlot<8>(3) == 5 && twiddleSlot<8>(6) == 2);

// ---------------------------------------------------------------------------------------------------------
// Passes on the paired layout, G consecutive positions per vector.

template <class V>
QEL_KERNEL_INLINE void conjMul(typename V::R& xr, typename V::R& xi, typename V::R wr, typename V::R wi) {
  typename V::R r = V::add(V::mul(xr, wr), V::mul(xi, wi));
  typename V::R i = V::sub(V::mul(xi, wr), V::mul(xr, wi));
  xr = r;
  xi = i;
}

template <class V>
QEL_KERNEL_INLINE void vButterfly4(typename V::R* xr, typename V::R* xi) {
  using T = typename V::R;
  T ar = V::add(xr[0], xr[1]), ai = V::add(xi[0], xi[1]);
  T br = V::sub(xr[0], xr[1]), bi = V::sub(xi[0], xi[1]);
  T cr = V::add(xr[2], xr[3]), ci = V::add(xi[2], xi[3]);
  T dr = V::sub(xr[2], xr[3]), di = V::sub(xi[2], xi[3]);
  xr[0] = V::add(ar, cr);
  xi[0] = V::add(ai, ci);
  xr[1] = V::sub(br, di);
  xi[1] = V::add(bi, dr);
  xr[2] = V::sub(ar, cr);
  xi[2] = V::sub(ai, ci);
  xr[3] = V::add(br, di);
  xi[3] = V::sub(bi, dr);
}

template <class V>
QEL_KERNEL_INLINE void vButterfly8(typename V::R* xr, typename V::R* xi, typename V::R c) {
  using T = typename V::R;
  vButterfly4<V>(xr, xi);
  vButterfly4<V>(xr + 4, xi + 4);
  // Turn b1 by e^(i pi/4), b2 by i, b3 by e^(3 i pi/4).
  T t1r = V::mul(V::sub(xr[5], xi[5]), c);
  T t1i = V::mul(V::add(xr[5], xi[5]), c);
  T s3 = V::mul(V::add(xr[7], xi[7]), c);  // the real part is -s3
  T t3i = V::mul(V::sub(xr[7], xi[7]), c);
  T b0r = xr[4], b0i = xi[4], b2r = xr[6], b2i = xi[6];
  xr[4] = V::sub(xr[0], b0r);
  xi[4] = V::sub(xi[0], b0i);
  xr[0] = V::add(xr[0], b0r);
  xi[0] = V::add(xi[0], b0i);
  xr[5] = V::sub(xr[1], t1r);
  xi[5] = V::sub(xi[1], t1i);
  xr[1] = V::add(xr[1], t1r);
  xi[1] = V::add(xi[1], t1i);
  xr[6] = V::add(xr[2], b2i);
  xi[6] = V::sub(xi[2], b2r);
  xr[2] = V::sub(xr[2], b2i);
  xi[2] = V::add(xi[2], b2r);
  xr[7] = V::add(xr[3], s3);
  xi[7] = V::sub(xi[3], t3i);
  xr[3] = V::sub(xr[3], s3);
  xi[3] = V::add(xi[3], t3i);
}

// One pass of radix R over `blocks` blocks of R * L values. Reads `in` in the paired layout and writes `out`
// in the paired layout, or as interleaved pairs when kInterleave (the last pass of the medium transform).
// in == out is allowed. The twiddles of one position group take (R - 1) * 2G doubles; every block reuses
// the same L * (R - 1) twiddles.
// Radix-8 passes over runs of one vector (L = G) take a copy compiled for that run length, where the inner
// loop is a single straight group per block (the radix-8 pass after a first radix-4 pass, as in the real
// inverses of 4096 and 16384 points; the one of 4096 points measured about 4 per cent faster). kLen: the run length when fixed at compile time, else 0.
// The butterflies are forced inline: with the extra copy the compiler otherwise calls vButterfly8 out of
// line, which made every radix-8 pass about a quarter slower.
template <class V, int R, bool kInterleave, size_t kLen = 0>
void radixPass(const double* in, double* out, size_t blocks, size_t runLen, const double* tw, double c8) {
  using T = typename V::R;
  constexpr int G = V::G;
  if constexpr (kLen == 0 && R == 8) {
    if (runLen == G) return radixPass<V, R, kInterleave, G>(in, out, blocks, runLen, tw, c8);
  }
  const size_t len = kLen != 0 ? kLen : runLen;
  const T c = V::set1(c8);
  for (size_t b = 0; b < blocks; ++b) {
    const double* bi = in + 2 * b * R * len;
    double* bo = out + 2 * b * R * len;
    const double* w = tw;
    for (size_t k = 0; k < len; k += G, w += (R - 1) * 2 * G) {
      T xr[R], xi[R];
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        const double* p = bi + 2 * (s * len + k);
        xr[s] = V::load(p);
        xi[s] = V::load(p + G);
      }
#pragma GCC unroll 8
      for (int s = 1; s < R; ++s) {
        const double* ws = w + twiddleSlot<R>(s) * 2 * G;
        conjMul<V>(xr[s], xi[s], V::load(ws), V::load(ws + G));
      }
      if constexpr (R == 4) {
        vButterfly4<V>(xr, xi);
      } else {
        vButterfly8<V>(xr, xi, c);
      }
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        double* p = bo + 2 * (s * len + k);
        if constexpr (kInterleave) {
          V::storeInterleaved(p, xr[s], xi[s]);
        } else {
          V::store(p, xr[s]);
          V::store(p + G, xi[s]);
        }
      }
    }
  }
}

template <class V, bool kInterleave>
inline void runPass(int radix, const double* in, double* out, size_t blocks, size_t len, const double* tw,
                    double c8) {
  if (radix == 8) {
    radixPass<V, 8, kInterleave>(in, out, blocks, len, tw, c8);
  } else {
    radixPass<V, 4, kInterleave>(in, out, blocks, len, tw, c8);
  }
}

// First pass without twiddles: n / R butterflies whose outputs go to positions R t .. R t + R - 1 in the
// paired layout of lane groups of G. kReorder: the reordering pass of the medium transform. Butterfly t
// has the base j = rev(t) (the index table's entry, over log2(n / R) bits) and reads j, j + n/2, j + n/4,
// j + 3n/4 (and for radix 8 the same from j + n/8). The butterflies are taken in the order of their bases,
// so that neighbouring butterflies share the cache lines of their inputs; each writes its own outputs,
// so the order changes no value. Otherwise the inputs are already bit-reversed and butterfly t takes the
// R consecutive points from R t. `out` may be `src` only in that case.

// Two butterflies at a time, one per lane of a 128-bit vector (bases j, j + 1 with j even).
template <int G, int R, bool kReorder>
void firstPass(const double* src, double* out, size_t n, double c8) {
  using T = VecPair::R;
  const size_t count = n / R;
  const int bits = qel::fftLog2Ceil(count);
  const size_t h = n / 2, q = n / 4, e = n / 8;
  const size_t offset[8] = {0, h, q, q + h, e, e + h, e + q, e + q + h};
  const T c = VecPair::set1(c8);
  for (size_t i = 0; i < count; i += 2) {
    T xr[R], xi[R];
    size_t t0 = i, t1 = i + 1;
    if constexpr (kReorder) {
      t0 = qel::fftReverseBits(i, bits);
      t1 = t0 + count / 2;
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        T a = _mm_loadu_pd(src + 2 * (i + offset[s]));
        T b = _mm_loadu_pd(src + 2 * (i + 1 + offset[s]));
        xr[s] = _mm_unpacklo_pd(a, b);
        xi[s] = _mm_unpackhi_pd(a, b);
      }
    } else {
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        T a = _mm_loadu_pd(src + 2 * (R * i + s));
        T b = _mm_loadu_pd(src + 2 * (R * i + R + s));
        xr[s] = _mm_unpacklo_pd(a, b);
        xi[s] = _mm_unpackhi_pd(a, b);
      }
    }
    if constexpr (R == 4) {
      vButterfly4<VecPair>(xr, xi);
    } else {
      vButterfly8<VecPair>(xr, xi, c);
    }
    double* o0 = out + 2 * R * t0;
    double* o1 = out + 2 * R * t1;
#pragma GCC unroll 8
    for (int g = 0; g < R; g += G) {
      if constexpr (G == 2) {
        _mm_storeu_pd(o0 + 2 * g, _mm_unpacklo_pd(xr[g], xr[g + 1]));
        _mm_storeu_pd(o0 + 2 * g + 2, _mm_unpacklo_pd(xi[g], xi[g + 1]));
        _mm_storeu_pd(o1 + 2 * g, _mm_unpackhi_pd(xr[g], xr[g + 1]));
        _mm_storeu_pd(o1 + 2 * g + 2, _mm_unpackhi_pd(xi[g], xi[g + 1]));
      } else {
        _mm_storeu_pd(o0 + 2 * g, _mm_unpacklo_pd(xr[g], xr[g + 1]));
        _mm_storeu_pd(o0 + 2 * g + 2, _mm_unpacklo_pd(xr[g + 2], xr[g + 3]));
        _mm_storeu_pd(o0 + 2 * g + 4, _mm_unpacklo_pd(xi[g], xi[g + 1]));
        _mm_storeu_pd(o0 + 2 * g + 6, _mm_unpacklo_pd(xi[g + 2], xi[g + 3]));
        _mm_storeu_pd(o1 + 2 * g, _mm_unpackhi_pd(xr[g], xr[g + 1]));
        _mm_storeu_pd(o1 + 2 * g + 2, _mm_unpackhi_pd(xr[g + 2], xr[g + 3]));
        _mm_storeu_pd(o1 + 2 * g + 4, _mm_unpackhi_pd(xi[g], xi[g + 1]));
        _mm_storeu_pd(o1 + 2 * g + 6, _mm_unpackhi_pd(xi[g + 2], xi[g + 3]));
      }
    }
  }
}

#if defined(__AVX__)
// Four butterflies at a time (level 4). Reordering: bases j .. j + 3 (j a multiple of 4, in the tile order
// of FftQuadTileOrder), whose inputs are four consecutive points, loaded as two vectors; the lanes then
// hold the bases j, j + 2, j + 1, j + 3. kLaneGroups: the points come as the level-4 split leaves them,
// each group of four already as real and imaginary parts in that lane order (inverseSplitToLaneGroups).
// The outputs are transposed back so that each butterfly writes its own lane groups of four.
template <int R, bool kReorder, bool kLaneGroups = false>
void firstPassQuad(const double* src, double* out, size_t n, double c8) {
  static_assert(kReorder || !kLaneGroups);
  using T = __m256d;
  const size_t count = n / R;
  const int bits = qel::fftLog2Ceil(count);
  const size_t h = n / 2, q = n / 4, e = n / 8;
  const size_t offset[8] = {0, h, q, q + h, e, e + h, e + q, e + q + h};
  const T c = VecQuad::set1(c8);
  const qel::FftQuadTileOrder order(static_cast<int64_t>(count));
  for (size_t q = 0; q < count / 4; ++q) {
    T xr[R], xi[R];
    double* lane[4];  // output block of the butterfly in each lane
    const size_t i = kReorder ? static_cast<size_t>(order.base(static_cast<int64_t>(q))) : 4 * q;
    if constexpr (kReorder) {
      const size_t t = qel::fftReverseBits(i, bits);
      lane[0] = out + 2 * R * t;
      lane[1] = out + 2 * R * (t + count / 4);
      lane[2] = out + 2 * R * (t + count / 2);
      lane[3] = out + 2 * R * (t + 3 * count / 4);
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        T a = _mm256_loadu_pd(src + 2 * (i + offset[s]));
        T b = _mm256_loadu_pd(src + 2 * (i + 2 + offset[s]));
        if constexpr (kLaneGroups) {
          xr[s] = a;
          xi[s] = b;
        } else {
          xr[s] = _mm256_unpacklo_pd(a, b);
          xi[s] = _mm256_unpackhi_pd(a, b);
        }
      }
    } else {
#pragma GCC unroll 4
      for (int b = 0; b < 4; ++b) lane[b] = out + 2 * R * (i + b);
#pragma GCC unroll 8
      for (int s = 0; s < R; ++s) {
        const double* p = src + 2 * (R * i + s);
        T v02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 4 * R), 1);
        T v13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2 * R)), _mm_loadu_pd(p + 6 * R), 1);
        xr[s] = _mm256_unpacklo_pd(v02, v13);
        xi[s] = _mm256_unpackhi_pd(v02, v13);
      }
    }
    if constexpr (R == 4) {
      vButterfly4<VecQuad>(xr, xi);
    } else {
      vButterfly8<VecQuad>(xr, xi, c);
    }
#pragma GCC unroll 2
    for (int g = 0; g < R; g += 4) qel::vstoreLaneGroups(lane, 2 * g, xr + g, xi + g);
  }
}
#endif

// Dispatches the first pass to the widest form of the vector shape. kLaneGroups input exists only at level 4;
// the two-lane shape is never given it.
template <class V, int R, bool kReorder, bool kLaneGroups = false>
inline void runFirstPass(const double* src, double* out, size_t n, double c8) {
#if defined(__AVX__)
  if constexpr (V::G == 4) {
    firstPassQuad<R, kReorder, kLaneGroups>(src, out, n, c8);
    return;
  }
#endif
  if constexpr (!kLaneGroups) firstPass<V::G, R, kReorder>(src, out, n, c8);
}

// ---------------------------------------------------------------------------------------------------------
// Medium-order complex inverse: n interleaved points (or, kLaneGroups, the lane groups of the level-4
// split) from `src` to `dst` (may be the same block) through the scratch `work` (n * 16 bytes), which
// receives the reordering pass. plan[0] is its radix.
template <class V, bool kLaneGroups = false>
void complexInverseMedium(const double* src, double* dst, size_t n, const double* twiddles, double* work,
                          const int* plan, int passes) {
  const double c8 = qel::fftinv::kMediumH;
  if (plan[0] == 8) {
    runFirstPass<V, 8, true, kLaneGroups>(src, work, n, c8);
  } else {
    runFirstPass<V, 4, true, kLaneGroups>(src, work, n, c8);
  }
  // The second pass moves the data back into dst (still paired); the remaining passes then run in place
  // there, so the later passes touch one block instead of two. The last pass writes interleaved pairs over
  // the lane groups it has just read.
  size_t len = static_cast<size_t>(plan[0]);
  const double* tw = twiddles;
  int p = 1;
  // Long transforms take the passes whose blocks fit in 1024 points (16 KiB) chunk by chunk, so that those
  // passes work in the first-level cache; every block lies inside one chunk and is transformed by the same
  // operations, so the result is that of the passes over the whole area. The last pass is never chunked.
  constexpr size_t kChunk = 1024;
  if (n > kChunk) {
    int chunkPasses = 0;
    size_t span = len;
    while (p + chunkPasses < passes - 1 && plan[p + chunkPasses] * span <= kChunk) {
      span *= static_cast<size_t>(plan[p + chunkPasses++]);
    }
    if (chunkPasses > 0) {
      const double* next = tw;
      for (size_t c0 = 0; c0 < n; c0 += kChunk) {
        const double* t = tw;
        size_t l = len;
        for (int i = 0; i < chunkPasses; ++i) {
          const int radix = plan[p + i];
          const double* in = (p + i == 1 ? work : dst) + 2 * c0;
          runPass<V, false>(radix, in, dst + 2 * c0, kChunk / (radix * l), l, t, c8);
          t += 2 * l * (radix - 1);
          l *= static_cast<size_t>(radix);
        }
        next = t;
      }
      tw = next;
      len = span;
      p += chunkPasses;
    }
  }
  for (; p < passes; ++p) {
    const int radix = plan[p];
    const size_t blocks = n / (radix * len);
    const double* in = p == 1 ? work : dst;
    if (p == passes - 1) {
      runPass<V, true>(radix, in, dst, blocks, len, tw, c8);
    } else {
      runPass<V, false>(radix, in, dst, blocks, len, tw, c8);
    }
    tw += 2 * len * (radix - 1);
    len *= radix;
  }
}

// The radix kernel of the large transform: l points already in bit-reversed order, transformed in place;
// the result stays in the paired layout.
template <class V>
void complexInverseKernel(double* data, size_t l, const double* twiddles, const int* plan, int passes) {
  const double c8 = qel::fftinv::kMediumH;
  if (plan[0] == 8) {
    runFirstPass<V, 8, false>(data, data, l, c8);
  } else {
    runFirstPass<V, 4, false>(data, data, l, c8);
  }
  size_t len = static_cast<size_t>(plan[0]);
  const double* tw = twiddles;
  for (int p = 1; p < passes; ++p) {
    const int radix = plan[p];
    runPass<V, false>(radix, data, data, l / (radix * len), len, tw, c8);
    tw += 2 * len * (radix - 1);
    len *= radix;
  }
}

// Last radix-4 pass of a strip (one group): two radix-2 steps with the stored twiddles wa (phase 1) and
// wb (phase 2) of the first half of the columns; the second half reuses them turned by an eighth and a
// quarter turn.
template <class V>
void compactRadix4Pass(double* data, size_t u, const double* tw) {
  using T = typename V::R;
  constexpr int G = V::G;
  const size_t half = u / 2;
  const T h = V::set1(qel::fftinv::kH);
  const T zero = V::set1(0.0);
  auto step = [&](size_t j, T war, T wai, T wbr, T wbi) {
    double* p0 = data + 2 * j;
    double* p1 = data + 2 * (j + u);
    double* p2 = data + 2 * (j + 2 * u);
    double* p3 = data + 2 * (j + 3 * u);
    T x0r = V::load(p0), x0i = V::load(p0 + G);
    T x1r = V::load(p1), x1i = V::load(p1 + G);
    T x2r = V::load(p2), x2i = V::load(p2 + G);
    T x3r = V::load(p3), x3i = V::load(p3 + G);
    conjMul<V>(x1r, x1i, wbr, wbi);
    conjMul<V>(x3r, x3i, wbr, wbi);
    T e0r = V::add(x0r, x1r), e0i = V::add(x0i, x1i);
    T e1r = V::sub(x0r, x1r), e1i = V::sub(x0i, x1i);
    T sr = V::add(x2r, x3r), si = V::add(x2i, x3i);
    T tr = V::sub(x2r, x3r), ti = V::sub(x2i, x3i);
    conjMul<V>(sr, si, war, wai);
    conjMul<V>(tr, ti, war, wai);
    V::store(p0, V::add(e0r, sr));
    V::store(p0 + G, V::add(e0i, si));
    V::store(p2, V::sub(e0r, sr));
    V::store(p2 + G, V::sub(e0i, si));
    V::store(p1, V::sub(e1r, ti));
    V::store(p1 + G, V::add(e1i, tr));
    V::store(p3, V::add(e1r, ti));
    V::store(p3 + G, V::sub(e1i, tr));
  };
  for (size_t j = 0; j < half; j += G, tw += 4 * G) {
    T war = V::load(tw), wai = V::load(tw + G), wbr = V::load(tw + 2 * G), wbi = V::load(tw + 3 * G);
    step(j, war, wai, wbr, wbi);
    // Columns j + u/2 stand for k + M/8: wa turns by e^(-i pi/4), wb by -i.
    T war2 = V::mul(V::add(war, wai), h);
    T wai2 = V::mul(V::sub(wai, war), h);
    step(j + half, war2, wai2, wbi, V::sub(zero, wbr));
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// Split step: folds bins 1 .. n-1 of the packed spectrum (n = N/2 complex bins) into the half-length
// complex spectrum, two front and two mirrored bins per half step. Each half step reads its four bins
// before it writes the same four positions, so src == dst is safe; bin n/2 is its own mirror and is
// written twice with the same value.
//   A = X[k] + conj X[n-k], B = X[k] - conj X[n-k], with the stored w(k) = e^(-2 pi i k / N):
//   P = Im w Re B - Re w Im B, Q = Re w Re B + Im w Im B,
//   Y[k] = (Re A + P, Im A + Q), Y[n-k] = (Re A - P, Q - Im A).
// One bin k and its mirror n - k, one complex value per register. (P, Q) = Im w * B + Re w * (i B), which is
// the formula above with the products taken in the same pairs.
inline void splitBin(const double* src, double* dst, size_t n, size_t k, __m128d wr, __m128d wi) {
  const __m128d negHi = _mm_set_pd(-0.0, 0.0);
  __m128d x = _mm_loadu_pd(src + 2 * k);
  __m128d m = _mm_xor_pd(_mm_loadu_pd(src + 2 * (n - k)), negHi);  // conj X[n-k]
  __m128d a = _mm_add_pd(x, m);
  __m128d b = _mm_sub_pd(x, m);
  __m128d pq = _mm_add_pd(_mm_mul_pd(wi, b), _mm_mul_pd(wr, cxMulI(b)));
  _mm_storeu_pd(dst + 2 * k, _mm_add_pd(a, pq));
  _mm_storeu_pd(dst + 2 * (n - k), _mm_xor_pd(_mm_sub_pd(a, pq), negHi));
}

// Two consecutive bins with their mirrors; all four bins are read before any is written.
inline void splitTwoBins(const double* src, double* dst, size_t n, size_t k, const double* w) {
  const __m128d negHi = _mm_set_pd(-0.0, 0.0);
  __m128d x0 = _mm_loadu_pd(src + 2 * k), x1 = _mm_loadu_pd(src + 2 * k + 2);
  __m128d m0 = _mm_xor_pd(_mm_loadu_pd(src + 2 * (n - k)), negHi);
  __m128d m1 = _mm_xor_pd(_mm_loadu_pd(src + 2 * (n - k - 1)), negHi);
  __m128d a0 = _mm_add_pd(x0, m0), b0 = _mm_sub_pd(x0, m0);
  __m128d a1 = _mm_add_pd(x1, m1), b1 = _mm_sub_pd(x1, m1);
  __m128d pq0 = _mm_add_pd(_mm_mul_pd(_mm_load1_pd(w + 2), b0), _mm_mul_pd(_mm_load1_pd(w), cxMulI(b0)));
  __m128d pq1 = _mm_add_pd(_mm_mul_pd(_mm_load1_pd(w + 3), b1), _mm_mul_pd(_mm_load1_pd(w + 1), cxMulI(b1)));
  _mm_storeu_pd(dst + 2 * k, _mm_add_pd(a0, pq0));
  _mm_storeu_pd(dst + 2 * k + 2, _mm_add_pd(a1, pq1));
  _mm_storeu_pd(dst + 2 * (n - k), _mm_xor_pd(_mm_sub_pd(a0, pq0), negHi));
  _mm_storeu_pd(dst + 2 * (n - k - 1), _mm_xor_pd(_mm_sub_pd(a1, pq1), negHi));
}

// Plain table: w(1) .. w(n/2) in blocks (re w(k), re w(k+1), im w(k), im w(k+1)).
inline void inverseSplitPlain(const double* src, double* dst, size_t n, const double* tw) {
  for (size_t k = 1; k <= n / 2; k += 2, tw += 4) {
    splitTwoBins(src, dst, n, k, tw);
  }
}

#if defined(__AVX__)
// Four bins per step at level 4, as interleaved pairs: bins k, k+1 in one register and k+2, k+3 in another,
// their mirrors (halves exchanged) in two more, each complex value going through the operations of
// splitBin in the same order. The twiddles are spread to both doubles of a value from 16-byte broadcasts.
inline void inverseSplitPlainQuad(const double* src, double* dst, size_t n, const double* tw) {
  const __m256d negIm = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
  const __m256d negRe = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  auto swapHalves = [](__m256d v) { return _mm256_permute2f128_pd(v, v, 0x01); };
  for (size_t k = 1; k <= n / 2; k += 4, tw += 8) {
    const double* x = src + 2 * k;
    const double* m = src + 2 * (n - k);
    __m256d xs[2] = {_mm256_loadu_pd(x), _mm256_loadu_pd(x + 4)};  // bins k, k+1 | k+2, k+3
    // conj X[n-k], X[n-k-1] | conj X[n-k-2], X[n-k-3]
    __m256d ms[2] = {_mm256_xor_pd(swapHalves(_mm256_loadu_pd(m - 2)), negIm),
                     _mm256_xor_pd(swapHalves(_mm256_loadu_pd(m - 6)), negIm)};
    __m256d ys[2], zs[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const __m256d w = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(tw + 4 * h));
      const __m256d v = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(tw + 4 * h + 2));
      const __m256d wr = _mm256_permute_pd(w, 0b1100), wi = _mm256_permute_pd(v, 0b1100);
      const __m256d a = _mm256_add_pd(xs[h], ms[h]), b = _mm256_sub_pd(xs[h], ms[h]);
      const __m256d ib = _mm256_xor_pd(_mm256_permute_pd(b, 0b0101), negRe);  // i b
      const __m256d pq = _mm256_add_pd(_mm256_mul_pd(wi, b), _mm256_mul_pd(wr, ib));
      ys[h] = _mm256_add_pd(a, pq);
      zs[h] = swapHalves(_mm256_xor_pd(_mm256_sub_pd(a, pq), negIm));
    }
    double* y = dst + 2 * k;
    double* z = dst + 2 * (n - k);
    _mm256_storeu_pd(y, ys[0]);
    _mm256_storeu_pd(y + 4, ys[1]);
    // The mirrors last: bin n/2 (the last value of the last step on both sides) keeps its mirror-side value.
    _mm256_storeu_pd(z - 2, zs[0]);
    _mm256_storeu_pd(z - 6, zs[1]);
  }
}
#endif

#if defined(__AVX__)
// The split of the level-4 medium orders, leaving its result as the reordering pass reads it: each group of
// points 4g .. 4g + 3 as four real parts, then four imaginary parts, in the lanes (4g, 4g + 2, 4g + 1,
// 4g + 3), so that the pass needs no transposition. Four front bins p .. p + 3 (p a multiple of 4) are taken
// with their mirrors n - p .. n - p - 3 in lanes of the same order. The mirror values straddle two groups:
// lanes 1 to 3 of group n - p - 4 come from the step at p and its lane 0 from the next step, so each step
// carries them over. Every value goes through the operations of splitBin in the same order; the mirrors
// are written after the front bins they were read with, so src == dst is safe.
// Used up to this many points (16 KiB of spectrum).
constexpr size_t kLaneGroupSplitMaxPoints = 1024;
inline void inverseSplitToLaneGroups(const double* src, double* dst, size_t n, const double* tw) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  struct Lanes {
    __m256d r, i;
  };
  // Points p .. p + 3 in the lanes (p, p + 2, p + 1, p + 3).
  auto straight = [&](size_t p) {
    const __m256d a = _mm256_loadu_pd(src + 2 * p), b = _mm256_loadu_pd(src + 2 * p + 4);
    return Lanes{_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
  };
  // Points c, c - 2, c - 1, c - 3 from the pairs (c - 3, c - 2) and (c - 1, c).
  auto mirrored = [](__m256d low, __m256d high) {
    const __m256d r = _mm256_unpacklo_pd(high, low), i = _mm256_unpackhi_pd(high, low);
    return Lanes{_mm256_permute2f128_pd(r, r, 0x01), _mm256_permute2f128_pd(i, i, 0x01)};
  };
  // A = x + conj m, B = x - conj m, P = Im w Re B - Re w Im B, Q = Re w Re B + Im w Im B;
  // front (Re A + P, Im A + Q), mirror (Re A - P, -(Im A - Q)).
  auto combine = [&](Lanes x, Lanes m, __m256d wr, __m256d wi, Lanes& front, Lanes& mirror) {
    const __m256d ar = _mm256_add_pd(x.r, m.r), ai = _mm256_sub_pd(x.i, m.i);
    const __m256d br = _mm256_sub_pd(x.r, m.r), bi = _mm256_add_pd(x.i, m.i);
    const __m256d p = _mm256_sub_pd(_mm256_mul_pd(wi, br), _mm256_mul_pd(wr, bi));
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(wi, bi), _mm256_mul_pd(wr, br));
    front = {_mm256_add_pd(ar, p), _mm256_add_pd(ai, q)};
    mirror = {_mm256_sub_pd(ar, p), _mm256_xor_pd(_mm256_sub_pd(ai, q), sign)};
  };
  auto store = [&](size_t p, Lanes v) {
    _mm256_storeu_pd(dst + 2 * p, v.r);
    _mm256_storeu_pd(dst + 2 * p + 4, v.i);
  };
  // Mirror lanes (c, c - 2, c - 1, c - 3) to (c, c - 2, c - 3, c - 1): lanes 1 to 3 of group c - 4.
  auto swapHigh = [](Lanes v) { return Lanes{_mm256_permute_pd(v.r, 0b0110), _mm256_permute_pd(v.i, 0b0110)}; };
  auto withLane0 = [](Lanes v, Lanes from) {
    return Lanes{_mm256_blend_pd(v.r, from.r, 0b0001), _mm256_blend_pd(v.i, from.i, 0b0001)};
  };

  // Bins 0 .. 3: bin 0 holds DC and Nyquist, and its mirror would lie past the block; its lane takes its
  // own point as mirror and the twiddle of bin 1, and is replaced.
  Lanes front, mirror;
  {
    const __m256d high =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(src + 2 * n - 2)), _mm_loadu_pd(src), 1);
    const __m256d wr = _mm256_shuffle_pd(_mm256_set1_pd(tw[0]), _mm256_loadu_pd(tw + 1), 0b1100);
    const __m256d wi = _mm256_shuffle_pd(_mm256_set1_pd(tw[2]), _mm256_loadu_pd(tw + 3), 0b1100);
    combine(straight(0), mirrored(_mm256_loadu_pd(src + 2 * n - 6), high), wr, wi, front, mirror);
    const double dc = src[0], nyquist = src[1];
    store(0, withLane0(front, Lanes{_mm256_set1_pd(dc + nyquist), _mm256_set1_pd(dc - nyquist)}));
  }
  Lanes carry = swapHigh(mirror);
  for (size_t p = 4; p < n / 2; p += 4) {
    // Twiddles w(p) .. w(p + 3) in the lanes (p, p + 2, p + 1, p + 3): the table holds blocks
    // (re w(k), re w(k+1), im w(k), im w(k+1)) for odd k, so re w(p) is at 2p - 3.
    const double* t = tw + 2 * p;
    const __m256d wr = _mm256_shuffle_pd(_mm256_loadu_pd(t - 3), _mm256_loadu_pd(t + 1), 0b1100);
    const __m256d wi = _mm256_shuffle_pd(_mm256_loadu_pd(t - 1), _mm256_loadu_pd(t + 3), 0b1100);
    const double* m = src + 2 * (n - p);
    combine(straight(p), mirrored(_mm256_loadu_pd(m - 6), _mm256_loadu_pd(m - 2)), wr, wi, front, mirror);
    store(p, front);
    store(n - p, withLane0(carry, mirror));
    carry = swapHigh(mirror);
  }
  // Group n/2: bin n/2 is its own mirror (the mirror form, as in splitBin's last store), lanes 1 to 3 carried.
  const double xr = src[n], xi = src[n + 1];
  const Lanes x{_mm256_set1_pd(xr), _mm256_set1_pd(xi)};
  combine(x, x, _mm256_set1_pd(tw[n - 3]), _mm256_set1_pd(tw[n - 1]), front, mirror);
  store(n / 2, withLane0(carry, mirror));
}
#endif

// Factored table: 512 fine twiddles w(1) .. w(512) in the blocked layout, then coarse c(j) = W_N^(512 j) as
// (re, im) pairs; bin k = 512 j + i takes c(j) * w(i).
inline void inverseSplitFactored(const double* src, double* dst, size_t n, const double* tw) {
  const double* coarse = tw + 1024;
  const size_t blocks = n / 1024;  // (n/2) bins in blocks of 512
  for (size_t j = 0; j < blocks; ++j) {
    const __m128d cr = _mm_set1_pd(coarse[2 * j]), ci = _mm_set1_pd(coarse[2 * j + 1]);
    const double* fine = tw;
    for (size_t i = 1; i <= 512; i += 2, fine += 4) {
      __m128d fr = _mm_loadu_pd(fine), fi = _mm_loadu_pd(fine + 2);
      __m128d wr = _mm_sub_pd(_mm_mul_pd(cr, fr), _mm_mul_pd(ci, fi));
      __m128d wi = _mm_add_pd(_mm_mul_pd(cr, fi), _mm_mul_pd(ci, fr));
      const size_t k = 512 * j + i;
      splitBin(src, dst, n, k, _mm_unpacklo_pd(wr, wr), _mm_unpacklo_pd(wi, wi));
      splitBin(src, dst, n, k + 1, _mm_unpackhi_pd(wr, wr), _mm_unpackhi_pd(wi, wi));
    }
  }
}

}  // namespace
