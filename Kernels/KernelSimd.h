// Small vector and complex helpers for the per-level engine headers. Vd<G> is a vector of G doubles (GCC
// vector extension: SSE2 for G = 2, AVX for G = 4 in the level-4 units compiled with -mavx). Every lane
// operation is one IEEE double operation, so vector and scalar code give the same bits.
//
// Engine headers put their code in an unnamed namespace: each level's translation unit gets its own copy,
// compiled with that unit's flags, so AVX code can never be merged into a generic unit by the linker.
// Include them only from the per-level .cpp files (and from tests for levels 1 to 3).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__AVX__)
#include <immintrin.h>
#endif

// Small helpers that must disappear into their callers (the butterflies are built from them).
#define QEL_KERNEL_INLINE inline __attribute__((always_inline))

namespace qel {
namespace {

template <int G> struct SimdType;
template <> struct SimdType<2> { typedef double type __attribute__((vector_size(16))); };
template <> struct SimdType<4> { typedef double type __attribute__((vector_size(32))); };
template <int G> using Vd = typename SimdType<G>::type;

template <int G> QEL_KERNEL_INLINE Vd<G> vload(const double* p)
{
    Vd<G> v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

template <int G> QEL_KERNEL_INLINE void vstore(double* p, Vd<G> v) { __builtin_memcpy(p, &v, sizeof(v)); }

template <int G> QEL_KERNEL_INLINE Vd<G> vsplat(double x)
{
    Vd<G> v;
    for (int i = 0; i < G; ++i) v[i] = x;
    return v;
}

// Interleaves G real parts and G imaginary parts into G complex elements at p.
QEL_KERNEL_INLINE void vstoreInterleaved(double* p, Vd<2> re, Vd<2> im)
{
    vstore<2>(p, __builtin_shufflevector(re, im, 0, 2));
    vstore<2>(p + 2, __builtin_shufflevector(re, im, 1, 3));
}

#if defined(__AVX__)
// Stores lane l of (re, im) as the complex element at p[l] (four separate addresses). Two in-lane
// shuffles and four 16-byte stores: cheaper than building whole interleaved vectors.
QEL_KERNEL_INLINE void vscatterCx(double* const* p, Vd<4> re, Vd<4> im)
{
    const __m256d lo = _mm256_unpacklo_pd(__m256d(re), __m256d(im));  // lanes 0 and 2
    const __m256d hi = _mm256_unpackhi_pd(__m256d(re), __m256d(im));  // lanes 1 and 3
    _mm_storeu_pd(p[0], _mm256_castpd256_pd128(lo));
    _mm_storeu_pd(p[1], _mm256_castpd256_pd128(hi));
    _mm_storeu_pd(p[2], _mm256_extractf128_pd(lo, 1));
    _mm_storeu_pd(p[3], _mm256_extractf128_pd(hi, 1));
}

// Four butterflies side by side (butterfly l in lane l), outputs k = 0..3 in re[k], im[k]: writes butterfly
// l's four outputs to lane[l] + at as one lane group of four (real parts, then imaginary parts). A 4 x 4
// transpose with in-lane shuffles and 16-byte stores: unpacklo of two vectors holds lanes 0 and 2 (low and
// high half), unpackhi lanes 1 and 3.
QEL_KERNEL_INLINE void vstoreLaneGroups(double* const* lane, size_t at, const __m256d* re, const __m256d* im)
{
    const __m256d r01[2] = {_mm256_unpacklo_pd(re[0], re[1]), _mm256_unpackhi_pd(re[0], re[1])};
    const __m256d r23[2] = {_mm256_unpacklo_pd(re[2], re[3]), _mm256_unpackhi_pd(re[2], re[3])};
    const __m256d i01[2] = {_mm256_unpacklo_pd(im[0], im[1]), _mm256_unpackhi_pd(im[0], im[1])};
    const __m256d i23[2] = {_mm256_unpacklo_pd(im[2], im[3]), _mm256_unpackhi_pd(im[2], im[3])};
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        double* p0 = lane[h] + at;
        double* p2 = lane[h + 2] + at;
        _mm_storeu_pd(p0, _mm256_castpd256_pd128(r01[h]));
        _mm_storeu_pd(p0 + 2, _mm256_castpd256_pd128(r23[h]));
        _mm_storeu_pd(p0 + 4, _mm256_castpd256_pd128(i01[h]));
        _mm_storeu_pd(p0 + 6, _mm256_castpd256_pd128(i23[h]));
        _mm_storeu_pd(p2, _mm256_extractf128_pd(r01[h], 1));
        _mm_storeu_pd(p2 + 2, _mm256_extractf128_pd(r23[h], 1));
        _mm_storeu_pd(p2 + 4, _mm256_extractf128_pd(i01[h], 1));
        _mm_storeu_pd(p2 + 6, _mm256_extractf128_pd(i23[h], 1));
    }
}

// The same with two 32-byte stores (two more shuffles): better where stores are the bottleneck.
QEL_KERNEL_INLINE void vstoreInterleavedWide(double* p, Vd<4> re, Vd<4> im)
{
    const __m256d lo = _mm256_unpacklo_pd(__m256d(re), __m256d(im));
    const __m256d hi = _mm256_unpackhi_pd(__m256d(re), __m256d(im));
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

QEL_KERNEL_INLINE void vstoreInterleaved(double* p, Vd<4> re, Vd<4> im)
{
    double* const at[4] = {p, p + 2, p + 4, p + 6};
    vscatterCx(at, re, im);
}
#endif

// Reads G interleaved complex elements at p into real parts and imaginary parts.
QEL_KERNEL_INLINE void vloadInterleaved(const double* p, Vd<2>& re, Vd<2>& im)
{
    const Vd<2> a = vload<2>(p);
    const Vd<2> b = vload<2>(p + 2);
    re = __builtin_shufflevector(a, b, 0, 2);
    im = __builtin_shufflevector(a, b, 1, 3);
}

#if defined(__AVX__)
// Reads the complex elements at p[0..3] into lanes 0..3: two 16-byte loads joined with two inserts from
// memory, then two in-lane shuffles.
QEL_KERNEL_INLINE void vgatherCx(const double* const* p, Vd<4>& re, Vd<4>& im)
{
    const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[0])), _mm_loadu_pd(p[2]), 1);
    const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[1])), _mm_loadu_pd(p[3]), 1);
    re = Vd<4>(_mm256_unpacklo_pd(a, b));
    im = Vd<4>(_mm256_unpackhi_pd(a, b));
}

