/*
 * Builds the diffusor's impulse response and holds each step it uses. generate first finds the
 * longest band (n + tail) and reserves the two work arrays. Either the four-band laned loops fill
 * m_response, or it clears m_response and, band by band, fills m_noise with noise, shapes it and
 * filters it into m_response. It then trims the silent end. The dispatchers pick SIMD variants by
 * kernelEffectiveLevel. m_noise is overwritten for each band, while m_response only accumulates,
 * so it must be cleared first.
 */
#include "DSP/CDiffusorResponse.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CDiffusorBandBodies.h"
#include "Kernels/KernelFrame.h"
#include <cmath>

namespace qel {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Swaps the two 32-bit halves of v.
uint64_t rotate32(uint64_t v) { return (v << 32) | (v >> 32); }

// State of the R2 generator, starting from {seed, 0, 0}. Each step multiplies seed by the odd
// factor 2 x lcg + 1, feeds the rotated product into hash and the product into lcg, and takes its
// next seed from product ^ hash.
struct CTessGen {
    uint64_t seed, lcg, hash;
    uint64_t step()
    {
        uint64_t e = seed * (2 * lcg + 1);
        uint64_t rs = rotate32(e);
        hash = hash + rs + 0xAAAAAAAAAAAAAAAAull;
        lcg = lcg + e + 0x5555555555555555ull;
        seed = e ^ hash;
        return rs ^ lcg;
    }
};

}  // namespace

// Level 3 and above uses the SSE4.1 variant, which gives the same values and energy.
void diffusorNoiseR1(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy)
{
    if (kernelEffectiveLevel() >= 3)
        diffusorNoiseR1Sse41(seed, band, channelSeed, out, n, energy);
    else
        diffusorNoiseR1Generic(seed, band, channelSeed, out, n, energy);
}

void diffusorNoiseR1Generic(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n,
                            double* energy)
{
    // The product is taken in 64 bits and then truncated, so large seeds wrap mod 2^32 without
    // signed overflow. For example, seed 1, band 2 and cs 0 give t = 2050.
    uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(seed) * 2048 + band + channelSeed);
    double e = *energy;
    for (int32_t j = 0; j < n; ++j) {
        uint32_t t1 = 30013u * t + 30011u;
        uint32_t t2 = 30013u * t1 + 30011u;
        uint32_t t3 = 30013u * t2 + 30011u;
        // Each masked term is below 2^24, so the sum is below 3 x 2^24. The scale is 2^-24, so v =
        // sum / 2^24 - 1.5 lies in [-1.5, 1.5).
        uint32_t sum = (t1 & 0xFFFFFFu) + (t2 & 0xFFFFFFu) + (t3 & 0xFFFFFFu);
        double v = static_cast<double>(sum) * 5.9604644775390625e-08 - 1.5;
        out[j] = v;
        e += v * v;
        t = t3;
    }
    *energy = e;
}

void diffusorNoiseR2(int32_t seed, int32_t band, int32_t channelSeed, double* out, int32_t n, double* energy)
{
    int32_t value = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<int64_t>(seed) * 16384 + band + channelSeed));
    CTessGen g{static_cast<uint64_t>(static_cast<int64_t>(value)), 0, 0};
    // The first five outputs are discarded before any sample is produced.
    for (int i = 0; i < 5; ++i)
        g.step();
    double e = *energy;
    for (int32_t j = 0; j < n; ++j) {
        uint64_t o1 = g.step(), o2 = g.step();
        // v = low(o1) - high(o1) - high(o2) + low(o2). Each half is below 2^32, so |v| < 2^33: it
        // fits in int64 and converts to double exactly.
        int64_t v = static_cast<int64_t>(o1 & 0xFFFFFFFFu) - (static_cast<int64_t>(o1 >> 32) + static_cast<int64_t>(o2 >> 32)) +
                    static_cast<int64_t>(o2 & 0xFFFFFFFFu);
        double d = static_cast<double>(v);
        out[j] = d;
        e += d * d;
    }
    *energy = e;
}

void diffusorShapeBand(double* o, int32_t n, int32_t type, double dryMix, double energy)
{
    if (kernelEffectiveLevel() >= 4)
        diffusorShapeBandAvx(o, n, type, dryMix, energy);
    else
        shapeBandBody(o, n, type, dryMix, energy);
}

