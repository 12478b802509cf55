// Lanczos resampling: kernel tables, position tables and the two filter passes.
#include "Other/CImageResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CPoolAllocator.h"

namespace qel {

namespace {

// Kernels wider than this (a shrink by more than about 1300 times at radius 3) are refused.
constexpr int32_t kMaxHalfTaps = 4096;
// Target working set of one batch of output rows, in bytes.
constexpr double kBatchBytes = 5500000.0;

uint8_t toByteHalfEven(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(std::nearbyint(v));
}

uint8_t toByteHalfUp(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(std::floor(v + 0.5f));
}

// Resolves a direction's step and start (see the class comment); false when not usable.
bool resolveDirection(double v, double p, int32_t sourceCount, int32_t outputCount, double& step, double& start) {
    if (!std::isfinite(v) || !std::isfinite(p)) return false;
    if (v < 0) {
        step = -v;
        start = p;
    } else {
        step = v == 0 ? double(sourceCount) / outputCount : v;
        start = p + step / 2 - 0.5;
    }
    return step > 0;
}

}  // namespace

// --- CFloatBlock ---

CFloatBlock::~CFloatBlock() {
    if (data) poolFree(data);
}

bool CFloatBlock::reserve(int64_t n) {
    if (n <= capacity) return false;
    if (data) poolFree(data);
    data = static_cast<float*>(poolAllocate(size_t(n) * sizeof(float)));
    capacity = n;
    return true;
}

// --- CResampleKernel ---

bool CResampleKernel::setup(int32_t newChannels, double radius, double step) {
    if (radius == cachedRadius && step == cachedStep && newChannels == cachedChannels) return false;
    const double d = step > 1 ? 1 / step : 1;
    piD = M_PI * d;
    piDOverR = piD / radius;
    support = radius / d;
    half = int32_t(std::ceil(radius / d));
    taps = 2 * half;
    channels = newChannels;
    setLength = (taps * channels + 3) & ~3;
    forgetSets();
    cachedRadius = radius;
    cachedStep = step;
    cachedChannels = newChannels;
    ++generation;
    return true;
}

void CResampleKernel::forgetSets() {
    std::memset(slotOf, 0xFF, sizeof slotOf);
    usedSlots = 0;
    slotCapacity = setLength > 0 ? int32_t(std::min<int64_t>(sets.capacity / setLength, kResolution + 1)) : 0;
}

bool CResampleKernel::reserveSets(int64_t positions) {
    if (setLength <= 0) return false;
    // No more than one set per tabulated fraction is ever needed.
    const int64_t wanted = std::min<int64_t>(int64_t(usedSlots) + std::max<int64_t>(positions, 1), kResolution + 1);
    if (wanted <= slotCapacity) return true;
    // Growing moves the block: start over with room for what is wanted, at least double the old room.
    const int64_t slots = std::min<int64_t>(std::max<int64_t>(wanted, 2 * int64_t(slotCapacity)), kResolution + 1);
    if (slots * setLength > kMaxTableFloats) return false;
    sets.reserve(slots * setLength);
    forgetSets();
    ++generation;
    return true;
}

const float* CResampleKernel::getWeights(double fraction) {
    int32_t k = int32_t(fraction * kResolution + 0.5);
    k = k < 0 ? 0 : k > kResolution ? kResolution : k;
    if (slotOf[k] >= 0) return sets.data + int64_t(slotOf[k]) * setLength;
    if (usedSlots >= slotCapacity && !reserveSets(1)) return nullptr;
    const int32_t slot = usedSlots++;
    slotOf[k] = int16_t(slot);
    float* set = sets.data + int64_t(slot) * setLength;
    computeWeights(set, 1.0 - double(k) / kResolution);
    // Widen in place from the last tap backwards: tap j fills floats j * c .. j * c + c - 1.
    if (channels > 1)
        for (int32_t j = taps - 1; j >= 0; --j)
            for (int32_t c = channels - 1; c >= 0; --c) set[j * channels + c] = set[j];
    for (int32_t i = taps * channels; i < setLength; ++i) set[i] = 0.0f;
    return set;
}

// Taps lie at distances t = m + x from the output position, m = -half .. half - 1 (x = 1 - fraction).
// W(t) = sin(piD t) sin(piD t / R) / t^2, normalised so the stored floats sum to 1.
void CResampleKernel::computeWeights(float* set, double x) const {
    const double kCentre = 2.3e-13;
    const int32_t centre = std::fabs(x - 1) < kCentre ? half - 1 : half;
    const bool onSample = std::fabs(x - 1) < kCentre || std::fabs(x) < kCentre;
    const double t0 = -half + x;
    // Both sines by the recurrence sin(a + theta) = 2 cos(theta) sin(a) - sin(a - theta).
    const double c1 = 2 * std::cos(piD), c2 = 2 * std::cos(piDOverR);
    double s1Prev = std::sin(piD * (t0 - 1)), s1 = std::sin(piD * t0);
    double s2Prev = std::sin(piDOverR * (t0 - 1)), s2 = std::sin(piDOverR * t0);
    double sum = 0;
    for (int32_t j = 0; j < taps; ++j) {
        const double t = t0 + j;
        double w;
        if (onSample && j == centre) w = piD * piDOverR;  // the limit pi^2 d^2 / R at t = 0
        else if ((j == 0 && t < -support) || (j == taps - 1 && t > support)) w = 0;
        else w = s1 * s2 / (t * t);
        set[j] = float(w);
        sum += double(set[j]);
        const double n1 = c1 * s1 - s1Prev, n2 = c2 * s2 - s2Prev;
        s1Prev = s1;
        s1 = n1;
        s2Prev = s2;
        s2 = n2;
    }
    const double scale = 1.0 / sum;
    for (int32_t j = 0; j < taps; ++j) set[j] = float(double(set[j]) * scale);
}

// --- CResamplePositions ---

CResamplePositions::~CResamplePositions() {
    if (entries) poolFree(entries);
}

bool CResamplePositions::build(int32_t sourceCount, int32_t outputCount, CResampleKernel& kernel, double start,
                               double step) {
    if (cachedSourceCount != 0 && sourceCount == cachedSourceCount && outputCount == cachedOutputCount &&
        start == cachedStart && step == cachedStep && &kernel == cachedKernel && kernel.generation == cachedGeneration)
        return true;
    const int32_t h = kernel.half;
    const double first = std::floor(start), last = std::floor((outputCount - 1) * step + start);
    const double lead = h - first - 1, trail = h + last - sourceCount + 1;
    // Margins past a few kernel widths beyond the source mean a start far outside the image.
    const double limit = double(sourceCount) + 4.0 * h + 65536.0;
    if (!(lead <= limit) || !(trail <= limit)) return false;
    leadingMargin = lead > 0 ? int32_t(lead) : 0;
    trailingMargin = trail > 0 ? int32_t(trail) : 0;
    if (capacity < outputCount) {
        if (entries) poolFree(entries);
        entries = static_cast<CEntry*>(poolAllocate(size_t(outputCount) * sizeof(CEntry)));
        capacity = outputCount;
    }
    // The caller reserved the sets: a table that had to start over here would leave earlier entries stale.
    const int32_t generation = kernel.generation;
    for (int32_t i = 0; i < outputCount; ++i) {
        const double t = start + i * step;
        const double fl = std::floor(t);
        entries[i].weights = kernel.getWeights(t - fl);
        entries[i].paddedIndex = int32_t(fl) - h + 1 + leadingMargin;
        if (entries[i].weights == nullptr || kernel.generation != generation) {
            cachedSourceCount = 0;
            return false;
        }
    }
    cachedSourceCount = sourceCount;
    cachedOutputCount = outputCount;
    cachedStart = start;
    cachedStep = step;
    cachedKernel = &kernel;
    cachedGeneration = kernel.generation;
    return true;
}

// --- CImageResampler ---

void CImageResampler::filterColumn2(const float* weights, const float* samples, int32_t taps, float* out) {
    float a = 0.0f, b = 0.0f;
    for (int32_t j = 0; j < taps; ++j) {
        a += weights[2 * j] * samples[2 * j];
        b += weights[2 * j + 1] * samples[2 * j + 1];
    }
    out[0] = a;
    out[1] = b;
}

void CImageResampler::filterRow2(const float* weights, const float* samples, int32_t taps, float* out) {
    filterColumn2(weights, samples, taps, out);
}

namespace {

// One output sample per channel: the sum over the taps of weight times sample, in float.
inline void filterSamples(const float* weights, const float* samples, int32_t taps, int32_t channels, float* out) {
    if (channels == 2) {
        CImageResampler::filterColumn2(weights, samples, taps, out);
        return;
    }
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < taps; ++j)
        for (int32_t c = 0; c < channels; ++c) acc[c] += weights[j * channels + c] * samples[j * channels + c];
    for (int32_t c = 0; c < channels; ++c) out[c] = acc[c];
}

}  // namespace

