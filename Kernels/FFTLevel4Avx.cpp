// Level 4 (AVX, 256-bit vectors; this unit is compiled with -mavx, never FMA): complex multiply and the vector
// primitives of this level, instantiated from the shared engine headers with this level's parameters. The
// forward real FFT of this level is in FFTForwardAvx.cpp.
#include "Kernels/CplxMul.h"
#include "Kernels/KernelVector.h"

namespace qel {

KernelStatus cplxMulLevel4(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulT<4>(a, b, d, n);
}

KernelStatus cplxMulAddLevel4(const double* a, const double* b, double* d, int32_t n)
{
    return cplxMulAddT<4>(a, b, d, n);
}

KernelStatus cplxMulAddPairsLevel4(const double* a, const double* const* b, double* const* d, int32_t count,
                                   int32_t first, int32_t n, int32_t fresh)
{
    return cplxMulAddPairsT<4>(a, b, d, count, first, n, fresh);
}

KernelStatus vecCopyLevel4(const void* src, void* dst, int32_t bytes)
{
    return vecCopyT<4>(src, dst, bytes);
}
KernelStatus vecZeroLevel4(double* dst, int32_t count)
{
    return vecZeroT<4>(dst, count);
}
KernelStatus vecZeroBytesLevel4(void* dst, int32_t bytes)
{
    return vecZeroBytesT<4>(dst, bytes);
}
KernelStatus vecScaleInPlaceLevel4(double* data, int32_t count, double factor)
{
    return vecScaleInPlaceT<4>(data, count, factor);
}

}  // namespace qel
