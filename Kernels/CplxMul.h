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

}  // namespace
}  // namespace qel
