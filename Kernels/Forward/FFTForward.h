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

// The forward split of G bins k0 .. k0+G-1 (k0 odd) with their partners, in place; A, B (plain form) or
// C, S (factored form: the real and imaginary parts of W^k).
template <int G, bool Factored>
QEL_KERNEL_INLINE void splitBins(double* data, int64_t m, int64_t k0, Vd<G> ta, Vd<G> tb)
{
    Vd<G> xr, xi, yr, yi;
    vloadInterleaved(data + 2 * k0, xr, xi);
    const double* partner[G];
#pragma GCC unroll 4
    for (int l = 0; l < G; ++l) partner[l] = data + 2 * (m - k0 - l);
    vgatherCx(partner, yr, yi);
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

// Turns the half-length complex spectrum Z (positions 0 and 1 already the DC/Nyquist step) into the
// packed real spectrum, in place, bins k = 1 .. m/2 with their partners m - k, G bins per step. Both
// partners are read before either is written; the partner's store comes last, which decides the
// self-partnered bin m/2.
template <int L> void fftFwdRealSplit(double* data, int64_t m, const double* table)
{
    constexpr int G = fwdm::laneGroup<L>;
    const int order = fftLog2Ceil(m) + 1;
    if (order < fftLevelParams(L).factoredSplitOrder) {
        for (int64_t k0 = 1; k0 <= m / 2; k0 += G) {
            Vd<G> a, b;
            fwds::tableEntries<G>(table, k0, a, b);
            fwds::splitBins<G, false>(data, m, k0, a, b);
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
            fwds::splitBins<G, true>(data, m, 512 * c + f0, cc, ss);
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
        if (scaled) vecScaleInPlaceT<L>(dst, int32_t(2 * m), spec->scale);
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