int32_t CImageResampler::resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                  uint8_t* destination, int32_t outputWidth, int32_t outputHeight, int32_t channels,
                                  const CResampleParams* params) {
    static const CResampleParams kDefaults;
    const CResampleParams& p = params ? *params : kDefaults;
    if (sourceWidth < 0 || sourceHeight < 0 || outputWidth <= 0 || outputHeight <= 0) return 0;
    if (source == nullptr || destination == nullptr || source == destination) return 0;
    if (channels < 1 || channels > 4 || !(p.radius >= 2.0) || !std::isfinite(p.radius)) return 0;
    const int64_t outRowBytes = int64_t(outputWidth) * channels;
    const int64_t dstStride = p.destinationStride > 0 ? p.destinationStride : outRowBytes;
    if (sourceWidth == 0 || sourceHeight == 0) {
        for (int32_t r = 0; r < outputHeight; ++r) std::memset(destination + r * dstStride, 0, size_t(outRowBytes));
        return outputHeight;
    }
    const int64_t srcStride = p.sourceStride > 0 ? p.sourceStride : int64_t(sourceWidth) * channels;
    double xStep, xStart, yStep, yStart;
    if (!resolveDirection(p.xStep, p.xStart, sourceWidth, outputWidth, xStep, xStart) ||
        !resolveDirection(p.yStep, p.yStart, sourceHeight, outputHeight, yStep, yStart))
        return 0;
    const double maxHalf = double(kMaxHalfTaps) / p.radius;
    if (xStep > maxHalf || yStep > maxHalf) return 0;

    // Kernels and positions.
    if (verticalKernel.setup(channels, p.radius, yStep)) {
        verticalPositions.invalidate();
        horizontalPositions.invalidate();
    }
    CResampleKernel* xKernel = &verticalKernel;
    if (xStep != yStep) {
        if (horizontalKernel.setup(channels, p.radius, xStep)) horizontalPositions.invalidate();
        xKernel = &horizontalKernel;
    }
    // Room for every weight set both passes may need, before either hands out a set.
    const bool reserved = xKernel == &verticalKernel
                              ? verticalKernel.reserveSets(int64_t(outputHeight) + outputWidth)
                              : verticalKernel.reserveSets(outputHeight) && xKernel->reserveSets(outputWidth);
    if (!reserved) return 0;
    if (!verticalPositions.build(sourceHeight, outputHeight, verticalKernel, yStart, yStep) ||
        !horizontalPositions.build(sourceWidth, outputWidth, *xKernel, xStart, xStep))
        return 0;
    const CResamplePositions& vp = verticalPositions;
    const CResamplePositions& hp = horizontalPositions;
    const int32_t vTaps = verticalKernel.taps, hTaps = xKernel->taps;

    // Buffers and batch size.
    const int64_t rowFloats = (int64_t(hp.leadingMargin) + sourceWidth + hp.trailingMargin) * channels;
    const int64_t columnFloats = (int64_t(vp.leadingMargin) + sourceHeight + vp.trailingMargin) * channels;
    const double perBatch =
        kBatchBytes * outputHeight / (double(srcStride) * sourceHeight + 1 + 4.0 * outputHeight * double(rowFloats));
    int64_t batch = int64_t(perBatch);
    if (batch < 8) batch = 8;
    if (batch > outputHeight) batch = outputHeight;
    columnBuffer.reserve((columnFloats > outRowBytes ? columnFloats : outRowBytes) + 16);
    rowBuffer.reserve(batch * rowFloats + 16);
    float* column = columnBuffer.data;
    float* rows = rowBuffer.data;
    const int64_t outWhole = outRowBytes - outRowBytes % 4;

    for (int32_t r0 = 0; r0 < outputHeight; r0 += int32_t(batch)) {
        const int32_t n = int32_t(outputHeight - r0 < batch ? outputHeight - r0 : batch);
        const int32_t firstPadded = vp.entries[r0].paddedIndex;
        const int32_t lastPadded = vp.entries[r0 + n - 1].paddedIndex + vTaps - 1;
        // Vertical pass, column by column.
        for (int32_t x = 0; x < sourceWidth; ++x) {
            for (int32_t pr = firstPadded; pr <= lastPadded; ++pr) {
                int32_t sr = pr - vp.leadingMargin;
                sr = sr < 0 ? 0 : sr >= sourceHeight ? sourceHeight - 1 : sr;
                const uint8_t* px = source + sr * srcStride + int64_t(x) * channels;
                float* dst = column + int64_t(pr) * channels;
                for (int32_t c = 0; c < channels; ++c) dst[c] = float(px[c]);
            }
            for (int32_t i = 0; i < n; ++i) {
                const CResamplePositions::CEntry& e = vp.entries[r0 + i];
                filterSamples(e.weights, column + int64_t(e.paddedIndex) * channels, vTaps, channels,
                              rows + i * rowFloats + (int64_t(hp.leadingMargin) + x) * channels);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            float* row = rows + i * rowFloats;
            // Edge replication across.
            const float* firstPx = row + int64_t(hp.leadingMargin) * channels;
            const float* lastPx = row + (int64_t(hp.leadingMargin) + sourceWidth - 1) * channels;
            for (int32_t m = 0; m < hp.leadingMargin; ++m) std::memcpy(row + m * channels, firstPx, 4 * size_t(channels));
            for (int32_t m = 0; m < hp.trailingMargin; ++m)
                std::memcpy(row + (int64_t(hp.leadingMargin) + sourceWidth + m) * channels, lastPx, 4 * size_t(channels));
            // Horizontal pass into one float row, then bytes.
            for (int32_t o = 0; o < outputWidth; ++o) {
                const CResamplePositions::CEntry& e = hp.entries[o];
                filterSamples(e.weights, row + int64_t(e.paddedIndex) * channels, hTaps, channels,
                              column + int64_t(o) * channels);
            }
            uint8_t* out = destination + (r0 + i) * dstStride;
            for (int64_t k = 0; k < outWhole; ++k) out[k] = toByteHalfEven(column[k]);
            for (int64_t k = outWhole; k < outRowBytes; ++k) out[k] = toByteHalfUp(column[k]);
        }
    }
    return outputHeight;
}

}  // namespace qel
