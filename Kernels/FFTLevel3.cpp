// Level 3: the forward real FFT, complex multiply and the vector primitives of this level, instantiated
// from the shared engine headers with this level's parameters.
#include "Kernels/CplxMul.h"
#include "Kernels/KernelVector.h"
#include "Kernels/Forward/FFTForward.h"

namespace qel {

KernelStatus fftRealForwardLevel3(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    return fftRealForwardT<3>(src, dst, spec, work);
}

KernelStatus cplxMulLevel3(const double* a, const double* b, double* d, int32_t n) { return cplxMulT<3>(a, b, d, n); }

KernelStatus cplxMulAddLevel3(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulAddT<3>(a, b, d, n);
}

KernelStatus cplxMulAddPairsLevel3(const double* a, const double* const* b, double* const* d, int32_t count,
                                   int32_t first, int32_t n, int32_t fresh)
{
    return cplxMulAddPairsT<3>(a, b, d, count, first, n, fresh);
}

KernelStatus vecCopyLevel3(const void* src, void* dst, int32_t bytes) { return vecCopyT<3>(src, dst, bytes); }
KernelStatus vecZeroLevel3(double* dst, int32_t count) { return vecZeroT<3>(dst, count); }
KernelStatus vecZeroBytesLevel3(void* dst, int32_t bytes) { return vecZeroBytesT<3>(dst, bytes); }
KernelStatus vecScaleInPlaceLevel3(double* data, int32_t count, double factor)
{
    return vecScaleInPlaceT<3>(data, count, factor);
}

}  // namespace qel
