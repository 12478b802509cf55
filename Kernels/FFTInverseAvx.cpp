// The level-4 body of fftRealInverse (256-bit vectors, lane groups of four) and its codelet table: the
// portable real codelets, the level's own 8- and 16-point complex forms with input scaling from 8 points on,
// and the 64-point kernel (FFTKernel64Avx.cpp). Built with -mavx (never FMA).
#include "Kernels/FFTInverseBody.h"
#include "Kernels/FFTPermute.h"
#include "Kernels/FFTKernel64Avx.h"
#include "Kernels/FFTSmallKernels.h"

namespace qel {

const FftInverseCodeletTable fftInverseCodeletTableWide = {
    {fftReal1Plain, fftReal2Plain, fftRealInverseOrder2, fftRealInverseOrder3, fftRealInverseOrder4,
     fftRealInverseOrder5},
    {fftReal1Scaled, fftReal2Scaled, fftRealInverseOrder2Scaled, fftRealInverseOrder3Scaled,
     fftRealInverseOrder4Scaled, fftRealInverseOrder5Scaled},
    {fftComplex1Plain, fftComplex2Plain, fftCplxInverseOrder2, fftCplxInverseOrder3Wide, fftCplxInverseOrder4Wide,
     fftCplxInverseOrder5Wide, fftInvComplex64Wide},
    {fftComplex1Scaled, fftComplex2Scaled, fftCplxInverseOrder2Scaled, fftCplxInverseOrder3WideScaled,
     fftCplxInverseOrder4WideScaled, fftCplxInverseOrder5WideScaled, fftInvComplex64WideScaled},
};

namespace {

constexpr InverseLevelOps kLevel4 = {4,
                                     &fftInverseCodeletTableWide,
                                     vecScaleInPlaceLevel4,
                                     fftBitReverseInPlace,
                                     fftBitReverseSwapPairs,
                                     fftGatherStridedRows,
                                     fftScatterStridedRows<4>};

}  // namespace

KernelStatus fftRealInverseLevel4(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
  return inverseBody<VecQuad>(kLevel4, src, dst, spec, work);
}

}  // namespace qel
