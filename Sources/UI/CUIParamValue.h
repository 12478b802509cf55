// CUIParamValue: the values of one element of a parameter, one double per value index (an element holds at
// most four values; an x/y point has two). Readers fill the slots they do not use with 0.0.
#pragma once
#include <cmath>
#include <cstdint>

namespace qel {

inline constexpr int kUIParamMaxValues = 4;

struct CUIParamValue {
    double values[kUIParamMaxValues] = {0.0, 0.0, 0.0, 0.0};

    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }
};

// A value taken to the nearest integer, halves away from zero, saturated to the int32 range; NaN gives 0.
// Groups, item ids and converted values all count this way.
inline int32_t roundToInt32(double value) {
    if (std::isnan(value)) return 0;
    const double r = value >= 0.0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

}  // namespace qel
