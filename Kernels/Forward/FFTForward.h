// The forward real FFT of one level: argument checks, the path by order (straight-line real kernel;
// complex kernel, medium or large complex FFT of the N/2 interleaved pairs followed by the DC/Nyquist step
// and the real split), the work buffer (the caller's, aligned up to 64 bytes, or allocated for the call)
// and the record's forward scaling, applied once on every path.
#pragma once
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"
#include "Kernels/KernelVector.h"
#include "Kernels/Forward/FFTForwardKernels.h"
#include "Kernels/Forward/FFTForwardLarge.h"
#include "Kernels/Forward/FFTForwardMedium.h"

namespace qel {
namespace {

// Turns the half-length complex spectrum Z (positions 0 and 1 already the DC/Nyquist step) into the
// packed real spectrum, in place, bins k = 1 .. m/2 with their partners m - k. Both partners are read
// before either is written; the partner's store comes last, which decides the self-partnered bin m/2.
namespace fwds {

// Where the split reads the half-length spectrum Z: interleaved, in the array it writes (in place), or in
// lane groups of four (four real parts, then four imaginary parts) in a buffer of its own, as level 4's
// medium transform leaves it: its last pass then needs no interleaving shuffles.
enum class SplitFrom { interleaved, groups };

// Reads bins k0 .. k0+G-1 (k0 odd) of Z into x and their partners m - k0 .. m - k0 - G + 1 into y.
template <int G, SplitFrom From>
QEL_KERNEL_INLINE void loadBins(const double* z, int64_t m, int64_t k0, Vd<G>& xr, Vd<G>& xi, Vd<G>& yr, Vd<G>& yi)
{
    if constexpr (From == SplitFrom::interleaved) {
        vloadInterleaved(z + 2 * k0, xr, xi);
        const double* partner[G];
#pragma GCC unroll 4
        for (int l = 0; l < G; ++l) partner[l] = z + 2 * (m - k0 - l);
        vgatherCx(partner, yr, yi);
    } else {
#if defined(__AVX__)
        static_assert(G == 4, "lane groups of four");
        // k0 = 4j + 1: three values from group j, the fourth from group j + 1, blended in from a broadcast.
        // The partners fill group m/4 - j - 1 exactly, in reverse lane order.
        const double* g = z + 2 * (k0 - 1);
        xr = Vd<4>(_mm256_blend_pd(_mm256_loadu_pd(g + 1), _mm256_broadcast_sd(g + 8), 0b1000));
        xi = Vd<4>(_mm256_blend_pd(_mm256_loadu_pd(g + 5), _mm256_broadcast_sd(g + 12), 0b1000));
        const double* h = z + 2 * (m - k0 - 3);
        auto reversed = [](__m256d v) { return _mm256_permute_pd(_mm256_permute2f128_pd(v, v, 1), 0b0101); };
        yr = Vd<4>(reversed(_mm256_loadu_pd(h)));
        yi = Vd<4>(reversed(_mm256_loadu_pd(h + 4)));
#endif
    }
}

// The forward split of G bins k0 .. k0+G-1 (k0 odd) with their partners, read from z and written to data
// (the same array when From is interleaved); A, B (plain form) or C, S (factored form: the real and
// imaginary parts of W^k).
template <int G, bool Factored, SplitFrom From>
QEL_KERNEL_INLINE void splitBins(const double* z, double* data, int64_t m, int64_t k0, Vd<G> ta, Vd<G> tb)
{
    Vd<G> xr, xi, yr, yi;
    loadBins<G, From>(z, m, k0, xr, xi, yr, yi);
    Vd<G> kr, ki, jr, ji;
    if constexpr (!Factored) {
        const Vd<G> p = xi + yi, q = xr - yr;
        const Vd<G> t = ta * p + tb * q, u = tb * p - ta * q;
        kr = yr + t;
        ki = u - yi;
        jr = xr - t;
        ji = u - xi;
    } else {
        const Vd<G> hxr = 0.5 * xr, hxi = 0.5 * xi, hyr = 0.5 * yr, hyi = 0.5 * yi;
        const Vd<G> er = hxr + hyr, ei = hxi - hyi, hq = hxr - hyr, hp = hxi + hyi;
        const Vd<G> t = hp * ta + hq * tb, u = hp * tb - hq * ta;
        kr = er + t;
        ki = u + ei;
        jr = er - t;
        ji = u - ei;
    }
    vstoreInterleaved(data + 2 * k0, kr, ki);
    double* partnerOut[G];
#pragma GCC unroll 4
    for (int l = 0; l < G; ++l) partnerOut[l] = data + 2 * (m - k0 - l);
    vscatterCx(partnerOut, jr, ji);
}

// The two halves (cos-like and sin-like) of the table entries of bins x0 .. x0+G-1 (x0 odd).
template <int G> QEL_KERNEL_INLINE void tableEntries(const double* table, int64_t x0, Vd<G>& first, Vd<G>& second)
{
    const double* t = table + 2 * (x0 - 1);
    if constexpr (G == 2) {
        first = vload<2>(t);
        second = vload<2>(t + 2);
    } else {
#if defined(__AVX__)
        // Halves joined by inserts from memory: no shuffle.
        first = Vd<G>(_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t)), _mm_loadu_pd(t + 4), 1));
        second = Vd<G>(_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2)), _mm_loadu_pd(t + 6), 1));
