// Internals of the inverse real FFT: the straight-line codelets, the codelet tables of the levels, the split
// step and the complex inverse engines. Only the kernel library includes this header; the public entry
// `fftRealInverse` is declared with the other public operations.
#pragma once
#include <cstdint>

namespace qel {

using FftInverseCodelet = void (*)(const double* src, double* dst);
using FftInverseCodeletScaled = void (*)(const double* src, double* dst, double scale);

// Codelets of one level, indexed by order: real inverse of 2^k doubles, complex inverse of 2^k points
// (entry 6 exists on level 4 only; null elsewhere).
struct FftInverseCodeletTable {
  FftInverseCodelet real[6];
  FftInverseCodeletScaled realScaled[6];
  FftInverseCodelet complex[7];
  FftInverseCodeletScaled complexScaled[7];
};

extern const FftInverseCodeletTable fftInverseCodeletTableGeneric;  // levels 1 to 3
extern const FftInverseCodeletTable fftInverseCodeletTableWide;     // level 4

// Real codelets: packed spectrum of 2^order doubles to 2^order samples; src == dst allowed.
void fftRealInverseOrder2(const double* src, double* dst);
void fftRealInverseOrder3(const double* src, double* dst);
void fftRealInverseOrder4(const double* src, double* dst);
void fftRealInverseOrder5(const double* src, double* dst);
void fftRealInverseOrder2Scaled(const double* src, double* dst, double scale);
void fftRealInverseOrder3Scaled(const double* src, double* dst, double scale);
void fftRealInverseOrder4Scaled(const double* src, double* dst, double scale);
void fftRealInverseOrder5Scaled(const double* src, double* dst, double scale);

// Complex codelets: 2^order interleaved points, natural order, positive exponent; src == dst allowed.
void fftCplxInverseOrder2(const double* src, double* dst);
void fftCplxInverseOrder3(const double* src, double* dst);
void fftCplxInverseOrder4(const double* src, double* dst);
void fftCplxInverseOrder5(const double* src, double* dst);
void fftCplxInverseOrder2Scaled(const double* src, double* dst, double scale);
void fftCplxInverseOrder3Scaled(const double* src, double* dst, double scale);
void fftCplxInverseOrder4Scaled(const double* src, double* dst, double scale);
void fftCplxInverseOrder5Scaled(const double* src, double* dst, double scale);
// Level-4 forms: other factorisations for 8 and 16 points; the scaled ones scale the inputs first. The
// 32-point forms (FFTInverseCodelet32Avx.cpp) are built for AVX and give the bits of the portable ones.
void fftCplxInverseOrder3Wide(const double* src, double* dst);
void fftCplxInverseOrder4Wide(const double* src, double* dst);
void fftCplxInverseOrder5Wide(const double* src, double* dst);
void fftCplxInverseOrder3WideScaled(const double* src, double* dst, double scale);
void fftCplxInverseOrder4WideScaled(const double* src, double* dst, double scale);
void fftCplxInverseOrder5WideScaled(const double* src, double* dst, double scale);

}  // namespace qel
