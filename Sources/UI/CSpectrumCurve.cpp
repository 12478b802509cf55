// The spectrum curve: merge, smoothing grid, resampling with peak decimation, tilt, pixel mapping, offset.
#include "UI/CSpectrumCurve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

struct CSmoothingRow {
    double width, stretch;
};

// Index 1 .. 15: width H in octaves, upper-side stretch G.
constexpr CSmoothingRow kSmoothing[CSpectrumCurve::kSmoothingRows] = {
    {1.0 / 6, 1.00}, {1.0 / 5, 1.00}, {1.0 / 4, 1.00}, {1.0 / 3, 1.01}, {1.0 / 2, 1.04},
    {2.0 / 3, 1.06}, {3.0 / 4, 1.09}, {1.0, 1.13},     {1.5, 1.19},     {2.0, 1.22},
    {2.5, 1.27},     {1.0 / 9, 1.00}, {1.0 / 12, 1.00}, {1.0 / 24, 1.00}, {1.0 / 48, 1.00},
};

double sgn(double v) { return v < 0 ? -1.0 : 1.0; }

}  // namespace

void CSpectrumCurve::smoothingRow(int32_t index, double& width, double& stretch) {
    const int32_t i = std::clamp(index, 1, kSmoothingRows) - 1;
    width = kSmoothing[i].width;
    stretch = kSmoothing[i].stretch;
}

double CSpectrumCurve::interpolate(const double* s, int32_t count, double p) {
    int32_t j = int32_t(p);
    if (j < 0) j = 0;
    if (j > count - 1) j = count - 1;
    const double u = p - j;
    const double x0 = s[j];
    const double xm = j == 0 ? s[j] : s[j - 1];
    double x1, x2;
    if (j < count - 2) {
        x1 = s[j + 1];
        x2 = s[j + 2];
    } else {
        x1 = x2 = j + 1 < count ? s[j + 1] : s[j];
    }
    const double d0 = x0 - xm, d1 = x1 - x0, d2 = x2 - x1;
    const double m0 = (sgn(d0) + sgn(d1)) * std::min({std::fabs(d0), std::fabs(d1), std::fabs(x1 - xm) / 4});
    const double m1 = (sgn(d1) + sgn(d2)) * std::min({std::fabs(d1), std::fabs(d2), std::fabs(x2 - x0) / 4});
    const double t0 = (m0 + 0.5 * d1 + 0.3 * d0) / 2;
    const double t1 = (m1 + 0.5 * d1 + 0.3 * d2) / 2;
    return x0 + t0 * u + (3 * d1 - 2 * t0 - t1) * u * u + (t0 + t1 - 2 * d1) * u * u * u;
}

void CSpectrumCurve::setChannelCount(int32_t n) {
    const size_t count = size_t(std::max(n, 0));
    while (channelSpectra.size() > count) channelSpectra.pop_back();
    while (channelSpectra.size() < count) channelSpectra.push_back(std::make_unique<CAudioVizDataSpectrum>());
    hasData.resize(count, 0);
}

void CSpectrumCurve::setPointCount(int32_t n) { points.resize(size_t(std::max(n, 0))); }

void CSpectrumCurve::mergeChannels() {
    if (!merged) merged = std::make_unique<CAudioVizDataSpectrum>();
    mergeSampleRate = 0.0;
    mergeLevelCount = 0;
    const size_t limit = std::min(channelSpectra.size(), hasData.size());
    size_t first = limit;
    for (size_t i = 0; i < limit; ++i)
        if (hasData[i] && channelSpectra[i]) {
            first = i;
            break;
        }
    if (first == limit) {
        merged->setValueCount(0);
        return;
    }
    const CAudioVizDataSpectrum& lead = *channelSpectra[first];
    merged->sampleRate = lead.sampleRate;
    merged->fftSize = lead.fftSize;
    merged->mode = lead.mode;
    merged->timeSpan = lead.timeSpan;
    merged->aux = lead.aux;
    mergeSampleRate = lead.sampleRate;
    const int32_t n = lead.valueCount;
    mergeLevelCount = n;
    if (n <= 1) {
        merged->setValueCount(0);
        return;
    }
    merged->setValueCount(n);
    double* out = merged->values.items();
    const bool maximum = (lead.mode & ~2) == 1;
    int32_t m = 0;
    for (size_t i = first; i < limit; ++i) {
        if (!hasData[i] || !channelSpectra[i]) continue;
        const CAudioVizDataSpectrum& s = *channelSpectra[i];
        if (s.valueCount != n || s.sampleRate != lead.sampleRate) continue;
        const double* v = s.values.items();
        if (m == 0) std::copy(v, v + n, out);
        else if (maximum)
            for (int32_t k = 0; k < n; ++k) out[k] = std::max(out[k], v[k]);
        else
            for (int32_t k = 0; k < n; ++k) out[k] += v[k];
        ++m;
    }
    // Only the sum becomes a mean: halving a maximum of two equal channels would read 6.02 dB low.
    if (m > 1 && !maximum)
        for (int32_t k = 0; k < n; ++k) out[k] /= m;
    linearLevels.assign(out, out + n);
    for (int32_t k = 0; k < n; ++k) out[k] = 20.0 * std::log10(std::fabs(out[k]) + 1e-15);
}