#endif
    }
}

}  // namespace fwds

// Turns the half-length complex spectrum Z into the packed real spectrum in data (positions 0 and 1
// already the DC/Nyquist step), bins k = 1 .. m/2 with their partners m - k, G bins per step; Z is read
// from data itself (interleaved, in place) or from z (lane groups). Both partners are read before either
// is written; the partner's store comes last, which decides the self-partnered bin m/2.
template <int L, fwds::SplitFrom From = fwds::SplitFrom::interleaved>
void fftFwdRealSplit(double* data, int64_t m, const double* table, const double* z = nullptr)
{
    constexpr int G = fwdm::laneGroup<L>;
    if constexpr (From == fwds::SplitFrom::interleaved) z = data;
    const int order = fftLog2Ceil(m) + 1;
    if (order < fftLevelParams(L).factoredSplitOrder) {
        for (int64_t k0 = 1; k0 <= m / 2; k0 += G) {
            Vd<G> a, b;
            fwds::tableEntries<G>(table, k0, a, b);
            fwds::splitBins<G, false, From>(z, data, m, k0, a, b);
        }
        return;
    }
    const double* coarse = table + 1024;
    for (int64_t c = 0; 512 * c < m / 2; ++c) {
        const double ca = coarse[2 * c], cb = coarse[2 * c + 1];
        for (int64_t f0 = 1; f0 <= 512; f0 += G) {
            Vd<G> cf, sf;
            fwds::tableEntries<G>(table, f0, cf, sf);
            const Vd<G> cc = ca * cf - cb * sf, ss = ca * sf + cb * cf;
            fwds::splitBins<G, true, From>(z, data, m, 512 * c + f0, cc, ss);
        }
    }
}

template <int L> KernelStatus fftRealForwardT(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    if (const KernelStatus st = fftCheckSpec(spec, L); st != statusOk) return st;
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    const int order = spec->order;
    const bool scaled = spec->fwdScaled != 0;
    const FftOrderKind kind = fftOrderKind(L, order);
    using Tables = FwdKernelTables<L>;
    if (kind == FftOrderKind::direct) {
        if (scaled) Tables::realScaled[order](src, dst, spec->scale);
        else Tables::realPlain[order](src, dst);
        return statusOk;
    }
    double* buffer = nullptr;
    void* allocated = nullptr;
    if (spec->workSize > 0) {
        if (work == nullptr) {
            allocated = kernelAlloc(spec->workSize);
            if (allocated == nullptr) return statusNoMemory;
            buffer = static_cast<double*>(allocated);
        } else {
            buffer = reinterpret_cast<double*>(fftAlignPointer64(work));
        }
    }
    const int64_t m = int64_t(1) << (order - 1);
    if (kind == FftOrderKind::splitOnly) {
        if (scaled) Tables::complexScaled[order - 1](src, dst, spec->scale);
        else Tables::complexPlain[order - 1](src, dst);
    } else if (kind == FftOrderKind::medium) {
        fftFwdComplexMedium<L>(src, dst, m, spec->mediumTwiddles, spec->bitRevTable, buffer);
        if constexpr (L == 4) {
            // Z is in the work buffer in lane groups; the split reads it there and writes dst.
            if (scaled) vecScaleInPlaceT<L>(buffer, int32_t(2 * m), spec->scale);
            const double a = buffer[0], b = buffer[4];
            dst[0] = b + a;
            dst[1] = a - b;
            fftFwdRealSplit<L, fwds::SplitFrom::groups>(dst, m, spec->splitTwiddlesFwd, buffer);
            kernelFree(allocated);
            return statusOk;
        } else {
            if (scaled) vecScaleInPlaceT<L>(dst, int32_t(2 * m), spec->scale);
        }
    } else {
        fftFwdComplexLarge<L>(spec, src, dst, order - 1, buffer);
    }
    const double a = dst[0], b = dst[1];
    dst[0] = b + a;
    dst[1] = a - b;
    fftFwdRealSplit<L>(dst, m, spec->splitTwiddlesFwd);
    kernelFree(allocated);
    return statusOk;
}

}  // namespace
}  // namespace qel
