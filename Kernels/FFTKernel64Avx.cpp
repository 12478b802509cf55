// Level 4 (compiled with -mavx, never FMA): the 64-point complex kernels, built from FFTKernel64.h.
#include "Kernels/FFTKernel64Avx.h"
#include "Kernels/FFTKernel64.h"

namespace qel {

void fftFwdComplex64Wide(const double* src, double* dst) { fftFwdComplex64Plain(src, dst); }
void fftFwdComplex64WideScaled(const double* src, double* dst, double scale)
{
    fftFwdComplex64Scaled(src, dst, scale);
}
void fftInvComplex64Wide(const double* src, double* dst) { fftInvComplex64Plain(src, dst); }
void fftInvComplex64WideScaled(const double* src, double* dst, double scale)
{
    fftInvComplex64Scaled(src, dst, scale);
}

}  // namespace qel
