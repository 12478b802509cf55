// Level 2: the forward real FFT, complex multiply and the vector primitives of this level, instantiated
// from the shared engine headers with this level's parameters.
#include "Kernels/CplxMul.h"
#include "Kernels/KernelVector.h"
#include "Kernels/Forward/FFTForward.h"

namespace qel {

KernelStatus fftRealForwardLevel2(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    return fftRealForwardT<2>(src, dst, spec, work);
}

KernelStatus cplxMulLevel2(const double* a, const double* b, double* d, int32_t n) { return cplxMulT<2>(a, b, d, n); }

KernelStatus cplxMulAddLevel2(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulAddT<2>(a, b, d, n);
}

KernelStatus cplxMulAddPairsLevel2(const double* a, const double* const* b, double* const* d, int32_t count,
                                   int32_t first, int32_t n, int32_t fresh)
{
    return cplxMulAddPairsT<2>(a, b, d, count, first, n, fresh);
}

KernelStatus vecCopyLevel2(const void* src, void* dst, int32_t bytes) { return vecCopyT<2>(src, dst, bytes); }
KernelStatus vecZeroLevel2(double* dst, int32_t count) { return vecZeroT<2>(dst, count); }
KernelStatus vecZeroBytesLevel2(void* dst, int32_t bytes) { return vecZeroBytesT<2>(dst, bytes); }
KernelStatus vecScaleInPlaceLevel2(double* data, int32_t count, double factor)
{
    return vecScaleInPlaceT<2>(data, count, factor);
}

}  // namespace qel