void CSpectrumCurve::buildTilt(double ratio, int32_t blockSize) {
    const CTiltKeys keys{slope, lowFrequency, highFrequency, blockSize, pointCount, alignTo0dB};
    if (keys == tiltKeys && tilt.size() == size_t(pointCount)) return;
    tiltKeys = keys;
    tilt.resize(size_t(pointCount));
    const double c = alignTo0dB ? 3.01 : 20.0 * std::log10(1.0 / std::sqrt(2048.0 / blockSize));
    for (int32_t i = 0; i < pointCount; ++i)
        tilt[size_t(i)] = std::log2(lowFrequency * std::pow(ratio, i) / 1000.0) * slope + c;
}

double CSpectrumCurve::wideEstimate(double start, double end) const {
    const int32_t n = mergeLevelCount;
    const double* x = linearLevels.data();
    double extrapolated = x[n - 1];  // with fewer than eight levels, the last one present
    if (n >= 8)
        extrapolated = (2 * (x[n - 4] + x[n - 3] + x[n - 2] + x[n - 1]) - (x[n - 8] + x[n - 7] + x[n - 6] + x[n - 5])) / 4;
    const double width = end - start;
    const int64_t k0 = int64_t(std::ceil(start)), k1 = int64_t(std::floor(end));
    // Raised-cosine weights by rotation: one sine pair and one cosine per estimate.
    const double step = kTwoPi / width, half = std::sin(0.5 * step);
    const double a = 2 * half * half, b = std::sin(step);
    const double phase = kTwoPi * (double(k0) - start) / width;
    double c = std::cos(phase), s = std::sin(phase);
    double sumW = 0, sumWX = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        const double w = 0.5 - 0.5 * c;
        sumW += w;
        sumWX += w * (k < n ? x[k] : extrapolated);
        const double nc = c - (a * c + b * s), ns = s - (a * s - b * c);
        c = nc;
        s = ns;
    }
    return 20.0 * std::log10(std::fabs(sumWX / (1e-300 + sumW)) + 1e-15);
}

double CSpectrumCurve::narrowEstimate(double start, double end) const {
    const int32_t n = mergeLevelCount;
    const double* dB = merged->values.items();
    const double width = end - start;
    // The twelve raised-cosine weights (and the zero at the window's end) never change.
    static const std::array<double, 13> narrowWeights = [] {
        std::array<double, 13> w{};
        for (int32_t j = 0; j < 13; ++j) w[size_t(j)] = 0.5 - 0.5 * std::cos(kTwoPi * j / 12);
        return w;
    }();
    double sumW = 0, sumWV = 0;
    for (int32_t j = 0;; ++j) {
        const double p = start + j * width / 12;
        if (!(p < end) || int64_t(p) >= n) break;
        const double w = j < 13 ? narrowWeights[j] : 0.5 - 0.5 * std::cos(kTwoPi * j / 12);
        sumW += w;
        sumWV += w * interpolate(dB, n, p);
    }
    return sumWV / (1e-300 + sumW);
}

