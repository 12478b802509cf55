// Constants of the inverse real-FFT kernels, spelled as exact bit patterns (hexadecimal floating literals)
// so that every level multiplies by the very same doubles.
#pragma once

namespace qel::fftinv {

inline constexpr double kH = 0x1.6A09E667F3BCDp-1;      // cos(pi/4), nearest double
inline constexpr double kQ2 = 0x1.6A09E667F3BCDp+0;     // sqrt(2), exactly 2 * kH
inline constexpr double kC8 = 0x1.D906BCF328D46p-1;     // cos(pi/8)
inline constexpr double kS8 = 0x1.87DE2A6AEA963p-2;     // sin(pi/8)
inline constexpr double kC16 = 0x1.F6297CFF75CB0p-1;    // cos(pi/16)
inline constexpr double kS16 = 0x1.8F8B83C69A60Ap-3;    // sin(pi/16), one unit below the nearest double
inline constexpr double kC316 = 0x1.A9B66290EA1A3p-1;   // cos(3pi/16)
inline constexpr double kS316 = 0x1.1C73B39AE68C8p-1;   // sin(3pi/16)
// Eighth-turn factor of the medium radix-8 butterflies: one unit below the nearest double to sqrt(1/2).
inline constexpr double kMediumH = 0x1.6A09E667F3BCCp-1;

}  // namespace qel::fftinv