bool diffusorBandCoefficients(double freq, double bandwidth, double gain, double sampleRate, double coef[5])
{
    constexpr double H = 0.5000000000000001;
    constexpr double P5 = 0.4999999999999999;
    const double X = (freq + freq) / sampleRate;
    const double K = std::pow(2.0, bandwidth * (-0.4624125));
    double uL = X * K, uH = X;
    // The clamps keep uH below 0.99, so tan(uH x pi/2) stays finite.
    uL = uL < 0.98 ? uL : 0.98;
    uH = uH < 0.99 ? uH : 0.99;
    if (std::fabs(uH - 0.5) < 0.01) {
        uL = uL * 0.99;
        uH = uH * 0.99;
    }
    const double a = uL * uL, b = uH * uH;
    const double P = a * P5;
    const double tn = std::tan(uH * kHalfPi);
    const double T = tn * tn;
    const double Z = -2.0 * a * b + H * (a * a + b * b);
    const double N = H * (-2.0 * a * b) + H * (a * a + b * b);
    const double DL = N / (Z + P * (4.0 * b * b + 0.25));
    const double DH = N / (Z + P * (b * b + 1.0));
    const double EL = DL - 1.0, EH = DH - 1.0;
    const double R = 1.0 / (EL * EH);
    const double F = (DL - DH) - (T * DL) * (EH * T);
    const double q = (DL * (2.0 * EH * T) + F) * R;
    const double k = std::sqrt(-1.0 / EH);
    const double F2 = std::sqrt(((F + 2.0 * EH * T) + (EL * k) * (2.0 * EH * T)) * R);
    const double s = std::sqrt(DH);
    const double am = 1.0 / ((T + k) + F2);
    const double sq = std::sqrt(q);
    coef[0] = ((sq + k * s) * gain) * am;
    coef[1] = ((k * s) * (-2.0 * gain)) * am;
    coef[2] = ((k * s - sq) * gain) * am;
    coef[3] = ((T - k) * (-2.0)) * am;
    coef[4] = (F2 - (T + k)) * am;
    // A square root of a negative value gives NaN and a zero divisor gives infinity. Either makes
    // this return false, and generate then skips the band.
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(coef[i]))
            return false;
    return true;
}

void diffusorBandFilter(const double coef[5], const double* o, int32_t n, int32_t tail, double* response)
{
    if (kernelEffectiveLevel() >= 4) {
        diffusorBandFilterAvx(coef, o, n, tail, response);
        return;
    }
    const double b0 = coef[0], b1 = coef[1], b2 = coef[2], c1 = coef[3], c2 = coef[4];
    double z1 = 0.0, z2 = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        // c1 and c2 are added, not subtracted, so coef[3] and coef[4] carry the feedback signs
        // themselves.
        double z = o[j] + (c2 * z2 + c1 * z1);
        // Output is added with +=, so the caller must clear response first.
        response[j] += b0 * z + (b1 * z1 + b2 * z2);
        z2 = z1;
        z1 = z;
    }
    // The tail feeds zeros so the filter can ring out past the noise.
    for (int32_t j = n; j < n + tail; ++j) {
        double z = 0.0 + (c2 * z2 + c1 * z1);
        response[j] += b0 * z + (b1 * z1 + b2 * z2);
        z2 = z1;
        z1 = z;
    }
}

int32_t diffusorTrimTail(const double* response, int32_t m, double sampleRate)
{
    if (m <= 0)
        return 0;
    const double p = std::cos(1256.6370614359173 / sampleRate);
    const double alpha = (p - 1.0) + std::sqrt((2.0 - p) * (2.0 - p) - 1.0);
    const double margin = std::round(sampleRate * 0.005);
    double level = 0.0;
    // A one-pole smoother runs backwards from the end. The first index whose smoothed squared
    // level passes the threshold is the last audible point.
    for (int32_t i = m - 1; i >= 0; --i) {
        double r = response[i];
        level = level + (r * r - level) * alpha;
        if (level > 9.999999999999998e-15) {
            double end = static_cast<double>(i) + margin;
            // The margin is round(rate x 0.005), which is 221 samples at 44100 Hz. The result is i
            // + margin, capped at m.
            return end < static_cast<double>(m) ? static_cast<int32_t>(end) : m;
        }
    }
    return m;
}

