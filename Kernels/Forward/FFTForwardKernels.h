// Straight-line forward kernels: the real transforms of 4 to 32 points (split-radix decimation in
// frequency specialised to real input, packed spectrum out) and the complex transforms of 4 to 32 points
// (natural order in and out), plain and scaled, with the kernel tables of each level. Every kernel reads
// all of its input before it writes, so dst may equal src; none needs more than double alignment.
#pragma once
#include "Kernels/FFTKernel64Avx.h"
#include "Kernels/FFTSmallKernels.h"
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelSimd.h"

namespace qel {
namespace {

namespace fwdk {

inline constexpr double kH = 0.7071067811865476;     // cos(pi/4)
inline constexpr double kC8 = 0.9238795325112867;    // cos(pi/8)
inline constexpr double kS8 = 0.3826834323650898;    // sin(pi/8)
inline constexpr double kC16 = 0.9807852804032304;   // cos(pi/16)
inline constexpr double kS16 = 0.19509032201612825;  // sin(pi/16), the double sine of the double angle
inline constexpr double kC316 = 0.8314696123025452;  // cos(3 pi/16)
inline constexpr double kS316 = 0.5555702330196022;  // sin(3 pi/16)

// (cos, sin) of t pi / 16 (t = 0 .. 31) from the constants above.
constexpr Cx angle32(int t)
{
    constexpr double c[9] = {1.0, kC16, kC8, kC316, kH, kS316, kS8, kS16, 0.0};
    if (t <= 8) return {c[t], c[8 - t]};
    if (t <= 16) return {-c[16 - t], c[t - 8]};
    if (t <= 24) return {-c[t - 16], -c[24 - t]};
    return {c[32 - t], -c[t - 24]};
}

// v * W32^t: quarter turns exactly, anything else as a complex product with four multiplications.
QEL_KERNEL_INLINE Cx rotate32(Cx v, int t)
{
    switch (t) {
    case 0: return v;
    case 8: return mulNegI(v);
    case 16: return {-v.re, -v.im};
    case 24: return mulPosI(v);
    default: {
        const Cx cs = angle32(t);
        return {v.re * cs.re + v.im * cs.im, v.im * cs.re - v.re * cs.im};
    }
    }
}

template <typename C> QEL_KERNEL_INLINE void dft4(const C* x, C* X)
{
    const C s02 = x[0] + x[2], d02 = x[0] - x[2], s13 = x[1] + x[3], d13 = x[1] - x[3];
    X[0] = s02 + s13;
    X[2] = s02 - s13;
    X[1] = d02 + mulNegI(d13);
    X[3] = d02 + mulPosI(d13);
}

// 8 points, one radix-2 DIF step and two 4-point transforms (levels 1 to 3, and inside 32 points).
template <typename C> QEL_KERNEL_INLINE void dft8(const C* x, C* X)
{
    C a[4], b[4], e[4];
    #pragma GCC unroll 32
    for (int n = 0; n < 4; ++n) {
        a[n] = x[n] + x[n + 4];
        b[n] = x[n] - x[n + 4];
    }
    dft4(a, e);
    const C p = mulReal(b[1], kH), q = mulReal(b[3], kH);
    const C pm = p - q, pp = p + q;
    const C r0 = b[0] + pm, r1 = b[0] - pm, s0 = b[2] + pp, s1 = b[2] - pp;
    X[0] = e[0];
    X[2] = e[1];
    X[4] = e[2];
    X[6] = e[3];
    X[1] = r0 + mulNegI(s0);
    X[7] = r0 + mulPosI(s0);
    X[3] = r1 + mulPosI(s1);
    X[5] = r1 + mulNegI(s1);
}

// 8 points by decimation in time with full complex products (level 4).
QEL_KERNEL_INLINE void dft8Dit(const Cx* x, Cx* X)
{
    const Cx ev[4] = {x[0], x[2], x[4], x[6]};
    const Cx od[4] = {x[1], x[3], x[5], x[7]};
    Cx e[4], o[4];
    dft4(ev, e);
    dft4(od, o);
    constexpr double tw[4][2] = {{1.0, 0.0}, {kH, -kH}, {0.0, -1.0}, {-kH, -kH}};
    #pragma GCC unroll 32
    for (int m = 0; m < 4; ++m) {
        const Cx t = mulTwiddle(o[m], tw[m][0], tw[m][1]);
        X[m] = e[m] + t;
        X[m + 4] = e[m] - t;
    }
}

// 16 points, one radix-4 DIF step and four 4-point transforms. Wide: branch values formed in full and
// rotated by complex products (level 4); otherwise the rotations folded into the branch formation.
template <bool Wide> QEL_KERNEL_INLINE void dft16(const Cx* x, Cx* X)
{
    Cx a[4], b[4], c[4], e[4];
    #pragma GCC unroll 32
    for (int n = 0; n < 4; ++n) {
        a[n] = x[n] + x[n + 8];
        b[n] = x[n] - x[n + 8];
        c[n] = x[n + 4] + x[n + 12];
        e[n] = x[n + 4] - x[n + 12];
    }
    Cx br[4][4];
    #pragma GCC unroll 32
    for (int n = 0; n < 4; ++n) br[0][n] = a[n] + c[n];
    if (Wide) {
        #pragma GCC unroll 32
        for (int n = 0; n < 4; ++n) {
            br[1][n] = rotate32(b[n] + mulNegI(e[n]), 2 * n);
            br[2][n] = rotate32(a[n] - c[n], 4 * n);
            br[3][n] = rotate32(b[n] + mulPosI(e[n]), 6 * n);
        }
    } else {
        br[1][0] = b[0] + mulNegI(e[0]);
        br[3][0] = b[0] + mulPosI(e[0]);
        br[2][0] = a[0] - c[0];
        {
            const Cx p = mulReal(b[1], kC8) - mulReal(e[1], kS8);
            const Cx q = mulReal(b[1], kS8) + mulReal(e[1], kC8);
            br[1][1] = p + mulNegI(q);
            br[3][1] = q + mulNegI(p);
        }
        {
            const Cx hb = mulReal(b[2], kH), he = mulReal(e[2], kH);
            const Cx sum = hb + he;
            br[1][2] = (hb - he) + mulNegI(sum);
            br[3][2] = (he - hb) + mulNegI(sum);
        }
        {
            const Cx p = mulReal(b[3], kS8) - mulReal(e[3], kC8);
            const Cx q = mulReal(b[3], kC8) + mulReal(e[3], kS8);
            br[1][3] = p + mulNegI(q);
            br[3][3] = mulPosI(p) - q;
        }
        const Cx d1 = mulReal(a[1] - c[1], kH);
        br[2][1] = {d1.re + d1.im, d1.im - d1.re};
        br[2][2] = mulNegI(a[2] - c[2]);
        const Cx d3 = mulReal(a[3] - c[3], kH);
        br[2][3] = {d3.im - d3.re, -(d3.re + d3.im)};
    }
    #pragma GCC unroll 32
    for (int k = 0; k < 4; ++k) {
        Cx y[4];
        dft4(br[k], y);
        #pragma GCC unroll 32
        for (int m = 0; m < 4; ++m) X[4 * m + k] = y[m];
    }
}

// 32 points, one radix-4 DIF step with complex-product rotations and four 8-point transforms.
QEL_KERNEL_INLINE void dft32(const Cx* x, Cx* X)
{
    Cx br[4][8];
    #pragma GCC unroll 32
    for (int n = 0; n < 8; ++n) {
        const Cx a = x[n] + x[n + 16], b = x[n] - x[n + 16];
        const Cx c = x[n + 8] + x[n + 24], e = x[n + 8] - x[n + 24];
        br[0][n] = a + c;
        br[1][n] = rotate32(b + mulNegI(e), n);
        br[2][n] = rotate32(a - c, 2 * n);
        br[3][n] = rotate32(b + mulPosI(e), 3 * n);
    }
    #pragma GCC unroll 32
    for (int k = 0; k < 4; ++k) {
        Cx y[8];
        dft8(br[k], y);
        #pragma GCC unroll 32
        for (int m = 0; m < 8; ++m) X[4 * m + k] = y[m];
    }
}

#if defined(__AVX__)
// Level-4 vector forms of the 16- and 32-point kernels: the radix-4 step runs with four n per vector, a
// transpose turns the four branches into lanes, and the inner transforms run across n. Lanes whose
// rotation is a multiple of a quarter turn take the exact exchange, as the scalar form does, so the bits
// are the scalar form's.
struct Rotations32 {
    double c[3][2][4];  // [branch 1..3][n / 4][lane]
    double s[3][2][4];
};

constexpr Rotations32 makeRotations(int step)
{
    Rotations32 r{};
    for (int k = 1; k <= 3; ++k)
        for (int h = 0; h < 2; ++h)
            for (int l = 0; l < 4; ++l) {
                const Cx cs = angle32((k * (4 * h + l) * step) % 32);
                r.c[k - 1][h][l] = cs.re;
                r.s[k - 1][h][l] = cs.im;
            }
    return r;
}

inline constexpr Rotations32 kRot32 = makeRotations(1);
inline constexpr Rotations32 kRot16 = makeRotations(2);

using V4 = Vd<4>;
using C4 = Cplx<V4>;

QEL_KERNEL_INLINE C4 rotateLanes(C4 v, const double* c, const double* s)
{
    const V4 cv = vload<4>(c), sv = vload<4>(s);
    return {v.re * cv + v.im * sv, v.im * cv - v.re * sv};
}

// Lane `lane` of `rotated` replaced by lane `lane` of `exact`.
template <int Lane> QEL_KERNEL_INLINE C4 keepLane(C4 rotated, C4 exact)
{
    const auto keep = [](V4 a, V4 b) {
        return __builtin_shufflevector(a, b, Lane == 0 ? 4 : 0, Lane == 1 ? 5 : 1, Lane == 2 ? 6 : 2, Lane == 3 ? 7 : 3);
    };
    return {keep(rotated.re, exact.re), keep(rotated.im, exact.im)};
}

QEL_KERNEL_INLINE void transposeBranches(C4* br, C4* out)
{
    V4 re[4] = {br[0].re, br[1].re, br[2].re, br[3].re};
    V4 im[4] = {br[0].im, br[1].im, br[2].im, br[3].im};
    vtranspose(re);
    vtranspose(im);
    for (int i = 0; i < 4; ++i) out[i] = {re[i], im[i]};
}

template <bool Scaled> inline void dft16Wide(const double* src, double* dst, double scale)
{
    C4 x[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        vloadInterleaved(src + 8 * i, x[i].re, x[i].im);
        if (Scaled) x[i] = mulReal(x[i], scale);
    }
    const C4 a = x[0] + x[2], b = x[0] - x[2], c = x[1] + x[3], e = x[1] - x[3];
    C4 br[4];
    br[0] = a + c;
    const C4 b1 = b + mulNegI(e), b2 = a - c, b3 = b + mulPosI(e);
    br[1] = keepLane<0>(rotateLanes(b1, kRot16.c[0][0], kRot16.s[0][0]), b1);
    br[2] = keepLane<2>(keepLane<0>(rotateLanes(b2, kRot16.c[1][0], kRot16.s[1][0]), b2), mulNegI(b2));
    br[3] = keepLane<0>(rotateLanes(b3, kRot16.c[2][0], kRot16.s[2][0]), b3);
    C4 t[4], y[4];
    transposeBranches(br, t);
    dft4(t, y);
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) vstoreInterleaved(dst + 8 * m, y[m].re, y[m].im);
}

template <bool Scaled> inline void dft32Wide(const double* src, double* dst, double scale)
{
    C4 x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        vloadInterleaved(src + 8 * i, x[i].re, x[i].im);
        if (Scaled) x[i] = mulReal(x[i], scale);
    }
    C4 t[8];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const C4 a = x[h] + x[h + 4], b = x[h] - x[h + 4], c = x[h + 2] + x[h + 6], e = x[h + 2] - x[h + 6];
        C4 br[4];
        br[0] = a + c;
        const C4 b1 = b + mulNegI(e), b2 = a - c, b3 = b + mulPosI(e);
        br[1] = rotateLanes(b1, kRot32.c[0][h], kRot32.s[0][h]);
        br[2] = rotateLanes(b2, kRot32.c[1][h], kRot32.s[1][h]);
        br[3] = rotateLanes(b3, kRot32.c[2][h], kRot32.s[2][h]);
        if (h == 0) {
            br[1] = keepLane<0>(br[1], b1);
            br[2] = keepLane<0>(br[2], b2);
            br[3] = keepLane<0>(br[3], b3);
        } else {
            br[2] = keepLane<0>(br[2], mulNegI(b2));
        }
        transposeBranches(br, t + 4 * h);
    }
    C4 y[8];
    dft8(t, y);
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) vstoreInterleaved(dst + 8 * m, y[m].re, y[m].im);
}
#endif