void CSpectrumCurve::buildGrid(double width, double stretch, double& gridRatio) {
    const int32_t n = mergeLevelCount;
    const double span = highFrequency / lowFrequency;
    double k = std::ceil(16.0 * std::log2(span) / std::sqrt(width) + 1);
    if (!(k <= kMaxGridSize)) k = kMaxGridSize;  // an absurd range would ask for millions of points
    const int32_t count = std::max(int32_t(k), 2);
    gridRatio = std::pow(span, 1.0 / (count - 1));
    grid.resize(size_t(count));
    const double toBin = 2.0 * n / mergeSampleRate * lowFrequency;
    const double lower = std::pow(2.0, -1.5 * width);
    for (int32_t j = 0; j < count; ++j) {
        const double g = toBin * std::pow(gridRatio, j);
        const double m = g * lower, l = g + (g - m) * stretch, t = l - m;
        double level;
        if (std::ceil(m) >= n) level = -300.0;
        else if (t >= 10) level = wideEstimate(m, l);
        else if (t <= 5) level = narrowEstimate(m, l);
        else level = wideEstimate(m, l) * (t / 5 - 1) + narrowEstimate(m, l) * (2 - t / 5);
        grid[size_t(j)] = level;
    }
}

void CSpectrumCurve::update() {
    mergeChannels();
    const double flo = lowFrequency, fhi = highFrequency, rate = mergeSampleRate;
    const int32_t n = mergeLevelCount, p = pointCount;
    if (!(rate > 0) || !std::isfinite(rate) || !(flo > 0) || 2 * flo > rate || !(flo < fhi) || !std::isfinite(fhi) ||
        p < 2 || n <= 1) {
        points.clear();
        points.shrink_to_fit();
        return;
    }
    const double d = std::pow(fhi / flo, 1.0 / (p - 1));
    buildTilt(d, merged->fftSize > 0 ? merged->fftSize : 2048);

    const int32_t index = std::clamp(smoothingIndex, 0, int32_t(kSmoothingRows));
    const double* source;
    int32_t sourceCount;
    double gridStep = 0, limit;
    if (index == 0) {
        source = merged->values.items();
        sourceCount = n;
        limit = n;
    } else {
        double width, stretch, gridRatio;
        smoothingRow(index, width, stretch);
        buildGrid(width, stretch, gridRatio);
        source = grid.data();
        sourceCount = int32_t(grid.size());
        gridStep = double(sourceCount - 1) / (p - 1);
        limit = std::log(rate / (2 * flo)) / std::log(gridRatio);
    }

    const double range = dBMaximum - dBMinimum;
    const double inverse = range == 0 ? 1.0 : 1.0 / range;
    const double k = -(yBottom - yTop) * inverse;
    const double y0 = (1 + dBMinimum * inverse) * (yBottom - yTop) + yTop;
    const double toBin = 2.0 * n / rate * flo, rootD = std::sqrt(d);
    points.resize(size_t(p));
    int32_t made = 0;
    bool peaks = false;
    for (int32_t i = 0; i < p; ++i) {
        double pos, start, end;
        if (index == 0) {
            pos = toBin * std::pow(d, i);
            start = pos / rootD;
            end = pos * rootD;
        } else {
            pos = i * gridStep;
            start = pos - gridStep / 2;
            end = pos + gridStep / 2;
        }
        if (!(pos < limit)) break;
        if (!peaks && end - start >= 1) peaks = true;
        double level;
        if (!peaks) {
            level = interpolate(source, sourceCount, pos);
        } else {
            const int32_t first = std::clamp(int32_t(start + 0.5), 0, sourceCount - 1);
            const int32_t last = std::min(int32_t(std::min(end + 0.5, 2e9)), sourceCount);
            level = source[first];
            for (int32_t j = first + 1; j < last; ++j) level = std::max(level, source[j]);
        }
        points[size_t(i)] = {xOrigin + i, (level + tilt[size_t(i)]) * k + y0};
        ++made;
    }
    points.resize(size_t(made));
    applyOffset(k);
}

void CSpectrumCurve::applyOffset(double k) {
    if (points.empty()) return;
    double shift = gainShift * k;
    if (offsetMode == 1) {
        double top = points[0].y;
        for (const CPoint& pt : points) top = std::min(top, pt.y);
        shift += yTop - top;
    } else if (offsetMode == 2) {
        double sum = 0;
        for (const CPoint& pt : points) sum += pt.y;
        shift += yTop + (yBottom - yTop) / 2 - sum / double(points.size());
    }
    if (shift != 0)
        for (CPoint& pt : points) pt.y += shift;
}

}  // namespace qel
