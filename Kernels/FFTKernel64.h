// Straight-line complex DFT of 64 points (8 x 8), forward and inverse, plain and scaled: entry 6 of the
// complex kernel tables of the widest level. Natural order on both sides, no normalisation, dst may equal
// src (all 128 source doubles are read first). The scaled members multiply every source double by the
// scale as they read it. The inverse members perform the same operations as the forward ones with every
// application of the imaginary unit mirrored, so inverse(x) = conj(forward(conj(x))).
#pragma once
#include "Kernels/KernelSimd.h"

namespace qel {
namespace {

namespace k64 {

// C[k] = cos(2 pi k / 64) for k = 0..16 (C[16] = 0), as double cos/sin of the double angle.
inline constexpr double kC[17] = {1.0,
                                  0.9951847266721969,
                                  0.9807852804032304,
                                  0.9569403357322088,
                                  0.9238795325112867,
                                  0.881921264348355,
                                  0.8314696123025452,
                                  0.773010453362737,
                                  0.7071067811865476,
                                  0.6343932841636455,
                                  0.5555702330196022,
                                  0.47139673682599764,
                                  0.3826834323650898,
                                  0.29028467725446233,
                                  0.19509032201612825,
                                  0.0980171403295606,
                                  0.0};

// (cos, sin) of 2 pi t / 64 for t = 0 .. 63.
constexpr Cx angle64(int t)
{
    if (t <= 16) return {kC[t], kC[16 - t]};
    if (t <= 32) return {-kC[32 - t], kC[t - 16]};
    if (t <= 48) return {-kC[t - 32], -kC[48 - t]};
    return {kC[64 - t], -kC[t - 48]};
}

template <bool Inverse, typename C>
QEL_KERNEL_INLINE C quarter(C a)
{
    return Inverse ? mulPosI(a) : mulNegI(a);
}

// Radix-2 decimation-in-frequency 8-point network, outputs in natural order.
template <bool Inverse, typename C>
QEL_KERNEL_INLINE void dft8(C* a)
{
    constexpr double h = kC[8];
    const C s0 = a[0] + a[4], s1 = a[1] + a[5], s2 = a[2] + a[6], s3 = a[3] + a[7];
    const C d0 = a[0] - a[4], d2 = a[2] - a[6];
    const C p = mulReal(a[1] - a[5], h);
    const C q = mulReal(a[7] - a[3], h);
    C t1, t3;
    if (Inverse) {
        t1 = {p.re - p.im, p.im + p.re};
        t3 = {q.re + q.im, q.im - q.re};
    } else {
        t1 = {p.re + p.im, p.im - p.re};
        t3 = {q.re - q.im, q.im + q.re};
    }
    const C t2 = quarter<Inverse>(d2);
    const C u0 = s0 + s2, u2 = s0 - s2, u1 = s1 + s3, u3 = quarter<Inverse>(s1 - s3);
    const C v0 = d0 + t2, v2 = d0 - t2, v1 = t1 + t3, v3 = quarter<Inverse>(t1 - t3);
    a[0] = u0 + u1;
    a[4] = u0 - u1;
    a[2] = u2 + u3;
    a[6] = u2 - u3;
    a[1] = v0 + v1;
    a[5] = v0 - v1;
    a[3] = v2 + v3;
    a[7] = v2 - v3;
}

template <bool Inverse, bool Scaled>
inline void dft64(const double* src, double* dst, double scale)
{
    Cx b[8][8];  // b[r][q]
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        Cx col[8];
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m) {
            col[m] = loadCx(src + 2 * (r + 8 * m));
            if (Scaled) col[m] = mulReal(col[m], scale);
        }
        dft8<Inverse>(col);
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            if (r == 0 || q == 0) {
                b[r][q] = col[q];
                continue;
            }
            const Cx cs = angle64(r * q);
            const Cx a = col[q];
            if (Inverse)
                b[r][q] = {a.re * cs.re - a.im * cs.im, a.im * cs.re + a.re * cs.im};
            else
                b[r][q] = {a.re * cs.re + a.im * cs.im, a.im * cs.re - a.re * cs.im};
        }
    }
    Cx out[64];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
        Cx row[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) row[r] = b[r][q];
        dft8<Inverse>(row);
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) out[q + 8 * s] = row[s];
    }