// N-point complex kernel. Levels 1 to 3 (and 4 points at level 4) scale the result; level 4 scales the
// source as it reads it for 8, 16 and 32 points.
template <int L, int N, bool Scaled> inline void complexKernel(const double* src, double* dst, double scale)
{
    constexpr bool wide = L == 4;
#if defined(__AVX__)
    if constexpr (wide && N == 16) {
        dft16Wide<Scaled>(src, dst, scale);
        return;
    } else if constexpr (wide && N == 32) {
        dft32Wide<Scaled>(src, dst, scale);
        return;
    }
#endif
    constexpr bool scaleSource = Scaled && wide && N >= 8;
    Cx x[N], X[N];
    #pragma GCC unroll 32
    for (int j = 0; j < N; ++j) {
        x[j] = loadCx(src + 2 * j);
        if (scaleSource) x[j] = mulReal(x[j], scale);
    }
    if constexpr (N == 4) dft4(x, X);
    else if constexpr (N == 8) {
        if (wide) dft8Dit(x, X);
        else dft8(x, X);
    } else if constexpr (N == 16) dft16<wide>(x, X);
    else dft32(x, X);
    #pragma GCC unroll 32
    for (int j = 0; j < N; ++j) storeCx(dst + 2 * j, (Scaled && !scaleSource) ? mulReal(X[j], scale) : X[j]);
}

