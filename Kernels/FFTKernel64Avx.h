// The 64-point complex kernels of level 4, compiled in a unit of their own (FFTKernel64Avx.cpp) so that the
// FFT bodies can be built with instruction scheduling that suits their passes but not this straight-line
// code. Same operations and bits as the members of FFTKernel64.h.
#pragma once

namespace qel {

void fftFwdComplex64Wide(const double* src, double* dst);
void fftFwdComplex64WideScaled(const double* src, double* dst, double scale);
void fftInvComplex64Wide(const double* src, double* dst);
void fftInvComplex64WideScaled(const double* src, double* dst, double scale);

}  // namespace qel
