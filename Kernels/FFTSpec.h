// The real-FFT record (FftRealSpec) and the parameters that differ between implementation levels: kinds of
// order, pass plans, decomposition tables, lane group width. The forward and the inverse transform of one
// level read the same record with the same parameters.
//
// Notation: n = order, N = 2^n real points, k = n - 1 complex order of the half-length transform,
// m = 2^k = N/2 complex points, a64(x) = x rounded up to a multiple of 64.
//
// Record layout (136-byte header at the first 64-byte boundary of the caller's block; every field the
// order does not use is zero):
//   specId            9 for a finished record (written last by set-up); anything else is refused (-17).
//   order, fwdScaled, invScaled, scale (1/N, 1/sqrt(N) or 0), hint, workSize (bytes, without slack).
//   bitRevTable       directly behind the header (R + 136). One-level form below the level's two-level
//                     order: m/4 + 1 int32, entry i = 2 rev_{k-2}(i), then 0 (its first m/16 entries are
//                     the block table of the bit reversals). Two-level form: a coarse part of m/(4F) int32
//                     entries (entry b = T rev(b), the first element of tile b's partner; T = 2^tileBits),
//                     then directly the fine part of F + 1 int32 (pairs 4i, 4r with r = rev(i), a 0, the
//                     self-reversed 4i downwards from F - 1, a final 0): the pair list of fftBitReverseSwapPairs.
//   mediumTwiddles    at the next 64-byte boundary: pass twiddles of the medium FFT of order k (medium
//                     orders) or of the innermost order j (large orders); 16 * 2^j bytes kept. One block
//                     per pass after the first stage: for each lane group of G positions e, for r = 1..R-1:
//                     G real parts then G imaginary parts of W_{R u}^{r e} (u = span before the pass).
//   largeTwiddles[d]  column twiddles of decomposition level d (0 = outermost), directly behind the inner
//                     part (innermost first); 16 * 2^(K_d - 1) bytes kept each. For each column block, each
//                     pass, each position e = rho*o + j (lane groups of G): slots W_{R S}^{r E},
//                     E = rho*m + col0 + j; the last (radix-4) pass stores only rho < L/2 with the two slots
//                     W_{4S}^E, W_{2S}^E.
//   splitTwiddlesFwd  next 64-byte boundary. Plain form (order below the factoring order): bins
//                     x = 1..N/4 in pairs (x odd): 0.5 C(x), 0.5 C(x+1), 0.5 - 0.5 S(x), 0.5 - 0.5 S(x+1),
//                     with C(x) = cos(2 pi x/N), S(x) = sin(2 pi x/N). Factored form: see splitTwiddlesInv.
//   splitTwiddlesInv  next 64-byte boundary. Plain form: C(x), C(x+1), 0 - S(x), 0 - S(x+1) per pair.
//                     Factored form (both tables, from the factoring order on): 512 fine bins in that
//                     paired layout (8192 bytes), then N/2048 coarse entries (C(512c), 0 - S(512c)); bin
//                     k = 512c + f (f = 1..512) has W_N^k = coarse[c] * fine[f].
//   level             (in the header's reserve) the implementation level that built the record; a record
//                     is refused (-17) by the variants of any other level.
#pragma once
#include "Kernels/MathKernels.h"
#include <cstddef>
#include <cstdint>