// The inner complex transforms of the real kernels (N/4 points).
template <int M> QEL_KERNEL_INLINE void innerDft(const Cx* z, Cx* Y)
{
    if constexpr (M == 1) {
        Y[0] = z[0];
    } else if constexpr (M == 2) {
        Y[0] = z[0] + z[1];
        Y[1] = z[0] - z[1];
    } else if constexpr (M == 4) {
        dft4(z, Y);
    } else {
        Cx s[4], d[4], e[4];
        #pragma GCC unroll 32
        for (int n = 0; n < 4; ++n) {
            s[n] = z[n] + z[n + 4];
            d[n] = z[n] - z[n + 4];
        }
        dft4(s, e);
        Y[0] = e[0];
        Y[2] = e[1];
        Y[4] = e[2];
        Y[6] = e[3];
        const Cx r0 = d[0] + mulNegI(d[2]);
        const Cx u1 = d[1] + mulNegI(d[3]);
        const Cx r1 = {kH * (u1.re + u1.im), kH * (u1.im - u1.re)};
        Y[1] = r0 + r1;
        Y[5] = r0 - r1;
        const Cx t0 = d[0] + mulPosI(d[2]);
        const Cx u3 = d[1] + mulPosI(d[3]);
        const Cx t1 = {kH * (u3.im - u3.re), -(kH * (u3.re + u3.im))};
        Y[3] = t0 + t1;
        Y[7] = t0 - t1;
    }
}