#pragma GCC unroll 8
    for (int j = 0; j < 64; ++j) storeCx(dst + 2 * j, out[j]);
}

#if defined(__AVX__)
// The same computation with four columns (then four rows) per 256-bit vector: lanes are r for the
// column transforms and q for the row transforms; an 8 x 8 transpose between them. Every lane performs
// the scalar version's operations, so both give the same bits.
struct Twiddles64 {
    double c[2][8][4];
    double s[2][8][4];
};

constexpr Twiddles64 makeTwiddles64()
{
    Twiddles64 t{};
    for (int h = 0; h < 2; ++h)
        for (int q = 0; q < 8; ++q)
            for (int l = 0; l < 4; ++l) {
                const Cx cs = angle64((4 * h + l) * q);
                t.c[h][q][l] = cs.re;
                t.s[h][q][l] = cs.im;
            }
    return t;
}

inline constexpr Twiddles64 kTwiddles64 = makeTwiddles64();

template <bool Inverse, bool Scaled>
inline void dft64Wide(const double* src, double* dst, double scale)
{
    using V = Vd<4>;
    using C = Cplx<V>;
    C col[2][8];
#pragma GCC unroll 8
    for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m) {
            vloadInterleaved(src + 2 * (4 * h + 8 * m), col[h][m].re, col[h][m].im);
            if (Scaled) col[h][m] = mulReal(col[h][m], scale);
        }
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        dft8<Inverse>(col[h]);
#pragma GCC unroll 8
        for (int q = 1; q < 8; ++q) {
            const V c = vload<4>(kTwiddles64.c[h][q]), sn = vload<4>(kTwiddles64.s[h][q]);
            const C a = col[h][q];
            C b;
            if (Inverse)
                b = {a.re * c - a.im * sn, a.im * c + a.re * sn};
            else
                b = {a.re * c + a.im * sn, a.im * c - a.re * sn};
            if (h == 0)
                b = {__builtin_shufflevector(b.re, a.re, 4, 1, 2, 3), __builtin_shufflevector(b.im, a.im, 4, 1, 2, 3)};
            col[h][q] = b;
        }
    }
    C row[2][8];  // row[qh][r]: lanes q = 4 qh .. 4 qh + 3
#pragma GCC unroll 2
    for (int qh = 0; qh < 2; ++qh) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            V re[4], im[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                re[i] = col[h][4 * qh + i].re;
                im[i] = col[h][4 * qh + i].im;
            }
            vtranspose(re);
            vtranspose(im);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) row[qh][4 * h + i] = {re[i], im[i]};
        }
    }
#pragma GCC unroll 2
    for (int qh = 0; qh < 2; ++qh) {
        dft8<Inverse>(row[qh]);
#pragma GCC unroll 8
        for (int sIdx = 0; sIdx < 8; ++sIdx)
            vstoreInterleaved(dst + 2 * (8 * sIdx + 4 * qh), row[qh][sIdx].re, row[qh][sIdx].im);
    }
}
#define QEL_K64_IMPL dft64Wide
#else
#define QEL_K64_IMPL dft64
#endif

}  // namespace k64

// At level 4 (compiled for AVX) these are the vector forms; elsewhere the scalar forms, with equal bits.
inline void fftFwdComplex64Plain(const double* s, double* d)
{
    k64::QEL_K64_IMPL<false, false>(s, d, 1.0);
}
inline void fftFwdComplex64Scaled(const double* s, double* d, double scale)
{
    k64::QEL_K64_IMPL<false, true>(s, d, scale);
}
inline void fftInvComplex64Plain(const double* s, double* d)
{
    k64::QEL_K64_IMPL<true, false>(s, d, 1.0);
}
inline void fftInvComplex64Scaled(const double* s, double* d, double scale)
{
    k64::QEL_K64_IMPL<true, true>(s, d, scale);
}
#undef QEL_K64_IMPL

}  // namespace
}  // namespace qel
