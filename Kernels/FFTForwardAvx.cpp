// Level 4 (AVX, 256-bit vectors; this unit is compiled with -mavx, never FMA): the forward real FFT,
// instantiated from the shared engine headers with this level's parameters.
#include "Kernels/Forward/FFTForward.h"

namespace qel {

KernelStatus fftRealForwardLevel4(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    return fftRealForwardT<4>(src, dst, spec, work);
}

}  // namespace qel
