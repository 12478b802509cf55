// Vector shapes for the inverse FFT engine. `VecPair` holds two doubles (SSE2, levels 1 to 3), `VecQuad` four
// (AVX, level 4, only in translation units built with -mavx). Both expose the same static operations so
// that the engine is written once. The paired data layout stores a lane group of G consecutive complex
// values as G real parts followed by G imaginary parts; G equals the vector width.
#pragma once
#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

// Everything here has internal linkage: the engine is compiled once per vector shape and instruction set,
// and the copies built for AVX must never be merged with the portable ones by the linker.
namespace {

struct VecPair {
  using R = __m128d;
  static constexpr int G = 2;
  static R load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, R v) { _mm_storeu_pd(p, v); }
  static R set1(double v) { return _mm_set1_pd(v); }
  static R add(R a, R b) { return _mm_add_pd(a, b); }
  static R sub(R a, R b) { return _mm_sub_pd(a, b); }
  static R mul(R a, R b) { return _mm_mul_pd(a, b); }
  // Writes G complex values, given as real and imaginary vectors, as interleaved (re, im) pairs.
  static void storeInterleaved(double* p, R re, R im) {
    _mm_storeu_pd(p, _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(p + 2, _mm_unpackhi_pd(re, im));
  }
};

#if defined(__AVX__)
struct VecQuad {
  using R = __m256d;
  static constexpr int G = 4;
  static R load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, R v) { _mm256_storeu_pd(p, v); }
  static R set1(double v) { return _mm256_set1_pd(v); }
  static R add(R a, R b) { return _mm256_add_pd(a, b); }
  static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
  static R mul(R a, R b) { return _mm256_mul_pd(a, b); }
  static void storeInterleaved(double* p, R re, R im) {
    R lo = _mm256_unpacklo_pd(re, im);  // r0 i0 r2 i2
    R hi = _mm256_unpackhi_pd(re, im);  // r1 i1 r3 i3
    _mm_storeu_pd(p, _mm256_castpd256_pd128(lo));
    _mm_storeu_pd(p + 2, _mm256_castpd256_pd128(hi));
    _mm_storeu_pd(p + 4, _mm256_extractf128_pd(lo, 1));
    _mm_storeu_pd(p + 6, _mm256_extractf128_pd(hi, 1));
  }
};
#endif

// One complex value in a 128-bit register (re, im): used where data arrive interleaved.
inline __m128d cxSwap(__m128d z) { return _mm_shuffle_pd(z, z, 1); }
// i*z = (-im, re)
inline __m128d cxMulI(__m128d z) { return _mm_xor_pd(cxSwap(z), _mm_set_pd(0.0, -0.0)); }

}  // namespace
