// Forward complex FFT of medium orders and the shared pass machinery of the large FFT's inner transforms:
// a decimation in time whose first stage (radix 4 or 8, no twiddles) reads the source in bit-reversed
// order, followed by radix-4 and radix-8 passes in place in the split layout (lane groups of G values:
// G real parts, then G imaginary parts), the last pass writing the destination. The pass plan is the
// level's (fftMediumPlan); the twiddles are read in sequence from the record's mediumTwiddles.
// Reentrant; no allocation; the work buffer serves as data area when the destination cannot.
#pragma once
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelSimd.h"

namespace qel {
namespace {

namespace fwdm {

// 1/sqrt(2) of the medium passes and inner transforms: one unit in the last place below the nearest double.
inline constexpr double kC = 0.7071067811865475;

template <int L> inline constexpr int laneGroup = L == 4 ? 4 : 2;

inline constexpr int kRho4[4] = {0, 2, 1, 3};
inline constexpr int kRho8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 4-point DFT in place: inputs z0..z3, outputs legs 0..3.
template <typename C> QEL_KERNEL_INLINE void dft4(C& a0, C& a1, C& a2, C& a3)
{
    const C s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, d13 = a1 - a3;
    a0 = s02 + s13;
    a2 = s02 - s13;
    a1 = d02 + mulNegI(d13);
    a3 = d02 + mulPosI(d13);
}

// Radix-8 butterfly in place on z[0..7] (already twiddled): leg j and leg j + 4 from Y_j -/+ omega_j.
// OddDiffScaled: the odd differences are multiplied by c before they are combined (level-4 first stage).
template <bool OddDiffScaled, typename C> QEL_KERNEL_INLINE void radix8(C* z, double c)
{
    C y0 = z[0], y1 = z[2], y2 = z[4], y3 = z[6];
    dft4(y0, y1, y2, y3);
    C w1, w2, w3, v0;
    if (OddDiffScaled) {
        const C s15 = z[1] + z[5], s37 = z[3] + z[7];
        const C d15 = mulReal(z[1] - z[5], c), d37 = mulReal(z[3] - z[7], c);
        v0 = s15 + s37;
        w2 = mulNegI(s15 - s37);
        const C v1 = d15 + mulNegI(d37), v3 = d15 + mulPosI(d37);
        w1 = {v1.re + v1.im, v1.im - v1.re};
        w3 = {v3.im - v3.re, -(v3.re + v3.im)};
    } else {
        C v1 = z[3], v2 = z[5], v3 = z[7];
        v0 = z[1];
        dft4(v0, v1, v2, v3);
        w1 = {(v1.re + v1.im) * c, (v1.im - v1.re) * c};
        w2 = mulNegI(v2);
        w3 = {(v3.im - v3.re) * c, -((v3.re + v3.im) * c)};
    }
    z[0] = y0 + v0;
    z[4] = y0 - v0;
    z[1] = y1 + w1;
    z[5] = y1 - w1;
    z[2] = y2 + w2;
    z[6] = y2 - w2;
    z[3] = y3 + w3;
    z[7] = y3 - w3;
}

template <int R, bool OddDiffScaled = false, typename C> QEL_KERNEL_INLINE void butterfly(C* z, double c)
{
    if constexpr (R == 4) dft4(z[0], z[1], z[2], z[3]);
    else radix8<OddDiffScaled>(z, c);
}

// First stage: butterfly b reads z_r = src[start_b + r*stride] (interleaved) and writes its outputs to
// positions b*R .. b*R + R - 1 of the split-layout area D. Indexed: start_b from the index table and
// stride m/R (medium FFT on natural-order input). Otherwise the input is already bit-reversed: z_r is
// element b*R + rho(r). G butterflies run side by side in the lanes; their outputs are transposed into
// lane groups before they are stored.
template <int L, int R, bool Indexed>
inline void firstStage(const double* src, double* D, int64_t m, const int32_t* index)
{
    constexpr int G = laneGroup<L>;
    using S = Vd<G>;
    using C = Cplx<S>;
    constexpr bool oddDiffScaled = L == 4 && R == 8;
    const int64_t stride = m / R;
    constexpr const int* rho = R == 4 ? kRho4 : kRho8;
    for (int64_t b0 = 0; b0 < m / R; b0 += G) {
        int64_t start[G];
        #pragma GCC unroll 8
        for (int l = 0; l < G; ++l) start[l] = Indexed ? index[(b0 + l) * R / 4] / 2 : (b0 + l) * R;
        C z[R];
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const double* p[G];
            #pragma GCC unroll 8
            for (int l = 0; l < G; ++l) p[l] = src + 2 * (Indexed ? start[l] + r * stride : start[l] + rho[r]);
            vgatherCx(p, z[r].re, z[r].im);
        }
        butterfly<R, oddDiffScaled>(z, kC);
        #pragma GCC unroll 8
        for (int qg = 0; qg < R; qg += G) {
            S re[G], im[G];
#pragma GCC unroll 8
            for (int j = 0; j < G; ++j) {
                re[j] = z[qg + j].re;
                im[j] = z[qg + j].im;
            }
            double* reRows[G];
            double* imRows[G];
#pragma GCC unroll 8
            for (int l = 0; l < G; ++l) {
                reRows[l] = D + 2 * ((b0 + l) * R + qg);
                imRows[l] = reRows[l] + G;
            }
            vtranspose(re);
            vtranspose(im);
#pragma GCC unroll 8
            for (int l = 0; l < G; ++l) {
                vstore<G>(reRows[l], re[l]);
                vstore<G>(imRows[l], im[l]);
            }
        }
    }
}

#if defined(__AVX__)
// The indexed first stage at level 4, taken by input quads in tile order (FftQuadTileOrder): the same
// butterflies as firstStage (butterfly b reads src[rev(b) + r*m/R], rev over log2(m/R) bits, which is what
// the index table holds), four whose bases are consecutive points side by side. Their inputs are two contiguous 32-byte loads per r (lanes
// hold the bases j, j + 2, j + 1, j + 3, i.e. the butterflies t, t + c/4, t + c/2, t + 3c/4 with t = rev(j));
// each butterfly's outputs are written to its own lane groups with in-lane shuffles and 16-byte stores.
// Cheaper than gathering the inputs and transposing the outputs across lanes; the values are the same.
template <int R> inline void firstStageQuadIndexed(const double* src, double* D, int64_t m)
{
    using S = Vd<4>;
    using C = Cplx<S>;
    const int64_t count = m / R;
    const int bits = fftLog2Ceil(count);
    const FftQuadTileOrder order(count);
    for (int64_t q = 0; q < count / 4; ++q) {
        const int64_t i = order.base(q);
        const int64_t t = fftReverseBits(i, bits);
        double* const lane[4] = {D + 2 * R * t, D + 2 * R * (t + count / 4), D + 2 * R * (t + count / 2),
                                 D + 2 * R * (t + 3 * count / 4)};
        C z[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const double* p = src + 2 * (i + r * count);
            const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
            z[r] = {S(_mm256_unpacklo_pd(a, b)), S(_mm256_unpackhi_pd(a, b))};
        }
        butterfly<R, R == 8>(z, kC);
#pragma GCC unroll 2
        for (int g = 0; g < R; g += 4) {
            const __m256d re[4] = {__m256d(z[g].re), __m256d(z[g + 1].re), __m256d(z[g + 2].re),
                                   __m256d(z[g + 3].re)};
            const __m256d im[4] = {__m256d(z[g].im), __m256d(z[g + 1].im), __m256d(z[g + 2].im),
                                   __m256d(z[g + 3].im)};
            vstoreLaneGroups(lane, 2 * g, re, im);
        }
    }
}
#endif

enum class PassOut { split, interleaved };

// One pass of radix R and span u over `count` positions of D (groups of R*u), twiddles t of the pass.
// Results go to `out` at the same positions, in the split layout or interleaved.
template <int L, int R, PassOut Mode>
QEL_KERNEL_INLINE void pass(double* D, int64_t count, int64_t u, const double* tw, double* out, double c)
{
    constexpr int G = laneGroup<L>;
    using S = Vd<G>;
    using C = Cplx<S>;
    constexpr const int* rho = R == 4 ? kRho4 : kRho8;
    for (int64_t base = 0; base < count; base += R * u) {
        const double* t = tw;
        for (int64_t e = 0; e < u; e += G, t += (R - 1) * 2 * G) {
            C x[R];
            #pragma GCC unroll 8
            for (int j = 0; j < R; ++j) {
                const double* p = D + 2 * (base + j * u + e);
                x[j] = {vload<G>(p), vload<G>(p + G)};
            }
            C z[R];
            z[0] = x[0];
            #pragma GCC unroll 8
            for (int r = 1; r < R; ++r)
                z[r] = mulTwiddle(x[rho[r]], vload<G>(t + (r - 1) * 2 * G), vload<G>(t + (r - 1) * 2 * G + G));
            butterfly<R>(z, c);
            #pragma GCC unroll 8
            for (int j = 0; j < R; ++j) {
                double* p = out + 2 * (base + j * u + e);
                if constexpr (Mode == PassOut::split) {
                    vstore<G>(p, z[j].re);
                    vstore<G>(p + G, z[j].im);
                } else {
                    vstoreInterleavedWide(p, z[j].re, z[j].im);
                }
            }
        }
    }
}

template <int L, PassOut Mode>
inline void runPass(int radix, double* D, int64_t count, int64_t u, const double* tw, double* out)
{
    if (radix == 4) pass<L, 4, Mode>(D, count, u, tw, out, kC);
    else pass<L, 8, Mode>(D, count, u, tw, out, kC);
}

// The passes after the first stage, the last one writing `out` (interleaved or split). Level 4 takes
// transforms above 1024 points through their short passes one 1024-position chunk at a time.
template <int L, PassOut LastMode>
inline void runPasses(double* D, int64_t m, const FftPassPlan& plan, const double* tw, double* out)
{
    int64_t u = plan.radix[0];
    int p = 1;
    if (L == 4 && m > 1024) {
        int chunkPasses = 0;
        int64_t uu = u;
        while (p + chunkPasses < plan.count - 1 && plan.radix[p + chunkPasses] * uu <= 1024)
            uu *= plan.radix[p + chunkPasses++];
        const double* next = tw;
        for (int64_t c0 = 0; c0 < m; c0 += 1024) {
            const double* t = tw;
            int64_t span = u;
            for (int i = 0; i < chunkPasses; ++i) {
                const int r = plan.radix[p + i];
                runPass<L, PassOut::split>(r, D + 2 * c0, 1024, span, t, D + 2 * c0);
                t += 2 * span * (r - 1);
                span *= r;
            }
            next = t;
        }
        tw = next;
        u = uu;
        p += chunkPasses;
    }
    for (; p < plan.count; ++p) {
        const int r = plan.radix[p];
        if (p == plan.count - 1) runPass<L, LastMode>(r, D, m, u, tw, out);
        else runPass<L, PassOut::split>(r, D, m, u, tw, D);
        tw += 2 * u * (r - 1);
        u *= r;
    }
}

}  // namespace fwdm

// Forward DFT of m complex points, natural order in and out, unscaled: interleaved in dst at levels 1-3;
// at level 4 in the split layout in work (m * 16 bytes, 32-byte aligned), where the real split reads it,
// so that the last pass needs no interleaving shuffles. The passes run in dst when it is another aligned
// array, else in work.
template <int L>
void fftFwdComplexMedium(const double* src, double* dst, int64_t m, const double* twiddles, const int32_t* index,
                         double* work)
{
    constexpr uintptr_t align = L == 4 ? 32 : 16;
    double* area = (dst != src && reinterpret_cast<uintptr_t>(dst) % align == 0) ? dst : work;
    const FftPassPlan plan = fftMediumPlan(L, fftLog2Ceil(m));
#if defined(__AVX__)
    if constexpr (L == 4) {
        if (plan.radix[0] == 4) fwdm::firstStageQuadIndexed<4>(src, area, m);
        else fwdm::firstStageQuadIndexed<8>(src, area, m);
        fwdm::runPasses<L, fwdm::PassOut::split>(area, m, plan, twiddles, work);
        return;
    }
#endif
    if (plan.radix[0] == 4) fwdm::firstStage<L, 4, true>(src, area, m, index);
    else fwdm::firstStage<L, 8, true>(src, area, m, index);
    fwdm::runPasses<L, fwdm::PassOut::interleaved>(area, m, plan, twiddles, dst);
}

// In place: m points in bit-reversed order in, their DFT in natural order out, in the split layout.
template <int L> void fftFwdInnerTransform(double* data, int64_t m, const double* twiddles, double* work)
{
    constexpr uintptr_t align = L == 4 ? 32 : 16;
    double* area = reinterpret_cast<uintptr_t>(data) % align == 0 ? data : work;
    const FftPassPlan plan = fftMediumPlan(L, fftLog2Ceil(m));
    if (plan.radix[0] == 4) fwdm::firstStage<L, 4, false>(data, area, m, nullptr);
    else fwdm::firstStage<L, 8, false>(data, area, m, nullptr);
    fwdm::runPasses<L, fwdm::PassOut::split>(area, m, plan, twiddles, data);
}

}  // namespace
}  // namespace qel
