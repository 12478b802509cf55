// The per-sample loop of a band's envelope in a diffusor response. Included by CDiffusorResponse.cpp (the
// generic variant) and CDiffusorResponseAvx.cpp (the same source compiled for AVX, whose three-operand
// instructions save the register copies of its serial recurrences); each includer gets its own copy
// (internal linkage). Both compile the same operations in the same order without FMA, so the variants agree
// bit for bit.
#pragma once
#include <cmath>
#include <cstdint>

namespace qel {
namespace {

constexpr double kBandHalfPi = 1.5707963267948966;
constexpr double kBandTwoPi = 6.283185307179586;

inline void shapeBandBody(double* o, int32_t n, int32_t type, double dryMix, double energy)
{
    if (n <= 0)
        return;
    const double c = std::cos(dryMix * 3.141592653589793);
    const double dry = c * (-0.5) + 0.5;
    const double g = energy > 0.0 ? (c * 0.41 + 0.41) / std::sqrt(energy) : 0.0;
    const double inv = 1.0 / n;
    type = type < 0 ? 0 : (type > 5 ? 5 : type);
    switch (type) {
    case 0:
    case 1: {
        const double r = std::pow(2.0, inv * (type == 0 ? -6.643856189774724 : -4.321928094887363));
        const double phi = inv * kBandHalfPi;
        const double k = 2.0 * std::cos(phi);
        double a = g * (type == 0 ? 6.24 : 5.182);
        double h = 1.0, hPrev = std::sin(kBandHalfPi - phi);
        for (int32_t j = 0; j < n; ++j) {
            o[j] = (a * h) * o[j];
            a = a * r;
            double next = k * h - hPrev;
            hPrev = h;
            h = next;
        }
        break;
    }
    case 2: {
        const double u = kBandHalfPi / n;
        const double k = 2.0 * std::cos(u);
        double d = g * 2.81, dPrev = std::sin(kBandHalfPi - u) * d;
        for (int32_t j = 0; j < n; ++j) {
            o[j] = o[j] * d;
            double next = k * d - dPrev;
            dPrev = d;
            d = next;
        }
        break;
    }
    case 3: {
        const double v = kBandTwoPi / n;
        const double k = 2.0 * std::cos(v);
        const double offset = g * 1.61;
        double d = g * (-1.61), dPrev = std::sin(-kBandHalfPi - v) * offset;
        for (int32_t j = 0; j < n; ++j) {
            o[j] = (d + offset) * o[j];
            double next = k * d - dPrev;
            dPrev = d;
            d = next;
        }
        break;
    }
    default: {
        const bool far = type == 4;
        const double G = g * (far ? 2.33 : 2.068);
        const double v = kBandTwoPi / n;
        const double k = 2.0 * std::cos(v);
        double cc = -0.5, cPrev = std::sin(-kBandHalfPi - v) * 0.5;
        for (int32_t j = 0; j < n; ++j) {
            double t = far ? std::tanh(cc * 5.0 + 2.5) : std::tanh(cc * 50.0 + 25.0);
            o[j] = (t * G) * o[j];
            double next = k * cc - cPrev;
            cPrev = cc;
            cc = next;
        }
        break;
    }
    }
    o[0] = dry + o[0];
}

}  // namespace
}  // namespace qel
