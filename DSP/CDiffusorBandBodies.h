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

// The R1 noise generator's step t -> kNoiseMul * t + kNoiseAdd (mod 2^32), and that step taken `steps`
// times as one map, for the variants that jump ahead.
constexpr uint32_t kNoiseMul = 30013u;
constexpr uint32_t kNoiseAdd = 30011u;

struct CNoiseAffine {
    uint32_t mul, add;
};

constexpr CNoiseAffine noiseStepped(int steps)
{
    CNoiseAffine f{1u, 0u};
    for (int i = 0; i < steps; ++i)
        f = {kNoiseMul * f.mul, kNoiseMul * f.add + kNoiseAdd};
    return f;
}

// The start of a band's envelope recurrence for types 0 .. 3 (the clamped type), which the scalar loop
// below and the four-band loops share so that both begin from the same bits. Every step is
//   env = (kind 0: a * h, kind 1: h, kind 2: h + offset);  a = a * r;  h, hPrev = k * h - hPrev, h
// and the shaped sample is env * noise (with `a` and `r` unused by kinds 1 and 2).
struct CBandEnvelope {
    int kind;
    double dry, a, r, h, hPrev, k, offset;
};

inline double bandWetGain(double dryMix, double energy, double* dry)
{
    const double c = std::cos(dryMix * 3.141592653589793);
    *dry = c * (-0.5) + 0.5;
    return energy > 0.0 ? (c * 0.41 + 0.41) / std::sqrt(energy) : 0.0;
}

inline CBandEnvelope bandEnvelope(int32_t n, int32_t type, double dryMix, double energy)
{
    CBandEnvelope e{};
    const double g = bandWetGain(dryMix, energy, &e.dry);
    const double inv = 1.0 / n;
    type = type < 0 ? 0 : type;
    if (type <= 1) {
        e.kind = 0;
        e.r = std::pow(2.0, inv * (type == 0 ? -6.643856189774724 : -4.321928094887363));
        const double phi = inv * kBandHalfPi;
        e.k = 2.0 * std::cos(phi);
        e.a = g * (type == 0 ? 6.24 : 5.182);
        e.h = 1.0;
        e.hPrev = std::sin(kBandHalfPi - phi);
    } else if (type == 2) {
        e.kind = 1;
        const double u = kBandHalfPi / n;
        e.k = 2.0 * std::cos(u);
        e.h = g * 2.81;
        e.hPrev = std::sin(kBandHalfPi - u) * e.h;
    } else {
        e.kind = 2;
        const double v = kBandTwoPi / n;
        e.k = 2.0 * std::cos(v);
        e.offset = g * 1.61;
        e.h = g * (-1.61);
        e.hPrev = std::sin(-kBandHalfPi - v) * e.offset;
    }
    return e;
}

inline void shapeBandBody(double* o, int32_t n, int32_t type, double dryMix, double energy)
{
    if (n <= 0)
        return;
    type = type < 0 ? 0 : (type > 5 ? 5 : type);
    if (type <= 3) {
        const CBandEnvelope e = bandEnvelope(n, type, dryMix, energy);
        double a = e.a, h = e.h, hPrev = e.hPrev;
        for (int32_t j = 0; j < n; ++j) {
            if (e.kind == 0) {
                o[j] = (a * h) * o[j];
                a = a * e.r;
            } else if (e.kind == 1) {
                o[j] = o[j] * h;
            } else {
                o[j] = (h + e.offset) * o[j];
            }
            double next = e.k * h - hPrev;
            hPrev = h;
            h = next;
        }
        o[0] = e.dry + o[0];
        return;
    }
    double dry;
    const double g = bandWetGain(dryMix, energy, &dry);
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
    o[0] = dry + o[0];
}

}  // namespace
}  // namespace qel
