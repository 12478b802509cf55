// CUIParamValue: the values of one element of a parameter, one double per value index (an element holds at
// most four values; an x/y point has two). Readers fill the slots they do not use with 0.0.
#pragma once

namespace qel {

inline constexpr int kUIParamMaxValues = 4;

struct CUIParamValue {
    double values[kUIParamMaxValues] = {0.0, 0.0, 0.0, 0.0};

    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }
};

}  // namespace qel
