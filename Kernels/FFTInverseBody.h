// The body of fftRealInverse for one level, written once over the vector shape of the level family
// (VecPair for levels 1 to 3, VecQuad for level 4) and instantiated in that family's translation unit.
// Internal linkage throughout (see FFTInverseVector.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Kernels/FFTInverse.h"
#include "Kernels/FFTInverseEngine.h"
#include "Kernels/FFTSpec.h"
#include "Kernels/KernelFrame.h"

namespace {

// What a level's body needs besides its vector shape: its number, its codelets and its own copies of the
// shared data-movement and scaling routines.
struct InverseLevelOps {
  uint32_t level;
  const qel::FftInverseCodeletTable* codelets;
  qel::KernelStatus (*scaleInPlace)(double* data, int32_t count, double factor);
  void (*bitReverseInPlace)(double* data, int64_t n, const int32_t* table);
  void (*bitReverseSwapPairs)(double* block, int64_t count, const int32_t* list);
  void (*gatherRows)(const double* src, double* dst, int64_t stride, int64_t rows, int64_t width);
  void (*scatterRows)(double* dst, const double* src, int64_t stride, int64_t rows, int64_t width, int mode);
};

// One node of the large transform: 2^m points at `data` (bit-reversed on entry), seen as 2^k1 rows of
// l = 2^(m - k1) points. Rows are transformed first (by the radix kernel, or by a child node when they are
// too long), then the remaining k1 levels run strip by strip through the work memory: o adjacent columns
// of all rows are gathered, combined by radix-8/radix-4 passes and scattered back. At depth 0 the scatter
// turns the paired layout into interleaved pairs; deeper nodes leave their result paired for the parent.
template <class V>
void largeNode(const InverseLevelOps& ops, const qel::FftRealSpec* spec, const qel::FftLevelParams& params,
               double* data, int m, int depth, double* work) {
  if (depth > 2) return;  // orders up to 28 have at most two levels; the record holds three twiddle pointers
  const int k1 = params.outerOrder[m];
  const int s = params.blockOrder[m];
  const size_t l = size_t(1) << (m - k1);
  const int32_t rows = int32_t(1) << k1;
  const int32_t o = int32_t(1) << (s - k1);
  if (m - k1 <= params.mediumLimit) {
    const qel::FftPassPlan plan = qel::fftMediumPlan(static_cast<int>(ops.level), m - k1);
    for (int32_t r = 0; r < rows; ++r) {
      double* row = data + 2 * l * static_cast<size_t>(r);
      complexInverseKernel<V>(row, l, spec->mediumTwiddles, plan.radix, plan.count);
      if (spec->invScaled != 0) ops.scaleInPlace(row, static_cast<int32_t>(2 * l), spec->scale);
    }
  } else {
    for (int32_t r = 0; r < rows; ++r) {
      largeNode<V>(ops, spec, params, data + 2 * l * static_cast<size_t>(r), m - k1, depth + 1, work);
    }
  }
  const qel::FftPassPlan columns = qel::fftColumnPlan(k1);
  const double* tw = spec->largeTwiddles[depth];
  const double h = qel::fftinv::kH;
  for (size_t c0 = 0; c0 < l; c0 += static_cast<size_t>(o)) {
    ops.gatherRows(data + 2 * c0, work, static_cast<int64_t>(l), rows, o);
    size_t u = static_cast<size_t>(o);
    size_t groups = static_cast<size_t>(rows);
    for (int p = 0; p < columns.count; ++p) {
      const int radix = columns.radix[p];
      groups /= static_cast<size_t>(radix);
      if (radix == 4 && groups == 1) {
        compactRadix4Pass<V>(work, u, tw);
        tw += 2 * u;
      } else if (radix == 4) {
        radixPass<V, 4, false>(work, work, groups, u, tw, h);
        tw += 6 * u;
      } else {
        radixPass<V, 8, false>(work, work, groups, u, tw, h);
        tw += 14 * u;
      }
      u *= static_cast<size_t>(radix);
    }
    ops.scatterRows(data + 2 * c0, work, static_cast<int64_t>(l), rows, o, depth == 0 ? 1 : 0);
  }
}

// Large-order complex inverse of 2^m interleaved points, in place: one global bit reversal (tile by tile
// through the work memory from the level's two-level order on), then the node scheme.
template <class V>
void complexInverseLarge(const InverseLevelOps& ops, const qel::FftRealSpec* spec, double* data, int m,
                         double* work) {
  const qel::FftLevelParams params = qel::fftLevelParams(static_cast<int>(ops.level));
  const int64_t n = int64_t(1) << m;
  if (m + 1 < params.twoLevelIndexOrder) {
    ops.bitReverseInPlace(data, n, spec->bitRevTable);
  } else {
    const int32_t side = int32_t(1) << params.tileBits;
    const int64_t tileCount = n / (int64_t(side) * side);
    const int64_t stride = n / side;
    const int32_t* coarse = spec->bitRevTable;
    const int32_t* fine = coarse + tileCount;
    double* blockA = work;
    double* blockB = work + 2 * int64_t(side) * side;
    const int32_t tilePoints = side * side;
    for (int64_t b = 0; b < tileCount; ++b) {
      const int64_t start = int64_t(side) * b;
      const int64_t partner = coarse[b];
      if (partner < start) continue;  // exchanged when the partner was visited
      ops.gatherRows(data + 2 * start, blockA, stride, side, side);
      ops.bitReverseSwapPairs(blockA, tilePoints, fine);
      if (partner == start) {
        ops.scatterRows(data + 2 * start, blockA, stride, side, side, 0);
        continue;
      }
      ops.gatherRows(data + 2 * partner, blockB, stride, side, side);
      ops.bitReverseSwapPairs(blockB, tilePoints, fine);
      ops.scatterRows(data + 2 * partner, blockA, stride, side, side, 0);
      ops.scatterRows(data + 2 * start, blockB, stride, side, side, 0);
    }
  }
  largeNode<V>(ops, spec, params, data, m, 0, work);
}

// fftRealInverse of one level: checks, work memory, DC/Nyquist and split step, then the complex inverse
// that the order calls for (codelet, medium or large transform), with the record's scaling.
template <class V>
qel::KernelStatus inverseBody(const InverseLevelOps& ops, const double* src, double* dst,
                              const qel::FftRealSpec* spec, uint8_t* work) {
  using namespace qel;
  const KernelStatus check = fftCheckSpec(spec, ops.level);
  if (check != statusOk) return check;
  if (src == nullptr || dst == nullptr) return statusNullPointer;
  const FftLevelParams params = fftLevelParams(static_cast<int>(ops.level));
  const int order = spec->order;
  const bool scaled = spec->invScaled != 0;
  const FftInverseCodeletTable& codelets = *ops.codelets;
  if (order <= params.directMaxOrder) {
    if (scaled) {
      codelets.realScaled[order](src, dst, spec->scale);
    } else {
      codelets.real[order](src, dst);
    }
    return statusOk;
  }

  void* allocated = nullptr;
  double* scratch = nullptr;
  if (spec->workSize > 0) {
    if (work != nullptr) {
      scratch = reinterpret_cast<double*>(fftAlignPointer64(work));
    } else {
      allocated = kernelAlloc(spec->workSize);
      if (allocated == nullptr) return statusNoMemory;
      scratch = static_cast<double*>(allocated);
    }
  }

  const size_t n = size_t(1) << (order - 1);  // complex points of the half-length transform
  const bool medium = order > params.splitOnlyMaxOrder && order <= params.mediumMaxOrder;
  // The medium orders of level 4 whose spectrum fits the first-level cache take the split in the lane
  // groups their first pass reads (fewer instructions; from 2048 points on it measured slower).
  bool laneGroups = false;
#if defined(__AVX__)
  if constexpr (V::G == 4) {
    laneGroups = medium && order < params.factoredSplitOrder && n <= kLaneGroupSplitMaxPoints;
    if (laneGroups) inverseSplitToLaneGroups(src, dst, n, spec->splitTwiddlesInv);
  }
#endif
  if (!laneGroups) {
    const double dc = src[0], nyquist = src[1];
    dst[0] = dc + nyquist;
    dst[1] = dc - nyquist;
    if (order >= params.factoredSplitOrder) {
      inverseSplitFactored(src, dst, n, spec->splitTwiddlesInv);
    } else {
#if defined(__AVX__)
      if constexpr (V::G == 4) {
        inverseSplitPlainQuad(src, dst, n, spec->splitTwiddlesInv);
      } else {
        inverseSplitPlain(src, dst, n, spec->splitTwiddlesInv);
      }
#else
      inverseSplitPlain(src, dst, n, spec->splitTwiddlesInv);
#endif
    }
  }

  if (order <= params.splitOnlyMaxOrder) {
    if (scaled) {
      codelets.complexScaled[order - 1](dst, dst, spec->scale);
    } else {
      codelets.complex[order - 1](dst, dst);
    }
  } else if (medium) {
    const FftPassPlan plan = fftMediumPlan(static_cast<int>(ops.level), order - 1);
    if (laneGroups) {
      complexInverseMedium<V, true>(dst, dst, n, spec->mediumTwiddles, scratch, plan.radix, plan.count);
    } else {
      complexInverseMedium<V>(dst, dst, n, spec->mediumTwiddles, scratch, plan.radix, plan.count);
    }
    if (scaled) ops.scaleInPlace(dst, static_cast<int32_t>(2 * n), spec->scale);
  } else {
    complexInverseLarge<V>(ops, spec, dst, order - 1, scratch);
  }

  if (allocated != nullptr) kernelFree(allocated);
  return statusOk;
}

}  // namespace
