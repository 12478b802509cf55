// Size query and set-up of the real-FFT record. Every cosine and sine of every table is read from one
// quarter-wave sine table by quadrant reflection, so each stored value is an exact copy or negation of a
// table entry (plus an exact halving in the forward split table) and all tables are exactly symmetric.
// Set-up is not on the audio path; it allocates nothing and keeps no state.
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"
#include <cmath>
#include <cstring>

namespace qel {

namespace {

// Pairs a quarter-wave sine table with its order t, so that readers can step through it at stride
// 2^(t - p) to get the angles of a 2^p-point circle; p must not exceed t.
struct QuarterTable {
    const double* values;
    int order;  // t: the table holds sin(2 pi i / 2^t) for i = 0 .. 2^(t-2)
};

struct Twiddle {
    double re;
    double im;
};

// W_d^x = cos(2 pi x/d) - i sin(2 pi x/d) with d = 2^p, from the quarter-wave table. Negation is 0 - v so
// that a zero entry never turns into -0.
Twiddle readTwiddle(const QuarterTable& q, int p, int64_t x)
{
    // e is the stride: entry i*e of the order-t table is sin(2 pi i / d). Each quadrant of x is
    // reflected into [0, d/4], so both parts are always table reads. Example: t = 10, p = 3, x = 3
    // gives d = 8, qd = 2, e = 128 and the second branch, returning (0 - T[128], 0 - T[128]), that
    // is W_8^3 = cos(3 pi/4) - i sin(3 pi/4).
    const int64_t d = int64_t(1) << p;
    const int64_t e = int64_t(1) << (q.order - p);
    const int64_t qd = d / 4;
    const double* t = q.values;
    // Reduces x modulo d (a power of two), so callers may pass products s*e that run past one
    // turn.
    x &= d - 1;
    if (x <= qd) return {t[(qd - x) * e], 0.0 - t[x * e]};
    if (x <= 2 * qd) return {0.0 - t[(x - qd) * e], 0.0 - t[(2 * qd - x) * e]};
    if (x <= 3 * qd) return {0.0 - t[(3 * qd - x) * e], t[(x - 2 * qd) * e]};
    return {t[(x - 3 * qd) * e], t[(d - x) * e]};
}

// The order's own quarter-wave table, for orders above 10.
void buildSineTable(double* t, int order)
{
    // The first n/8 + 1 entries come from sin and the rest from cos of the complementary angle, so
    // neither call gets an argument above pi/4. The table has n/4 + 1 entries and ends with cos(0)
    // = 1 exactly; the caller's buffer must hold that many doubles.
    const int64_t n = int64_t(1) << order;
    const double delta = 6.283185307179586 / double(n);
    for (int64_t i = 0; i <= n / 8; ++i) t[i] = std::sin(double(i) * delta);
    for (int64_t i = n / 8 + 1; i <= n / 4; ++i) t[i] = std::cos(double(n / 4 - i) * delta);
}

// One-level index table of complex order k: 2 rev_{k-2}(i) for i < m/4, then 0. Returns the entry count.
int64_t buildIndexTable(int32_t* table, int k)
{
    // c holds rev_{k-2}(i - 1) and is advanced by a reversed increment: set bits are cleared from
    // the top down until a clear bit is found, which is then set. Example k = 5 (quarter = 8): i =
    // 1, 2, 3 give c = 4, 2, 6 and entries 8, 4, 12.
    const int64_t quarter = int64_t(1) << (k - 2);
    int64_t c = 0;
    table[0] = 0;
    for (int64_t i = 1; i < quarter; ++i) {
        int64_t h = quarter / 2;
        while (h <= c) {
            c -= h;
            h >>= 1;
        }
        c += h;
        table[i] = int32_t(2 * c);
    }
    // The terminating zero; the returned count includes it, and initSpec advances its layout
    // cursor by 4 bytes per entry.
    table[quarter] = 0;
    return quarter + 1;
}

// Two-level index table: coarse tile partners, then the pair list of a T x T tile.
int64_t buildIndexTableTwoLevel(int32_t* table, int k, int b)
{
    // The coarse part reverses the k - 2b tile-index bits and shifts them by b to give the first
    // element of the partner tile; it has 2^(k-2b) = m/(4F) entries, as fftComputeSizes reserves.
    const int coarseBits = k - 2 * b;
    const int64_t coarse = int64_t(1) << coarseBits;
    for (int64_t i = 0; i < coarse; ++i) table[i] = int32_t(fftReverseBits(uint32_t(i), coarseBits) << b);
    int32_t* fine = table + coarse;
    const int fineBits = 2 * b - 2;
    const int32_t f = 1 << fineBits;
    int32_t pairAt = 0;
    // Pairs fill the fine part from the front, self-reversed indices fill it from slot F - 1
    // backwards. Indices 1 .. F-1 use F - 1 slots in all, so the one free slot is exactly at
    // pairAt, where the 0 ending the pairs goes; fine[F] holds the final 0.
    int32_t selfAt = f - 1;
    for (int32_t i = 1; i < f; ++i) {
        const int32_t r = int32_t(fftReverseBits(uint32_t(i), fineBits));
        if (i < r) {
            fine[pairAt++] = 4 * i;
            fine[pairAt++] = 4 * r;
        } else if (i == r) {
            fine[selfAt--] = 4 * i;
        }
    }
    fine[pairAt] = 0;
    fine[f] = 0;
    return coarse + f + 1;
}

// Pass twiddles of the medium FFT of complex order j in the level's pass order and lane groups.
void buildMediumTwiddles(double* out, int level, int j, const QuarterTable& q)
{
    // u is the span already combined: the first stage needs no twiddles, so the first block is for
    // pass 1 with u = radix[0]. Example level 1, j = 6: plan 4, 4, 4 writes 24 doubles for u = 4
    // and 96 for u = 16, 960 bytes within the 16 * 2^6 reserved.
    const FftPassPlan plan = fftMediumPlan(level, j);
    const int g = fftLevelParams(level).laneGroup;
    int64_t u = plan.radix[0];
    for (int pass = 1; pass < plan.count; ++pass) {
        const int radix = plan.radix[pass];
        const int p = fftLog2Ceil(radix * u);
        for (int64_t e0 = 0; e0 < u; e0 += g) {
            for (int s = 1; s < radix; ++s) {
                for (int l = 0; l < g; ++l) *out++ = readTwiddle(q, p, s * (e0 + l)).re;
                for (int l = 0; l < g; ++l) *out++ = readTwiddle(q, p, s * (e0 + l)).im;
            }
        }
        u *= radix;
    }
}

// Column twiddles of one decomposition level of complex order k.
void buildColumnTwiddles(double* out, int level, int k, const QuarterTable& q)
{
    // h = 2^(k-a) column positions are covered in blocks of o = 2^(b-a); each block gets a full
    // set of pass twiddles for columns col0 .. col0 + o - 1, with exponent E = rho*h + col0 + c +
    // l.
    const FftLevelParams lp = fftLevelParams(level);
    const int a = lp.outerOrder[k];
    const int b = lp.blockOrder[k];
    const int64_t h = int64_t(1) << (k - a);
    const int64_t o = int64_t(1) << (b - a);
    const int g = lp.laneGroup;
    const FftPassPlan plan = fftColumnPlan(a);
    for (int64_t col0 = 0; col0 < h; col0 += o) {
        int64_t groups = 1;  // L: product of the radices before the pass
        for (int pass = 0; pass < plan.count; ++pass) {
            const int radix = plan.radix[pass];
            const int64_t span = groups * h;  // S
            // The last pass keeps only rho < L/2 and two slots, s = 1 and 2; with radix 4 these
            // are W_{4S}^E and W_{2S}^E.
            const bool last = pass == plan.count - 1;
            const int p = fftLog2Ceil(radix * span);
            const int64_t keptGroups = last ? groups / 2 : groups;
            const int slots = last ? 2 : radix - 1;
            for (int64_t rho = 0; rho < keptGroups; ++rho) {
                for (int64_t c = 0; c < o; c += g) {
                    for (int s = 1; s <= slots; ++s) {
                        for (int l = 0; l < g; ++l) *out++ = readTwiddle(q, p, s * (rho * h + col0 + c + l)).re;
                        for (int l = 0; l < g; ++l) *out++ = readTwiddle(q, p, s * (rho * h + col0 + c + l)).im;
                    }
                }
            }
            groups *= radix;
        }
    }
}

void buildSplitTwiddles(double* fwd, double* inv, int order, bool factored, const QuarterTable& q)
{
    // e steps the quarter table at N = 2^order points; cosOf reads the reflected entry, cos(2 pi
    // x/N) = sin(2 pi (N/4 - x)/N), valid for 0 <= x <= N/4.
    const int64_t n = int64_t(1) << order;
    const int64_t e = int64_t(1) << (q.order - order);
    auto cosOf = [&](int64_t x) { return q.values[(n / 4 - x) * e]; };
    auto sinOf = [&](int64_t x) { return q.values[x * e]; };
    // Plain form: N/8 pairs of four doubles, 4N bytes per table. The forward cosines are halved
    // exactly; 0.5 - 0.5 S(x) is rounded once, in the subtraction.
    if (!factored) {
        for (int64_t x = 1; x <= n / 4; x += 2) {
            *fwd++ = 0.5 * cosOf(x);
            *fwd++ = 0.5 * cosOf(x + 1);
            *fwd++ = 0.5 - sinOf(x) * 0.5;
            *fwd++ = 0.5 - sinOf(x + 1) * 0.5;
            *inv++ = cosOf(x);
            *inv++ = cosOf(x + 1);
            *inv++ = 0.0 - sinOf(x);
            *inv++ = 0.0 - sinOf(x + 1);
        }
        return;
    }
    // Factored form writes the same values into both tables; t is a copy of each pointer. 512 fine
    // bins take 256 groups of four doubles (8192 bytes), then N/2048 coarse entries of two doubles
    // (N/128 bytes), matching splitBytes in initSpec.
    for (double* t : {fwd, inv}) {
        for (int64_t x = 1; x <= 512; x += 2) {
            *t++ = cosOf(x);
            *t++ = cosOf(x + 1);
            *t++ = 0.0 - sinOf(x);
            *t++ = 0.0 - sinOf(x + 1);
        }
        for (int64_t c = 0; c < n / 2048; ++c) {
            *t++ = cosOf(512 * c);
            *t++ = 0.0 - sinOf(512 * c);
        }
    }
}

bool validFlag(int32_t flag) { return flag == 8 || flag == 4 || flag == 1 || flag == 2; }

// Clears the header with the primitive of the record's own level, so every field an order does not
// use reads as zero; a level other than 2 to 4 falls back to level 1. initSpec ignores the status.
KernelStatus zeroHeader(int level, void* header)
{
    switch (level) {
    case 2: return vecZeroBytesLevel2(header, kFftSpecHeaderSize);
    case 3: return vecZeroBytesLevel3(header, kFftSpecHeaderSize);
    case 4: return vecZeroBytesLevel4(header, kFftSpecHeaderSize);
    default: return vecZeroBytesLevel1(header, kFftSpecHeaderSize);
    }
}

KernelStatus getSize(int level, int32_t order, int32_t flag, int32_t* specSize, int32_t* initSize,
                     int32_t* workSize)
{
    // The unsigned compare also rejects negative orders. Checks run in a fixed order: order 29
    // with a null output pointer reports the null pointer, and only a valid flag reaches the
    // kFftMaxOrder limit.
    if (uint32_t(order) > 30) return statusBadOrder;
    if (specSize == nullptr || initSize == nullptr || workSize == nullptr) return statusNullPointer;
    if (!validFlag(flag)) return statusBadFlag;
    if (order > kFftMaxOrder) return statusBadOrder;
    const FftSizes s = fftComputeSizes(level, order);
    *specSize = int32_t(s.specSize);
    *initSize = int32_t(s.initSize);
    *workSize = int32_t(s.workSize);
    return statusOk;
}

KernelStatus initSpec(int level, FftRealSpec** specOut, int32_t order, int32_t flag, int32_t hint,
                      uint8_t* specMem, uint8_t* initBuf)
{
    if (specOut == nullptr) return statusNullPointer;
    if (uint32_t(order) > 30 || order > kFftMaxOrder) return statusBadOrder;
    if (specMem == nullptr) return statusNullPointer;

    // The caller's block need not be aligned: the record starts at its first 64-byte boundary, and
    // the reported sizes include slack for this.
    uint8_t* base = fftAlignPointer64(specMem);
    auto* spec = reinterpret_cast<FftRealSpec*>(base);
    // Zeroing first keeps specId at 0 until the last step, so any early return below leaves a
    // record every transform refuses.
    zeroHeader(level, spec);
    spec->hint = hint;
    spec->order = order;
    const double n = double(int64_t(1) << order);
    // The flag is checked only here, after order and hint are written; scale stays 0 for the
    // unscaled flag. Example order 10: the one-direction flags give 1/1024, the square-root flag
    // 1/32 for both directions.
    switch (flag) {
    case fftNoScale: break;
    case fftScaleSqrt:
        spec->fwdScaled = 1;
        spec->invScaled = 1;
        spec->scale = 1.0 / std::sqrt(n);
        break;
    case fftScaleFwd:
        spec->fwdScaled = 1;
        spec->scale = 1.0 / n;
        break;
    case fftScaleInv:
        spec->invScaled = 1;
        spec->scale = 1.0 / n;
        break;
    default: return statusBadFlag;  // specId stays 0: every transform refuses the record
    }
    spec->level = uint32_t(level);

    const FftLevelParams lp = fftLevelParams(level);
    const FftOrderKind kind = fftOrderKind(level, order);
    // Direct orders need no tables. Orders up to 10 read the shared order-10 table; larger ones
    // build their own in initBuf, since a table of order t serves circles of up to 2^t points
    // only.
    if (kind != FftOrderKind::direct) {
        QuarterTable quarter{fftSineTable1024(), 10};
        if (order > 10) {
            if (initBuf == nullptr) return statusNullPointer;  // specId stays 0
            double* table = fftAlignPointer64(reinterpret_cast<double*>(initBuf));
            buildSineTable(table, order);
            quarter = {table, order};
        }
        const int k = order - 1;
        uint8_t* next = base + kFftSpecHeaderSize;
        int64_t work = 0;
        if (kind == FftOrderKind::medium) {
            // Medium layout: the index table directly behind the header, unaligned, then the pass
            // twiddles at the next 64-byte boundary with 16 * 2^k bytes reserved; work is one
            // complex array of 2^k points.
            spec->bitRevTable = reinterpret_cast<int32_t*>(next);
            next += 4 * buildIndexTable(spec->bitRevTable, k);
            spec->mediumTwiddles = reinterpret_cast<double*>(fftAlignPointer64(next));
            buildMediumTwiddles(spec->mediumTwiddles, level, k, quarter);
            next = reinterpret_cast<uint8_t*>(spec->mediumTwiddles) + (int64_t(16) << k);
            work = int64_t(16) << k;
        } else if (kind == FftOrderKind::large) {
            spec->bitRevTable = reinterpret_cast<int32_t*>(next);
            const bool twoLevel = order >= lp.twoLevelIndexOrder;
            next += 4 * (twoLevel ? buildIndexTableTwoLevel(spec->bitRevTable, k, lp.tileBits)
                                  : buildIndexTable(spec->bitRevTable, k));
            next = fftAlignPointer64(next);
            // Depth first: the innermost medium twiddles, then the column areas from inner to outer.
            int orders[4];
            // Peels the outer order off kk until the remainder is within the medium limit,
            // recording each decomposed order outermost first. Example level 1, order 28 (k = 27):
            // outer orders 8 and 6 give orders 27, 19 and inner order 13.
            int depth = 0;
            for (int kk = k;; kk -= lp.outerOrder[kk]) {
                orders[depth++] = kk;
                if (kk - lp.outerOrder[kk] <= lp.mediumLimit) break;
            }
            const int inner = orders[depth - 1] - lp.outerOrder[orders[depth - 1]];
            spec->mediumTwiddles = reinterpret_cast<double*>(next);
            buildMediumTwiddles(spec->mediumTwiddles, level, inner, quarter);
            next += int64_t(16) << inner;
            work = int64_t(16) << inner;
            // Column areas follow from the innermost level outwards, each 16 * 2^(kk-1) bytes;
            // work becomes the largest of the inner buffer and each level's block of 2^blockOrder
            // complex points.
            for (int d = depth - 1; d >= 0; --d) {
                const int kk = orders[d];
                spec->largeTwiddles[d] = reinterpret_cast<double*>(next);
                buildColumnTwiddles(spec->largeTwiddles[d], level, kk, quarter);
                next += int64_t(16) << (kk - 1);
                const int64_t blockBytes = int64_t(16) << lp.blockOrder[kk];
                if (blockBytes > work) work = blockBytes;
            }
            if (twoLevel && work < lp.leastWorkSize) work = lp.leastWorkSize;
        }
        spec->workSize = int32_t(work);
        const bool factored = order >= lp.factoredSplitOrder;
        // splitBytes is the forward table's size in either form; the inverse table starts at the
        // next 64-byte boundary behind it.
        const int64_t splitBytes = factored ? 8192 + (int64_t(1) << order) / 128 : int64_t(4) << order;
        spec->splitTwiddlesFwd = reinterpret_cast<double*>(fftAlignPointer64(next));
        spec->splitTwiddlesInv = reinterpret_cast<double*>(
            fftAlignPointer64(reinterpret_cast<uint8_t*>(spec->splitTwiddlesFwd) + splitBytes));
        buildSplitTwiddles(spec->splitTwiddlesFwd, spec->splitTwiddlesInv, order, factored, quarter);
    }
    // The identifier goes in last, so a record whose set-up stopped early is refused by every transform.
    spec->specId = kFftSpecIdValid;
    *specOut = spec;
    return statusOk;
}

}  // namespace

// Walks the same layout as initSpec: an area added or resized there needs the same change here.
FftSizes fftComputeSizes(int level, int order)
{
    const FftLevelParams lp = fftLevelParams(level);
    const FftOrderKind kind = fftOrderKind(level, order);
    // Direct orders need only the 136-byte header and 64 bytes of alignment slack.
    if (kind == FftOrderKind::direct) return {200, 0, 0, 0};
    const int64_t n = int64_t(1) << order;
    const int k = order - 1;
    const int64_t m = n / 2;
    const int64_t split = order < lp.factoredSplitOrder ? fftAlign64(4 * n) : 8192 + 16 * (n / 2048);
    int64_t complexTables = 0;
    int64_t work = 0;
    if (kind == FftOrderKind::medium) {
        complexTables = fftAlign64(16 * m + 16) + fftAlign64(4 * (m / 4) + 4);
        work = 16 * m;
    } else if (kind == FftOrderKind::large) {
        const bool twoLevel = order >= lp.twoLevelIndexOrder;
        const int64_t f = int64_t(1) << (2 * lp.tileBits - 2);
        // Two-level form: the coarse part of m/(4F) entries unaligned, then the fine part of F + 1
        // entries rounded up to 64 bytes; one-level form: m/4 + 1 entries rounded up.
        const int64_t index = twoLevel ? 4 * (m / (4 * f)) + fftAlign64(4 * f + 4) : fftAlign64(4 * (m / 4) + 4);
        int64_t columns = 0;
        int kk = k;
        // The same descent as initSpec's depth loop; columns sums the column areas, and kk ends at
        // the inner medium order whose twiddle area is added below.
        for (;;) {
            columns += int64_t(16) << (kk - 1);
            const int64_t blockBytes = int64_t(16) << lp.blockOrder[kk];
            if (blockBytes > work) work = blockBytes;
            const int inner = kk - lp.outerOrder[kk];
            if (inner <= lp.mediumLimit) {
                kk = inner;
                break;
            }
            kk = inner;
        }
        complexTables = index + fftAlign64((int64_t(16) << kk) + 16) + columns;
        if ((int64_t(16) << kk) > work) work = int64_t(16) << kk;
        if (twoLevel && work < lp.leastWorkSize) work = lp.leastWorkSize;
    }
    // initBuf holds the order's quarter table, N/4 + 1 doubles, plus 64 bytes for aligning it.
    const int64_t init = order <= 10 ? 0 : fftAlign64(8 * (n / 4) + 8) + 64;
    // The reported work size adds 64 bytes of slack and stays 0 when the order needs no buffer;
    // the bare value is what initSpec stores in the record.
    return {256 + complexTables + 2 * split, init, work > 0 ? work + 64 : 0, work};
}

const double* fftSineTable1024()
{
    // Built once, on the first call, as a function-local static from long-double sines rounded to
    // double; four entries are then replaced by fixed values. Its 257 entries are the quarter wave
    // of 1024 points.
    struct Table {
        double v[257];
        Table()
        {
            const long double twoPi = 6.283185307179586476925286766559L;
            for (int i = 0; i <= 256; ++i) v[i] = double(sinl(twoPi * (long double)i / 1024.0L));
            v[0] = 0.0;
            v[64] = 0.3826834323650897;  // the constant table's values at 1/16 and 1/8 turn
            v[128] = 0.7071067811865475;
            v[256] = 1.0;
        }
    };
    static const Table table;
    return table.v;
}

// Stamps out the exported size and init entries of one level; the third size argument is accepted
// and ignored.
#define QEL_FFT_SETUP_LEVEL(L)                                                                                \
    KernelStatus fftRealGetSizeLevel##L(int32_t order, int32_t flag, int32_t, int32_t* specSize,            \
                                        int32_t* initSize, int32_t* workSize)                                \
    {                                                                                                        \
        return getSize(L, order, flag, specSize, initSize, workSize);                                       \
    }                                                                                                        \
    KernelStatus fftRealInitLevel##L(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint,          \
                                     uint8_t* specMem, uint8_t* initBuf)                                     \
    {                                                                                                        \
        return initSpec(L, spec, order, flag, hint, specMem, initBuf);                                       \
    }
QEL_FFT_SETUP_LEVEL(1)
QEL_FFT_SETUP_LEVEL(2)
QEL_FFT_SETUP_LEVEL(3)
QEL_FFT_SETUP_LEVEL(4)
#undef QEL_FFT_SETUP_LEVEL

}  // namespace qel