// Real transform of N points given its first stage a[n] = x[n] + x[n+N/2], b[n] = x[n] - x[n+N/2];
// X receives the bins 0 .. N/2.
template <int N> QEL_KERNEL_INLINE void realFromStage(const double* a, const double* b, Cx* X)
{
    if constexpr (N == 4) {
        X[0] = {a[0] + a[1], 0.0};
        X[2] = {a[0] - a[1], 0.0};
    } else {
        double a2[N / 4], b2[N / 4];
        #pragma GCC unroll 32
        for (int n = 0; n < N / 4; ++n) {
            a2[n] = a[n] + a[n + N / 4];
            b2[n] = a[n] - a[n + N / 4];
        }
        Cx even[N / 4 + 1];
        realFromStage<N / 2>(a2, b2, even);
        #pragma GCC unroll 32
        for (int k = 0; k <= N / 4; ++k) X[2 * k] = even[k];
    }
    Cx z[N / 4], y[N / 4];
    #pragma GCC unroll 32
    for (int n = 0; n < N / 4; ++n) {
        const double p = b[n], q = b[n + N / 4];
        const int t = n * 32 / N;
        if (t == 0) {
            z[n] = {p, 0.0 - q};
        } else if (t == 4) {
            z[n] = {kH * (p - q), kH * (0.0 - q - p)};
        } else {
            const Cx cs = angle32(t);
            z[n] = {p * cs.re - q * cs.im, -(p * cs.im + q * cs.re)};
        }
    }
    innerDft<N / 4>(z, y);
    #pragma GCC unroll 32
    for (int j = 0; j < N / 4; ++j) {
        const int idx = 4 * j + 1;
        if (idx < N / 2) X[idx] = y[j];
        else X[N - idx] = conjOf(y[j]);
    }
}