namespace qel {

inline constexpr int32_t kFftSpecIdValid = 9;
inline constexpr int32_t kFftSpecHeaderSize = 136;
inline constexpr int kFftMaxOrder = 28;

struct FftRealSpec {
    int32_t specId;
    int32_t order;
    int32_t fwdScaled;
    int32_t invScaled;
    double scale;
    int32_t hint;
    int32_t workSize;
    int32_t* bitRevTable;
    double* mediumTwiddles;
    double* splitTwiddlesFwd;
    double* splitTwiddlesInv;
    double* largeTwiddles[3];
    uint32_t level;  // reserve: the level that built the record
    uint8_t reserve[44];
};
static_assert(sizeof(FftRealSpec) == kFftSpecHeaderSize, "the record header is 136 bytes");

// The small functions of this header have internal linkage (unnamed namespace): every translation unit,
// the AVX ones included, keeps its own copy, so the linker can never hand AVX code to a generic unit.
namespace {

// Both transforms test a record the same way: null -8, not finished or built by another level -17.
inline KernelStatus fftCheckSpec(const FftRealSpec* spec, uint32_t level)
{
    if (spec == nullptr) return statusNullPointer;
    if (spec->specId != kFftSpecIdValid || spec->level != level) return statusBadSpec;
    return statusOk;
}

}  // namespace

// Parameters of one implementation level (1 to 4).
struct FftLevelParams {
    int directMaxOrder;       // real orders 0..this: one straight-line real kernel
    int splitOnlyMinOrder;    // real orders in [min, max]: one straight-line complex kernel + split
    int splitOnlyMaxOrder;
    int mediumMaxOrder;       // real orders up to this: medium complex FFT; above: large
    int mediumLimit;          // largest complex order done by the medium FFT (= mediumMaxOrder - 1)
    int factoredSplitOrder;   // split tables in factored form from this real order on
    int twoLevelIndexOrder;   // index table in two-level form (tiled bit reversal) from this real order on
    int tileBits;             // b: tile side T = 2^b, fine entries F = 2^(2b-2)
    int leastWorkSize;        // work size floor when the index table is two-level
    int laneGroup;            // G of the split layout
    int innerAlignment;       // bytes: a data block this aligned is transformed in place
    const int8_t* outerOrder; // largeOuterOrder[k] (k = complex order 0..27; 0 = not large)
    const int8_t* blockOrder; // largeBlockOrder[k]
};

namespace fftdetail {
// Indexed by the complex order k (0 .. 27); zero below the level's first large order.
inline constexpr int8_t kOuter1[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int8_t kBlock1[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        8, 10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14};
inline constexpr int8_t kOuter2[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int8_t kBlock2[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13};
inline constexpr int8_t kOuter3[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr int8_t kBlock3[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13};
inline constexpr int8_t kOuter4[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8};
inline constexpr int8_t kBlock4[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // k = 0 .. 14
                                        0, 0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13};
}  // namespace fftdetail

namespace {

constexpr FftLevelParams fftLevelParams(int level)
{
    using namespace fftdetail;
    switch (level) {
    case 2: return {5, 6, 6, 17, 16, 17, 19, 5, 32768, 2, 16, kOuter2, kBlock2};
    case 3: return {5, 6, 6, 17, 16, 19, 19, 5, 32768, 2, 16, kOuter3, kBlock3};
    case 4: return {4, 5, 7, 18, 17, 17, 19, 5, 32768, 4, 32, kOuter4, kBlock4};
    default: return {5, 6, 6, 15, 14, 18, 20, 6, 131072, 2, 16, kOuter1, kBlock1};
    }
}

}  // namespace

// Pass plan of the medium FFT of complex order j (also the inner transforms of large orders): radix[0] is
// the first stage (4 or 8, no twiddles), radix[1 .. count-1] the passes in order.
struct FftPassPlan {
    int count = 0;
    int radix[12] = {};
};

// Kinds of order at a level.
enum class FftOrderKind { direct, splitOnly, medium, large };

namespace {

constexpr FftPassPlan fftMediumPlan(int level, int j)
{
    FftPassPlan plan;
    int first = 8;
    if (level == 1) first = j == 6 ? 4 : 8;
    else if (level == 4) first = j > 10 ? 4 : 8;
    else first = (j == 7 || j == 8 || j == 10) ? 4 : 8;
    plan.radix[plan.count++] = first;
    int p = first == 8 ? 3 : 2;
    while (p < j) {
        const int rem = j - p;
        bool four;
        if (level == 1) {
            four = rem == 2 || rem == 4;
        } else if (level == 4) {
            const bool eight = rem != 2 && rem != 4 &&
                               (j < 11 || (j == 11 && p < 5) || j == 13 || (j % 2 == 1 && j >= 15 && p != 8));
            four = !eight;
        } else {
            four = rem == 2 || rem == 4 || rem == 5 || rem == 7;
        }
        plan.radix[plan.count++] = four ? 4 : 8;
        p += four ? 2 : 3;
    }
    return plan;
}

// Radices of the column stage combining 2^A inner transforms; the last is always radix 4.
constexpr FftPassPlan fftColumnPlan(int outerOrder)
{
    FftPassPlan plan;
    int r = outerOrder;
    while (r > 0) {
        const bool four = r == 2 || r == 4 || r == 6;
        plan.radix[plan.count++] = four ? 4 : 8;
        r -= four ? 2 : 3;
    }
    return plan;
}

constexpr FftOrderKind fftOrderKind(int level, int order)
{
    const FftLevelParams p = fftLevelParams(level);
    if (order <= p.directMaxOrder) return FftOrderKind::direct;
    if (order <= p.splitOnlyMaxOrder) return FftOrderKind::splitOnly;
    if (order <= p.mediumMaxOrder) return FftOrderKind::medium;
    return FftOrderKind::large;
}

constexpr int64_t fftAlign64(int64_t x) { return (x + 63) & ~int64_t(63); }

// The smallest p with 2^p >= v (log2 of a power of two); T is the caller's index type.
template <typename T> constexpr int fftLog2Ceil(T v)
{
    int r = 0;
    while ((T(1) << r) < v) ++r;
    return r;
}

// The lowest `bits` bits of v (bits 0 to 32, v below 2^32) in reverse order: the index tables' rev().
template <typename T> constexpr T fftReverseBits(T v, int bits)
{
    uint32_t x = static_cast<uint32_t>(v);
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    x = (x >> 16) | (x << 16);
    return bits == 0 ? 0 : static_cast<T>(x >> (32 - bits));
}

// The visiting order of the four-lane reordering first stages: base(q), q = 0 .. count/4 - 1, runs once over
// the multiples of four i below count (a power of two, at least 4); the lanes of base i write the
// butterflies t, t + count/4, t + count/2 and t + 3 count/4 with t = rev(i). Consecutive q step the top
// bits of i first, so that in each tile of 64 bases each lane writes 64 consecutive butterflies. In plain
// order consecutive bases write butterflies count/8 apart, whose outputs fall into the same few cache sets
// and evict each other: from 2^14 points on the stage then costs as much as all the other passes together.
// The order changes no value. Up to 256 butterflies it is the plain order.
struct FftQuadTileOrder {
    int tileBits;  // b: the top b bits of i vary fastest
    int shift;     // log2(count) - b
    int64_t mask;  // 2^b - 1

    explicit constexpr FftQuadTileOrder(int64_t count)
    {
        const int bits = fftLog2Ceil(count);
        tileBits = bits - 2 < 6 ? bits - 2 : 6;
        shift = bits - tileBits;
        mask = (int64_t(1) << tileBits) - 1;
    }
    constexpr int64_t base(int64_t q) const { return ((q & mask) << shift) | ((q >> tileBits) << 2); }
};

template <typename T>
inline T* fftAlignPointer64(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

}  // namespace

// Sizes of fftRealGetSize before validation (order 0..28 at a valid level), 64 bytes of slack included.
struct FftSizes {
    int64_t specSize;
    int64_t initSize;
    int64_t workSize;       // as reported (with slack), 0 when none
    int64_t workSizeBare;   // the record's workSize (without slack)
};
FftSizes fftComputeSizes(int level, int order);

// Straight-line kernel signatures (every entry may be called with dst == src).
using FftKernelPlain = void (*)(const double* src, double* dst);
using FftKernelScaled = void (*)(const double* src, double* dst, double scale);

// The quarter-wave sine table of order 10 (257 doubles, T[i] = sin(2 pi i / 1024)).
const double* fftSineTable1024();

}  // namespace qel
