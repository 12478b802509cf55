// Level 1: the forward real FFT, complex multiply and the vector primitives of this level, instantiated
// from the shared engine headers with this level's parameters.
#include "Kernels/CplxMul.h"
#include "Kernels/KernelVector.h"
#include "Kernels/Forward/FFTForward.h"

namespace qel {

KernelStatus fftRealForwardLevel1(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work)
{
    return fftRealForwardT<1>(src, dst, spec, work);
}

KernelStatus cplxMulLevel1(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulT<1>(a, b, d, n);
}

KernelStatus cplxMulAddLevel1(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulAddT<1>(a, b, d, n);
}

KernelStatus cplxMulAddPairsLevel1(const double* a, const double* const* b, double* const* d, int32_t count,
                                   int32_t first, int32_t n, int32_t fresh)
{
    return cplxMulAddPairsT<1>(a, b, d, count, first, n, fresh);
}

KernelStatus vecCopyLevel1(const void* src, void* dst, int32_t bytes)
{
    return vecCopyT<1>(src, dst, bytes);
}
KernelStatus vecZeroLevel1(double* dst, int32_t count)
{
    return vecZeroT<1>(dst, count);
}
KernelStatus vecZeroBytesLevel1(void* dst, int32_t bytes)
{
    return vecZeroBytesT<1>(dst, bytes);
}
KernelStatus vecScaleInPlaceLevel1(double* data, int32_t count, double factor)
{
    return vecScaleInPlaceT<1>(data, count, factor);
}

}  // namespace qel
