// Number rules the drawn controls share: the relative tolerance of their "equal" and "zero" tests, and the
// snapping of a position to whole pixels through the 1/128 grid that layouts keep.
#pragma once
#include <cmath>

namespace qel {

// A rounded machine epsilon: two values are equal when they differ by at most this fraction of their sizes.
inline constexpr double kControlEpsilon = 2.2204461e-16;

// Exactly zero (or infinite): nothing smaller than itself times the tolerance.
inline bool isControlZero(double x) { return std::fabs(x) <= std::fabs(x) * kControlEpsilon; }
inline bool isSameControlValue(double a, double b) {
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kControlEpsilon;
}
// Rounded to 1/128 pixel first, so that a position computed in two ways lands on the same pixel.
inline double snapToPixel(double v) { return std::round(std::round(v * 128.0) / 128.0); }

}  // namespace qel
