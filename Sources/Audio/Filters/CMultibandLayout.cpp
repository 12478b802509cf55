#include "Audio/Filters/CMultibandLayout.h"

#include <cmath>

namespace qel {

namespace {

// Half away from zero, then to int; NaN and out-of-range values give 0.
int32_t roundToInt(double v) {
    if (!(v == v)) return 0;
    const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    if (r > 2147483647.0 || r < -2147483648.0) return 0;
    return static_cast<int32_t>(r);
}

constexpr double kIsoOctaves[8] = {1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 1.5, 2.0, 2.5};

// The iso layout: steps of r around 1000 Hz, downwards while at least `lower`, upwards while at most `upper`.
void isoBands(double r, double lower, double upper, CDoubleArray& bands) {
    // The downward run is produced from the top; collect it, then emit it in ascending order.
    CDoubleArray down;
    for (double f = 1000.0 / r; f >= lower && down.count() < kMaxMultibandBands; f /= r) down.add(f);
    for (int32_t i = down.count() - 1; i >= 0; --i) bands.add(down[i]);
    if (upper >= 1000.0) {
        for (double u = 1000.0; u <= upper && bands.count() < kMaxMultibandBands; u *= r) bands.add(u);
    }
}

}  // namespace

double multibandIsoOctaves(int32_t stepIndex) {
    if (stepIndex < 0) stepIndex = 0;
    if (stepIndex > 7) stepIndex = 7;
    return kIsoOctaves[stepIndex];
}

void computeMultibandWidthGain(double r, int32_t mode, double& w, double& g) {
    // The Wide curves were fitted for bands at most about 2.6 octaves apart: beyond a ratio of 6 the width
    // curve runs into a pole (near 7.66, four bands on 40 to 18000 Hz) and the gain polynomial leaves the
    // -18..18 dB range (+31 dB at 21.2). Wider spacings keep the width in proportion to the octaves between
    // bands and the gain of the fit's end, so that the bands overlap as they do at the end of the fit.
    if (mode != kMBWidthMinimal && mode != kMBWidthNarrow && mode != kMBWidthAverage && r > kMBWideFitLimit) {
        computeMultibandWidthGain(kMBWideFitLimit, kMBWidthWide, w, g);
        w *= std::log(r) / std::log(kMBWideFitLimit);
        return;
    }
    const double L = std::log(r);
    switch (mode) {
    case kMBWidthMinimal:
        w = 2.99519767853417 * L + 0.0927310650514028 * r + 1.4958929185312 / r +
            0.00239079807572496 * L * std::cos(2.25678228916508 * r) - 1.58830782320843 -
            0.577392687464498 * L * L;
        g = 0.656964420792687 + 0.0434921061642127 * r + 4.35963672314632e-05 * r * r * r -
            0.282603526075515 / (r + 0.704517112907337) - 0.00244992537332259 * r * r;
        return;
    case kMBWidthNarrow:
        w = 2.3303070303688 * L + 0.0945242584757125 * r - 0.714135812073918 * L / r - 0.0893876205335934 -
            0.498320677987422 * L * L - 0.00419647492086598 * std::cos(r * L);
        g = 1.41602714132129 - 0.0686831034673057 / r + 0.000244995221780623 * r * r -
            0.497479707815753 / (0.0673661348260785 * r + 0.530646937112114) - 0.0165169928368326 * r;
        return;
    case kMBWidthAverage:
        w = 0.941304900049249 * L + 0.97461260082424 * r - 0.000812222941262981 / (1.42984756445244 - L) -
            0.966815720909384 - 0.00674756885675314 * r * r - 0.241336340461374 * L * L -
            0.448058803037938 * L * L * L;
        g = 0.557386336165584 + 0.0597163626655781 * r + 6.28824530266578e-05 * r * r * r -
            0.253589510130601 / (r + 0.633005243492075) - 0.00347980653016806 * r * r;
        return;
    default:
        break;
    }
    const double r2 = r * r, r3 = r2 * r, r4 = r3 * r, r5 = r4 * r, r6 = r5 * r;
    if (r < 1.19377664) {
        const double C = std::cos(0.154419573948718 + r);
        w = 1.46644322627053 * L +
            L * (13.6217425609302 * r * C - 8.17785634113693) /
                (r * ((13.7986682898125 + r2) * C - 0.600353171010045 * r - 0.606408685673069) -
                 8.28407426350466);
        g = 0.180147752837076 + 0.306569854069164 * r + 0.0266511784385581 * r3 + 0.000198542201276762 * r5 -
            3.58901557336234e-06 * r6 - 0.00343096565800587 * r4 - 0.110190045761 * r2;
    } else {
        const double C = std::cos(0.0936392 + r);
        w = 1.46652 * L + 13.5476 * L / (13.643 + r2 - 0.627139 * r / (C * r - 0.676112));
        g = 0.190897 + 0.287591 * r + 0.000167729 * r5 + 0.0230334 * r3 - 0.00292178 * r4 - 3.02098e-06 * r6 -
            0.0979994 * r2;
    }
}

void computeMultibandLayout(const CMultibandLayoutInput& in, CMultibandLayout& out) {
    out.bands.clear();
    double lo = in.lowFreq, hi = in.highFreq;
    if (lo == hi) hi = 1.1 * hi;
    const double lower = lo < hi ? lo : hi;
    const double upper = lo < hi ? hi : lo;

    double r = 1.0;
    if (in.isIso) {
        r = std::exp(multibandIsoOctaves(roundToInt(in.bandCount)) * 0.6931471805599453);
        isoBands(r, lower, upper, out.bands);
    } else {
        int32_t n = roundToInt(in.bandCount);
        if (n > kMaxMultibandBands) n = kMaxMultibandBands;
        if (n <= 2) {
            out.bands.add(lower);
        } else {
            const double step = std::log(upper / lower) / (n - 1);
            r = std::exp(std::log(lower) + step) / lower;
            double f = lower;
            for (int32_t i = 0; i < n; ++i) {
                out.bands.add(f);
                f *= r;
            }
        }
    }
    out.ratio = r;
    if (out.bands.count() < 2) {
        out.width = 1.0;
        out.gain = 1.0;
        return;
    }
    computeMultibandWidthGain(r, roundToInt(in.widthMode), out.width, out.gain);
    if (out.width > 0.0 && out.width < in.minWidth) {
        out.gain *= std::sqrt(out.width / in.minWidth);
        out.width = in.minWidth;
    }
}

}  // namespace qel
