// The inverse codelet table of levels 1 to 3 (their codelets give the same bits). Level 4's table, with its
// own 8- and 16-point forms and the 64-point kernel, is defined in FFTInverseAvx.cpp.
#include "Kernels/FFTInverse.h"
#include "Kernels/FFTSmallKernels.h"

namespace qel {

const FftInverseCodeletTable fftInverseCodeletTableGeneric = {
    {fftReal1Plain, fftReal2Plain, fftRealInverseOrder2, fftRealInverseOrder3, fftRealInverseOrder4,
     fftRealInverseOrder5},
    {fftReal1Scaled, fftReal2Scaled, fftRealInverseOrder2Scaled, fftRealInverseOrder3Scaled,
     fftRealInverseOrder4Scaled, fftRealInverseOrder5Scaled},
    {fftComplex1Plain, fftComplex2Plain, fftCplxInverseOrder2, fftCplxInverseOrder3, fftCplxInverseOrder4,
     fftCplxInverseOrder5, nullptr},
    {fftComplex1Scaled, fftComplex2Scaled, fftCplxInverseOrder2Scaled, fftCplxInverseOrder3Scaled,
     fftCplxInverseOrder4Scaled, fftCplxInverseOrder5Scaled, nullptr},
};

}  // namespace qel