QEL_KERNEL_INLINE void vloadInterleaved(const double* p, Vd<4>& re, Vd<4>& im)
{
    const double* const at[4] = {p, p + 2, p + 4, p + 6};
    vgatherCx(at, re, im);
}
#endif

// Transposes a G x G block held as G vectors (row i in v[i]) in place.
QEL_KERNEL_INLINE void vtranspose(Vd<2>* v)
{
    const Vd<2> a = v[0], b = v[1];
    v[0] = __builtin_shufflevector(a, b, 0, 2);
    v[1] = __builtin_shufflevector(a, b, 1, 3);
}

#if defined(__AVX__)
QEL_KERNEL_INLINE void vtranspose(Vd<4>* v)
{
    const Vd<4> t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6);
    const Vd<4> t1 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
    const Vd<4> t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6);
    const Vd<4> t3 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
#endif

// Stores lane l of (re, im) as the complex element at p[l].
QEL_KERNEL_INLINE void vscatterCx(double* const* p, Vd<2> re, Vd<2> im)
{
    vstore<2>(p[0], __builtin_shufflevector(re, im, 0, 2));
    vstore<2>(p[1], __builtin_shufflevector(re, im, 1, 3));
}

QEL_KERNEL_INLINE void vstoreInterleavedWide(double* p, Vd<2> re, Vd<2> im) { vstoreInterleaved(p, re, im); }

// Reads G interleaved complex elements from G separate addresses into lanes 0 .. G-1.
QEL_KERNEL_INLINE void vgatherCx(const double* const* p, Vd<2>& re, Vd<2>& im)
{
    const Vd<2> a = vload<2>(p[0]), b = vload<2>(p[1]);
    re = __builtin_shufflevector(a, b, 0, 2);
    im = __builtin_shufflevector(a, b, 1, 3);
}


// A complex value whose parts are S (double, or a vector of lanes).
template <typename S> struct Cplx {
    S re;
    S im;
};

template <typename S> QEL_KERNEL_INLINE Cplx<S> operator+(Cplx<S> a, Cplx<S> b) { return {a.re + b.re, a.im + b.im}; }
template <typename S> QEL_KERNEL_INLINE Cplx<S> operator-(Cplx<S> a, Cplx<S> b) { return {a.re - b.re, a.im - b.im}; }
// a * (-i) and a * (+i): exchanges with a sign flip, exact.
template <typename S> QEL_KERNEL_INLINE Cplx<S> mulNegI(Cplx<S> a) { return {a.im, -a.re}; }
template <typename S> QEL_KERNEL_INLINE Cplx<S> mulPosI(Cplx<S> a) { return {-a.im, a.re}; }
template <typename S> QEL_KERNEL_INLINE Cplx<S> mulReal(Cplx<S> a, double c) { return {a.re * c, a.im * c}; }
template <typename S> QEL_KERNEL_INLINE Cplx<S> conjOf(Cplx<S> a) { return {a.re, -a.im}; }
// (a.re + i a.im) * (p + i q) with four products: (a.re p - a.im q) + i (a.re q + a.im p).
template <typename S, typename W> QEL_KERNEL_INLINE Cplx<S> mulTwiddle(Cplx<S> a, W p, W q)
{
    return {a.re * p - a.im * q, a.re * q + a.im * p};
}

using Cx = Cplx<double>;

QEL_KERNEL_INLINE Cx loadCx(const double* p) { return {p[0], p[1]}; }
QEL_KERNEL_INLINE void storeCx(double* p, Cx v)
{
    p[0] = v.re;
    p[1] = v.im;
}

}  // namespace
}  // namespace qel
