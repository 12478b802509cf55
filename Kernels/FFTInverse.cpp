// fftRealInverse: the public dispatch entry and the bodies of levels 1 to 3 (128-bit vectors, lane groups of
// two). Level 4 lives in FFTInverseAvx.cpp. Every body checks its arguments, folds the packed spectrum into
// the half-length complex spectrum and finishes with the complex inverse that the order calls for.
#include "Kernels/FFTInverseBody.h"
#include "Kernels/FFTPermute.h"

namespace qel {
namespace {

// Levels 1 to 3 share the codelets and the permutations; each scales with its own vector primitive.
constexpr InverseLevelOps levelOps(uint32_t level, decltype(InverseLevelOps::scaleInPlace) scale) {
  return {level,
          &fftInverseCodeletTableGeneric,
          scale,
          fftBitReverseInPlace,
          fftBitReverseSwapPairs,
          fftGatherStridedRows,
          fftScatterStridedRows<2>};
}

constexpr InverseLevelOps kLevel1 = levelOps(1, vecScaleInPlaceLevel1);
constexpr InverseLevelOps kLevel2 = levelOps(2, vecScaleInPlaceLevel2);
constexpr InverseLevelOps kLevel3 = levelOps(3, vecScaleInPlaceLevel3);

}  // namespace

KernelStatus fftRealInverseLevel1(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
  return inverseBody<VecPair>(kLevel1, src, dst, spec, work);
}
KernelStatus fftRealInverseLevel2(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
  return inverseBody<VecPair>(kLevel2, src, dst, spec, work);
}
KernelStatus fftRealInverseLevel3(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
  return inverseBody<VecPair>(kLevel3, src, dst, spec, work);
}

namespace {
using InverseFn = KernelStatus (*)(const double*, double*, const FftRealSpec*, uint8_t*);
constexpr InverseFn kInverse[5] = {fftRealInverseLevel1, fftRealInverseLevel1, fftRealInverseLevel2,
                                   fftRealInverseLevel3, fftRealInverseLevel4};
}  // namespace

KernelStatus fftRealInverse(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
  return kInverse[kernelLevel.load(std::memory_order_relaxed)](src, dst, spec, work);
}

}  // namespace qel