void diffusorBandLengths(double time, double freq, double bandwidth, double sampleRate, int32_t* n,
                         int32_t* tail)
{
    constexpr double cap = static_cast<double>(kMaxDiffusorResponse);
    double nn = std::round(time * sampleRate);
    nn = nn > 0.0 ? (nn < cap ? nn : cap) : 0.0;  // also maps NaN to 0
    double q = (sampleRate * 4.0) / (freq * bandwidth);
    // For example, rate 44100, freq 1000 and bandwidth 1 give q = 176.4, so the tail is 177. A
    // zero product gives infinity, which becomes cap; NaN becomes 0.
    double tt = q > 0.0 ? (q < cap ? std::ceil(q) : cap) : 0.0;
    // When the sum exceeds cap, only the tail is shortened.
    if (nn + tt > cap)
        tt = cap - nn;
    *n = static_cast<int32_t>(nn);
    *tail = static_cast<int32_t>(tt);
}

CDiffusorResponse::~CDiffusorResponse()
{
    releaseArrays();
}

void CDiffusorResponse::releaseArrays()
{
    // The inline arrays are part of the object; only pooled arrays go back to the pool.
    if (m_response != m_smallResponse) {
        poolFree(m_response);
        poolFree(m_noise);
    }
    m_response = m_noise = nullptr;
    m_capacity = 0;
}

bool CDiffusorResponse::reserve(int32_t m)
{
    // Capacity never shrinks, so regenerating a shorter response allocates nothing.
    if (m <= m_capacity)
        return true;
    releaseArrays();
    if (m <= kSmallResponse) {
        m_response = m_smallResponse;
        m_noise = m_smallNoise;
        m_capacity = kSmallResponse;
        return true;
    }
    m_response = static_cast<double*>(poolAllocate(sizeof(double) * static_cast<size_t>(m)));
    m_noise = static_cast<double*>(poolAllocate(sizeof(double) * static_cast<size_t>(m)));
    m_capacity = m;
    if (!m_response || !m_noise) {
        releaseArrays();  // out of memory: no response rather than writes through null
        return false;
    }
    return true;
}

int32_t CDiffusorResponse::generate(const CDiffusorSettings& st)
{
    // A negative band count counts as zero bands.
    const int32_t bands = st.bandCount > 0 ? st.bandCount : 0;
    const double rate = st.sampleRate;
    int32_t m = 0;
    for (int32_t i = 0; i < bands; ++i) {
        int32_t n, tail;
        diffusorBandLengths(st.times[i], st.freqs[i], st.bandwidth, rate, &n, &tail);
        if (n + tail > m)
            m = n + tail;
    }
    // The untrimmed length is recorded even when allocation then fails, while the length stays 0.
    m_untrimmed = m;
    m_length = 0;
    if (m == 0)
        return 0;
    if (!reserve(m))
        return 0;
    // The CPU check runs once, on the first call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // The laned builders return false without touching anything for settings they don't cover. The
    // per-band path below then runs instead.
    const bool laned = kernelEffectiveLevel() >= 4 && (avx2 ? diffusorBandsR1Avx2(st, m_response, m)
                                                            : diffusorBandsR1Avx(st, m_response, m));
    if (!laned)
        for (int32_t j = 0; j < m; ++j)
            m_response[j] = 0.0;
    // When the laned builder already filled the response, the bound is 0 and this loop does
    // nothing.
    for (int32_t i = 0; i < (laned ? 0 : bands); ++i) {
        int32_t n, tail;
        diffusorBandLengths(st.times[i], st.freqs[i], st.bandwidth, rate, &n, &tail);
        double energy = 0.0;
        if (st.generator == 0)
            diffusorNoiseR1(st.seed, i, st.channelSeed, m_noise, n, &energy);
        else
            diffusorNoiseR2(st.seed, i, st.channelSeed, m_noise, n, &energy);
        diffusorShapeBand(m_noise, n, st.type, st.dryMix[i], energy);
        double coef[5];
        // When the coefficients aren't finite, the band's noise is still made but never reaches
        // the response.
        if (diffusorBandCoefficients(st.freqs[i], st.bandwidth, st.gain, rate, coef))
            diffusorBandFilter(coef, m_noise, n, tail, m_response);
    }
    m_length = diffusorTrimTail(m_response, m, rate);
    return m_length;
}

}  // namespace qel
