// The turns of the 32-point inverse codelets, shared by the portable unit and the level-4 one.
#pragma once
#include "Kernels/FFTInverseConstants.h"

namespace qel {
namespace {

// Cosine and sine of 2*pi*j/32 for j = 0 .. 24, from the first octant by symmetry.
struct Turn32 {
  double c[25], s[25];
  constexpr Turn32() : c(), s() {
    using namespace fftinv;
    const double oc[9] = {1.0, kC16, kC8, kC316, kH, kS316, kS8, kS16, 0.0};
    const double os[9] = {0.0, kS16, kS8, kS316, kH, kC316, kC8, kC16, 1.0};
#pragma GCC unroll 32
    for (int j = 0; j <= 8; ++j) {
      c[j] = oc[j];
      s[j] = os[j];
    }
#pragma GCC unroll 32
    for (int j = 9; j <= 16; ++j) {
      c[j] = -os[j - 8];
      s[j] = oc[j - 8];
    }
#pragma GCC unroll 32
    for (int j = 17; j <= 24; ++j) {
      c[j] = -oc[j - 16];
      s[j] = -os[j - 16];
    }
  }
};
constexpr Turn32 kTurn32;

}  // namespace
}  // namespace qel
