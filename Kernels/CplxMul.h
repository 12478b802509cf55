// Element-wise complex multiply and multiply-accumulate of one implementation level. Every product and sum
// is its own IEEE operation (no FMA). cplxMul gives the same bits at every level; cplxMulAdd adds in a
// different order at level 4 (the complex product first, then the sum), so the last bit may differ there.
// Cost: a straight loop, one element (levels 1-3) or two elements (level 4) per vector step.
#pragma once
#include "Kernels/KernelSimd.h"
#include "Kernels/MathKernels.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel {
namespace {

// The complex products of two interleaved elements in each of va and vb (level 4): a shuffle of a's real
// parts times b, minus and plus a shuffle of a's imaginary parts times b swapped, merged lane by lane.
template <class V> QEL_KERNEL_INLINE V cplxMulPair(V va, V vb)
{
    const V p1 = __builtin_shufflevector(va, va, 0, 0, 2, 2) * vb;                                     // ar br, ar bi
    const V p2 = __builtin_shufflevector(va, va, 1, 1, 3, 3) * __builtin_shufflevector(vb, vb, 1, 0, 3, 2);  // ai bi, ai br
    return __builtin_shufflevector(p1 - p2, p1 + p2, 0, 5, 2, 7);
}

template <int L>
KernelStatus cplxMulT(const double* a, const double* b, double* d, int32_t n)
{
    if (a == nullptr || b == nullptr || d == nullptr) return statusNullPointer;
    if (n < 1) return statusBadLength;
    int32_t i = 0;
    if constexpr (L == 4) {
        for (; i + 2 <= n; i += 2) vstore<4>(d + 2 * i, cplxMulPair(vload<4>(a + 2 * i), vload<4>(b + 2 * i)));
    }
#if defined(__SSE2__)
    if constexpr (L < 4) {
        // Long products into an aligned destination bypass the caches; the values are the same.
        const auto aligned = [](const double* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; };
        if (n >= 21846 && aligned(d) && (aligned(a) || aligned(b))) {
            for (; i < n; ++i) {
                const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
                _mm_stream_pd(d + 2 * i, _mm_set_pd(ai * br + ar * bi, ar * br - ai * bi));
            }
            _mm_sfence();
            return statusOk;
        }
    }
#endif
    for (; i < n; ++i) {
        const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
        d[2 * i] = ar * br - ai * bi;
        d[2 * i + 1] = ai * br + ar * bi;
    }
    return statusOk;
}

template <int L>
KernelStatus cplxMulAddT(const double* a, const double* b, double* d, int32_t n)
{
    if (a == nullptr || b == nullptr || d == nullptr) return statusNullPointer;
    if (n < 1) return statusBadLength;
    int32_t i = 0;
    if constexpr (L == 4) {
        [[maybe_unused]] const bool prefetch = int64_t(n) * 48 > 32768;  // bytes touched per element: 48
#if defined(__AVX__)
        // While another element follows the pair, both duplicated halves of a come straight from memory
        // (vmovddup at a and at a + 1 is a plain load), leaving one shuffle per pair instead of three.
        // Same products and sums as below: only the imaginary part's two products swap places in an
        // addition, which is commutative.
        for (; i + 2 < n; i += 2) {
            if (prefetch && (i & 3) == 0) {
                __builtin_prefetch(a + 2 * i + 32);
                __builtin_prefetch(b + 2 * i + 32);
                __builtin_prefetch(d + 2 * i + 32, 1);
            }
            const __m256d re = _mm256_movedup_pd(_mm256_loadu_pd(a + 2 * i));      // ar ar
            const __m256d im = _mm256_movedup_pd(_mm256_loadu_pd(a + 2 * i + 1));  // ai ai (reads a[2i + 4])
            __m256d vb = _mm256_loadu_pd(b + 2 * i);                                // br bi
            __asm__("" : "+x"(vb));  // one load of b for both products, not two folded ones
            const __m256d p1 = _mm256_mul_pd(re, vb);                               // ar br, ar bi
            const __m256d p2 = _mm256_mul_pd(im, _mm256_permute_pd(vb, 0x5));       // ai bi, ai br
            const __m256d prod = _mm256_addsub_pd(p1, p2);
            _mm256_storeu_pd(d + 2 * i, _mm256_add_pd(_mm256_loadu_pd(d + 2 * i), prod));
        }
#endif
        for (; i + 2 <= n; i += 2) {
            const Vd<4> prod = cplxMulPair(vload<4>(a + 2 * i), vload<4>(b + 2 * i));
            vstore<4>(d + 2 * i, vload<4>(d + 2 * i) + prod);
        }
        for (; i < n; ++i) {
            const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
            d[2 * i] = d[2 * i] + (ar * br - ai * bi);
            d[2 * i + 1] = d[2 * i + 1] + (ai * br + ar * bi);
        }
    } else {
        for (; i < n; ++i) {
            const double ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
            d[2 * i] = (d[2 * i] + ar * br) - ai * bi;
            d[2 * i + 1] = (d[2 * i + 1] + ai * br) + ar * bi;
        }
    }
    return statusOk;
}

#if defined(__AVX__)
// d[0..3] += (or with Store, =) the products of two elements whose real and imaginary parts of a are
// duplicated in re and im. The stored products have the bits of cplxMul: each part's two products in one
// commutative sum or difference.
template <bool Store> QEL_KERNEL_INLINE void cplxPairStep(__m256d re, __m256d im, const double* b, double* d)
{
    __m256d vb = _mm256_loadu_pd(b);
    __asm__("" : "+x"(vb));  // one load of b for both products, not two folded ones
    const __m256d prod = _mm256_addsub_pd(_mm256_mul_pd(re, vb), _mm256_mul_pd(im, _mm256_permute_pd(vb, 0x5)));
    if constexpr (Store)
        _mm256_storeu_pd(d, prod);
    else
        _mm256_storeu_pd(d, _mm256_add_pd(_mm256_loadu_pd(d), prod));
}

// The duplicated real and imaginary parts of the two elements at a.
QEL_KERNEL_INLINE void cplxSplitPair(const double* a, __m256d& re, __m256d& im)
{
    const __m256d va = _mm256_loadu_pd(a);
    re = _mm256_movedup_pd(va);
    im = _mm256_permute_pd(va, 0xF);
}

// Eight elements (four steps) of one pair, their parts of a in re0 .. im3.
template <bool Store>
QEL_KERNEL_INLINE void cplxPairEight(__m256d re0, __m256d im0, __m256d re1, __m256d im1, __m256d re2, __m256d im2,
                                     __m256d re3, __m256d im3, const double* b, double* d)
{
    cplxPairStep<Store>(re0, im0, b, d);
    cplxPairStep<Store>(re1, im1, b + 4, d + 4);
    cplxPairStep<Store>(re2, im2, b + 8, d + 8);
    cplxPairStep<Store>(re3, im3, b + 12, d + 12);
}
#endif

// cplxMulAdd of one a into several destinations over elements first .. first + n - 1: d[j][i] += a[i] *
// b[j][i], except that the last `fresh` pairs take d[j][i] = a[i] * b[j][i] without reading d[j] (the bits
// of cplxMul). Level 4 keeps eight elements of a in registers while it walks the pairs, so a is loaded once
// per eight elements instead of once per pair; every element gets the same products and sums as cplxMulAddT
// (or cplxMulT) gives it.
template <int L>
KernelStatus cplxMulAddPairsT(const double* a, const double* const* b, double* const* d, int32_t count,
                              int32_t first, int32_t n, int32_t fresh)
{
    if (a == nullptr || b == nullptr || d == nullptr) return statusNullPointer;
    if (n < 1 || count < 1 || first < 0 || fresh < 0 || fresh > count) return statusBadLength;
    const int32_t adds = count - fresh;
#if defined(__AVX__)
    if constexpr (L == 4) {
        int32_t i = first;
        n += first;  // from here on the end of the run
        // Eight elements held in registers leave each pair's pass two pointer loads per eight elements.
        for (; i + 8 <= n; i += 8) {
            __m256d re0, im0, re1, im1, re2, im2, re3, im3;
            cplxSplitPair(a + 2 * i, re0, im0);
            cplxSplitPair(a + 2 * i + 4, re1, im1);
            cplxSplitPair(a + 2 * i + 8, re2, im2);
            cplxSplitPair(a + 2 * i + 12, re3, im3);
            int32_t j = 0;
            for (; j < adds; ++j)
                cplxPairEight<false>(re0, im0, re1, im1, re2, im2, re3, im3, b[j] + 2 * i, d[j] + 2 * i);
            for (; j < count; ++j)
                cplxPairEight<true>(re0, im0, re1, im1, re2, im2, re3, im3, b[j] + 2 * i, d[j] + 2 * i);
        }
        if (i + 4 <= n) {
            __m256d re0, im0, re1, im1;
            cplxSplitPair(a + 2 * i, re0, im0);
            cplxSplitPair(a + 2 * i + 4, re1, im1);
            int32_t j = 0;
            for (; j < adds; ++j) {
                cplxPairStep<false>(re0, im0, b[j] + 2 * i, d[j] + 2 * i);
                cplxPairStep<false>(re1, im1, b[j] + 2 * i + 4, d[j] + 2 * i + 4);
            }
            for (; j < count; ++j) {
                cplxPairStep<true>(re0, im0, b[j] + 2 * i, d[j] + 2 * i);
                cplxPairStep<true>(re1, im1, b[j] + 2 * i + 4, d[j] + 2 * i + 4);
            }
            i += 4;
        }
        if (i == n)
            return statusOk;
        // The last one to three elements: a pair, then a lone element on 128-bit lanes (the same two
        // products and sums as the wide step).
        __m256d re = _mm256_setzero_pd(), im = re;
        if (n - i >= 2)
            cplxSplitPair(a + 2 * i, re, im);
        const int32_t lone = (n - i) & 1 ? n - 1 : -1;
        const __m128d reL = lone >= 0 ? _mm_loaddup_pd(a + 2 * lone) : _mm_setzero_pd();
        const __m128d imL = lone >= 0 ? _mm_loaddup_pd(a + 2 * lone + 1) : _mm_setzero_pd();
        for (int32_t j = 0; j < count; ++j) {
            const double* bj = b[j];
            double* dj = d[j];
            const bool add = j < adds;
            if (n - i >= 2) {
                if (add)
                    cplxPairStep<false>(re, im, bj + 2 * i, dj + 2 * i);
                else
                    cplxPairStep<true>(re, im, bj + 2 * i, dj + 2 * i);
            }
            if (lone >= 0) {
                __m128d vb = _mm_loadu_pd(bj + 2 * lone);
                __asm__("" : "+x"(vb));
                const __m128d prod = _mm_addsub_pd(_mm_mul_pd(reL, vb), _mm_mul_pd(imL, _mm_shuffle_pd(vb, vb, 1)));
                _mm_storeu_pd(dj + 2 * lone, add ? _mm_add_pd(_mm_loadu_pd(dj + 2 * lone), prod) : prod);
            }
        }
        return statusOk;
    }
#endif
    const int64_t at = 2 * int64_t(first);
    for (int32_t j = 0; j < count; ++j) {
        if (j < adds)
            cplxMulAddT<L>(a + at, b[j] + at, d[j] + at, n);
        else
            cplxMulT<L>(a + at, b[j] + at, d[j] + at, n);
    }
    return statusOk;
}

}  // namespace
}  // namespace qel