template <int N, bool Scaled> inline void realKernel(const double* src, double* dst, double scale)
{
    double a[N / 2], b[N / 2];
    #pragma GCC unroll 32
    for (int n = 0; n < N / 2; ++n) {
        a[n] = src[n] + src[n + N / 2];
        b[n] = src[n] - src[n + N / 2];
        if (Scaled) {
            a[n] = a[n] * scale;
            b[n] = b[n] * scale;
        }
    }
    Cx X[N / 2 + 1];
    realFromStage<N>(a, b, X);
    dst[0] = X[0].re;
    dst[1] = X[N / 2].re;
    for (int k = 1; k < N / 2; ++k) storeCx(dst + 2 * k, X[k]);
}

template <int N> void realPlain(const double* s, double* d) { realKernel<N, false>(s, d, 1.0); }
template <int N> void realScaled(const double* s, double* d, double scale) { realKernel<N, true>(s, d, scale); }
template <int L, int N> void complexPlain(const double* s, double* d) { complexKernel<L, N, false>(s, d, 1.0); }
template <int L, int N> void complexScaled(const double* s, double* d, double scale)
{
    complexKernel<L, N, true>(s, d, scale);
}

}  // namespace fwdk

// The forward kernel tables of level L, indexed by log2 of the point count.
template <int L> struct FwdKernelTables {
    static constexpr FftKernelPlain realPlain[6] = {fftReal1Plain, fftReal2Plain, fwdk::realPlain<4>,
                                                    fwdk::realPlain<8>, fwdk::realPlain<16>, fwdk::realPlain<32>};
    static constexpr FftKernelScaled realScaled[6] = {fftReal1Scaled, fftReal2Scaled, fwdk::realScaled<4>,
                                                      fwdk::realScaled<8>, fwdk::realScaled<16>,
                                                      fwdk::realScaled<32>};
    static constexpr FftKernelPlain complexPlain[7] = {
        fftComplex1Plain, fftComplex2Plain, fwdk::complexPlain<L, 4>, fwdk::complexPlain<L, 8>,
        fwdk::complexPlain<L, 16>, fwdk::complexPlain<L, 32>, L == 4 ? fftFwdComplex64Wide : nullptr};
    static constexpr FftKernelScaled complexScaled[7] = {
        fftComplex1Scaled, fftComplex2Scaled, fwdk::complexScaled<L, 4>, fwdk::complexScaled<L, 8>,
        fwdk::complexScaled<L, 16>, fwdk::complexScaled<L, 32>, L == 4 ? fftFwdComplex64WideScaled : nullptr};
};

}  // namespace
}  // namespace qel
