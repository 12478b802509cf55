// Forward complex FFT of large orders: bit reversal into the destination (plain, or tile by tile through
// the work buffer), then 2^A inner transforms of 2^(k-A) points (medium pass machinery, or one more
// decomposition level), each scaled right after it when the record scales, then a column stage that
// gathers blocks of 2^B elements into the work buffer, combines the rows with radix-8/4 passes on
// per-column twiddles and scatters them back (interleaved at the outermost level).
// Reentrant; all temporary storage is the caller's work buffer.
#pragma once
#include "Kernels/FFTPermute.h"
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelVector.h"
#include "Kernels/Forward/FFTForwardMedium.h"

namespace qel {
namespace {

namespace fwdl {

// 1/sqrt(2) of the column passes: the nearest double.
inline constexpr double kColumnC = 0.7071067811865476;

// The last radix-4 pass of a column stage (one group): only the first half of the positions store their
// two slots w2 = W_4S^E and w1 = W_2S^E; the second half derives them (w1 * -i, w2 * (1 - i)/sqrt(2)).
template <int L> inline void columnPass4Compact(double* block, int64_t u, const double* tw)
{
    constexpr int G = fwdm::laneGroup<L>;
    using S = Vd<G>;
    using C = Cplx<S>;
    const int64_t half = u / 2;
    for (int64_t e = 0; e < half; e += G, tw += 4 * G) {
        const C w2 = {vload<G>(tw), vload<G>(tw + G)};
        const C w1 = {vload<G>(tw + 2 * G), vload<G>(tw + 3 * G)};
        for (int side = 0; side < 2; ++side) {
            const int64_t pos = e + side * half;
            C a = w1, b = w2;
            if (side == 1) {
                a = mulNegI(w1);
                b = {(w2.re + w2.im) * kColumnC, (w2.im - w2.re) * kColumnC};
            }
            C x[4];
            for (int j = 0; j < 4; ++j) {
                const double* p = block + 2 * (pos + j * u);
                x[j] = {vload<G>(p), vload<G>(p + G)};
            }
            const C t1 = mulTwiddle(x[1], a.re, a.im), t3 = mulTwiddle(x[3], a.re, a.im);
            const C a0 = x[0] + t1, a1 = x[0] - t1, b0 = x[2] + t3, b1 = x[2] - t3;
            const C c0 = mulTwiddle(b0, b.re, b.im), c1 = mulTwiddle(b1, b.re, b.im);
            const C legs[4] = {a0 + c0, a1 + mulNegI(c1), a0 - c0, a1 + mulPosI(c1)};
            for (int j = 0; j < 4; ++j) {
                double* p = block + 2 * (pos + j * u);
                vstore<G>(p, legs[j].re);
                vstore<G>(p + G, legs[j].im);
            }
        }
    }
}

template <int L> void fftFwdLargeLevel(const FftRealSpec* spec, double* data, int k, int depth, double* work)
{
    if (depth > 2) return;  // orders up to 28 have at most two levels; the record holds three pointers
    constexpr FftLevelParams lp = fftLevelParams(L);
    const int a = lp.outerOrder[k];
    const int b = lp.blockOrder[k];
    const int64_t rows = int64_t(1) << a;
    const int64_t m = int64_t(1) << (k - a);
    const int64_t o = int64_t(1) << (b - a);
    for (int64_t i = 0; i < rows; ++i) {
        double* block = data + 2 * i * m;
        if (k - a <= lp.mediumLimit) {
            fftFwdInnerTransform<L>(block, m, spec->mediumTwiddles, work);
            if (spec->fwdScaled != 0) vecScaleInPlaceT<L>(block, int32_t(2 * m), spec->scale);
        } else {
            fftFwdLargeLevel<L>(spec, block, k - a, depth + 1, work);
        }
    }
    const FftPassPlan plan = fftColumnPlan(a);
    const double* tw = spec->largeTwiddles[depth];
    for (int64_t col0 = 0; col0 < m; col0 += o) {
        fftGatherStridedRows(data + 2 * col0, work, m, rows, o);
        int64_t u = o;
        int64_t groups = rows;
        for (int p = 0; p < plan.count; ++p) {
            const int r = plan.radix[p];
            groups /= r;
            if (r == 8) {
                fwdm::pass<L, 8, fwdm::PassOut::split>(work, groups * 8 * u, u, tw, work, kColumnC);
                tw += 2 * 7 * u;
            } else if (groups == 1) {
                columnPass4Compact<L>(work, u, tw);
                tw += 2 * u;
            } else {
                fwdm::pass<L, 4, fwdm::PassOut::split>(work, groups * 4 * u, u, tw, work, kColumnC);
                tw += 2 * 3 * u;
            }
            u *= r;
        }
        fftScatterStridedRows<fwdm::laneGroup<L>>(data + 2 * col0, work, m, rows, o, depth == 0 ? 1 : 0);
    }
}

}  // namespace fwdl

template <int L> void fftFwdComplexLarge(const FftRealSpec* spec, const double* src, double* dst, int k, double* work)
{
    constexpr FftLevelParams lp = fftLevelParams(L);
    const int64_t n = int64_t(1) << k;
    const int32_t* table = spec->bitRevTable;
    const int tileFrom = lp.twoLevelIndexOrder - 1;
    if (k < tileFrom) {
        if (src == dst) {
            fftBitReverseInPlace(dst, n, table);
        } else if (L == 1 && k >= 17) {
            vecCopyT<L>(src, dst, int32_t(16 * n));
            fftBitReverseInPlace(dst, n, table);
        } else {
            fftBitReverseCopy(src, dst, n, table);
        }
    } else {
        const int64_t t = int64_t(1) << lp.tileBits;
        const int64_t tileElems = t * t;
        const int32_t* coarse = table;
        const int32_t* fine = table + n / tileElems;
        double* p0 = work;
        double* p1 = work + 2 * tileElems;
        const int tileCopyUpTo = L == 1 ? 0 : (L == 2 ? 21 : 22);
        if (src != dst && k <= tileCopyUpTo) {
            for (int64_t bt = 0; bt < n / tileElems; ++bt) {
                fftGatherStridedRows(src + 2 * int64_t(coarse[bt]), p0, n / t, t, t);
                fftBitReverseSwapPairs(p0, tileElems, fine);
                fftScatterStridedRows<fwdm::laneGroup<L>>(dst + 2 * bt * t, p0, n / t, t, t, 0);
            }
        } else {
            if (src != dst) {
                const int64_t piece = int64_t(1) << (L == 1 ? 19 : (L == 2 ? 22 : 23));
                for (int64_t at = 0; at < n; at += piece) vecCopyT<L>(src + 2 * at, dst + 2 * at, int32_t(16 * piece));
            }
            for (int64_t bt = 0; bt < n / tileElems; ++bt) {
                const int64_t partner = coarse[bt];
                const int64_t self = bt * t;
                if (partner < self) continue;
                fftGatherStridedRows(dst + 2 * self, p0, n / t, t, t);
                fftBitReverseSwapPairs(p0, tileElems, fine);
                if (partner == self) {
                    fftScatterStridedRows<fwdm::laneGroup<L>>(dst + 2 * self, p0, n / t, t, t, 0);
                    continue;
                }
                fftGatherStridedRows(dst + 2 * partner, p1, n / t, t, t);
                fftBitReverseSwapPairs(p1, tileElems, fine);
                fftScatterStridedRows<fwdm::laneGroup<L>>(dst + 2 * partner, p0, n / t, t, t, 0);
                fftScatterStridedRows<fwdm::laneGroup<L>>(dst + 2 * self, p1, n / t, t, t, 0);
            }
        }
    }
    fwdl::fftFwdLargeLevel<L>(spec, dst, k, 0, work);
}

}  // namespace
}  // namespace qel
