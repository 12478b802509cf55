#include "Audio/Processes/CMeterStats.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Caps that keep corrupt times from asking for absurd buffers (an hour of statistics blocks, a minute of
// window at 192 kHz).
constexpr int32_t kMaxHoldCount = 144000;
constexpr int32_t kMaxWindow = 1 << 24;
// Smallest divisor of the published reciprocals and of the reduction's bias: the same floor the ratio adds.
constexpr double kFloor = 1e-15;

int32_t roundToInt(double x, int32_t lo, int32_t hi)
{
    if (!(x == x))
        return lo;
    double r = std::round(x);
    if (r < lo)
        return lo;
    if (r > hi)
        return hi;
    return int32_t(r);
}

double reciprocal(double v)
{
    double m = std::fabs(v);
    return 1.0 / (m > kFloor ? v : (v < 0.0 ? -kFloor : kFloor));
}
}  // namespace

double meterCoefficient(double time, double sampleRate)
{
    if (!(time > 0.0) || !(sampleRate > 0.0))
        return 1.0;
    double c = std::cos(kTwoPi / sampleRate / (1.362 * time));
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

int32_t CMeterStats::blockLengthFor(double sampleRate) { return roundToInt(0.025 * sampleRate, 1, 1 << 24); }

int32_t CMeterStats::holdCountFor(const CMeterTimes& t)
{
    double blocks = t.peakTime * t.sampleRate / blockLengthFor(t.sampleRate);
    return roundToInt(blocks, 1, kMaxHoldCount);
}

int32_t CMeterStats::windowLengthFor(const CMeterTimes& t)
{
    // A window shorter than one sample would divide the published loudness by zero: one sample at least.
    return roundToInt(t.integrationTime * t.sampleRate, 1, kMaxWindow);
}

void CMeterStats::configure(const CMeterTimes& t, double* hold, double* window)
{
    m_blockLength = blockLengthFor(t.sampleRate);
    m_holdCount = holdCountFor(t);
    m_integrationTime = t.integrationTime;
    m_releaseTime = t.releaseTime;
    m_biasTime = t.biasTime;
    m_useBias = t.useBias;
    m_useLoudness = t.useLoudness;
    m_ki = t.integrationTime < 0.0001 ? 1.0 : meterCoefficient(t.integrationTime, t.sampleRate);
    m_kr = t.releaseTime < 0.0001 ? 1.0 : meterCoefficient(t.releaseTime, t.sampleRate);
    m_kb = meterCoefficient(t.biasTime, t.sampleRate);
    if (isDiff)
        m_routine = &CMeterStats::processRatio;
    else if (isCompression)
        m_routine = &CMeterStats::processReduction;
    else if (m_useLoudness)
        m_routine = &CMeterStats::processLoudness;
    else
        m_routine = &CMeterStats::processLevel;
    m_initial = isDiff || isCompression ? 1.0 : 0.0;

    m_ring = hold;
    m_window = window;
    m_windowLength = windowLengthFor(t);
    if (m_useLoudness) {
        double rate = t.sampleRate;
        double w1 = 9429.912441572329 / rate;
        double s = std::sin(w1), c = std::cos(w1);
        double a = 1.2588999027632095;
        double q = 2.244014173540987 * s * std::sinh(6168.293148788002 / (rate * s));
        double a0 = (a + 1.0) - (a - 1.0) * c + q;
        m_shelf[0] = a * ((a + 1.0) + (a - 1.0) * c + q) / a0;
        m_shelf[1] = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
        m_shelf[2] = a * ((a + 1.0) + (a - 1.0) * c - q) / a0;
        m_shelf[3] = -(2.0 * ((a - 1.0) - (a + 1.0) * c)) / a0;
        m_shelf[4] = -((a + 1.0) - (a - 1.0) * c - q) / a0;
        double w2 = 239.61223106957323 / rate;
        s = std::sin(w2);
        c = std::cos(w2);
        double alpha = s * std::sinh(211.07623108366076 / (rate * s));
        double h0 = 1.0 + alpha;
        m_highPass[0] = (1.0 + c) / 2.0 / h0;
        m_highPass[1] = -(1.0 + c) / h0;
        m_highPass[2] = (1.0 + c) / 2.0 / h0;
        m_highPass[3] = -(-2.0 * c) / h0;
        m_highPass[4] = -(1.0 - alpha) / h0;
    }

    double v = m_initial;
    m_msA = m_msB = m_envelope = m_bias = m_holdValue = m_blockValue = v;
    for (int32_t i = 0; i < m_holdCount; ++i)
        m_ring[i] = v;
    m_holdExtreme = v;
    m_rescanCountdown = m_holdCount;
    m_lastIndex = m_holdCount - 1;
    m_ringIndex = m_lastIndex;
    m_samplesLeft = m_blockLength;
    m_shelfState[0] = m_shelfState[1] = m_highPassState[0] = m_highPassState[1] = 0.0;
    m_windowIndex = 0;
    m_fillCount = m_windowLength;
    m_resumCountdown = m_windowLength;
    m_resumSum = 0.0;
}

void CMeterStats::rescan(bool highest)
{
    // From the oldest entry (the one written next) towards the newest; ties go to the newer entry.
    int32_t index = m_ringIndex;
    int32_t best = 0;
    double extreme = m_ring[index];
    for (int32_t k = 1; k < m_holdCount; ++k) {
        index = index == 0 ? m_lastIndex : index - 1;
        double value = m_ring[index];
        if (highest ? value >= extreme : value <= extreme) {
            extreme = value;
            best = k;
        }
    }
    m_holdExtreme = extreme;
    m_rescanCountdown = best;
}

void CMeterStats::holdHighest()
{
    m_ring[m_ringIndex] = m_blockValue;
    m_ringIndex = m_ringIndex == 0 ? m_lastIndex : m_ringIndex - 1;
    if (m_blockValue >= m_holdExtreme) {
        m_holdExtreme = m_blockValue;
        m_rescanCountdown = m_holdCount - 1;
    } else if (m_rescanCountdown > 0) {
        --m_rescanCountdown;
    } else {
        rescan(true);
    }
    m_holdValue = m_holdExtreme;
    m_samplesLeft = m_blockLength;
}

void CMeterStats::holdLowest()
{
    m_ring[m_ringIndex] = m_blockValue;
    m_ringIndex = m_ringIndex == 0 ? m_lastIndex : m_ringIndex - 1;
    if (m_blockValue <= m_holdExtreme) {
        m_holdExtreme = m_blockValue;
        m_rescanCountdown = m_holdCount - 1;
    } else if (m_rescanCountdown > 0) {
        --m_rescanCountdown;
    } else {
        rescan(false);
    }
    m_holdValue = m_holdExtreme;
    m_samplesLeft = m_blockLength;
}

void CMeterStats::processLevel(const double* a, const double*, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double p = a[i] * a[i];
        if (p > m_blockValue)
            m_blockValue = p;
        m_msA += (p - m_msA) * m_ki;
        if (m_msA > m_envelope)
            m_envelope = m_msA;
        else
            m_envelope += (m_msA - m_envelope) * m_kr;
        if (m_envelope > m_blockValue)
            m_blockValue = m_envelope;
        if (--m_samplesLeft <= 0) {
            holdHighest();
            m_blockValue = m_envelope;
        }
    }
}

void CMeterStats::processLoudness(const double* a, const double*, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double x = a[i];
        if (std::fabs(x) > m_blockValue)
            m_blockValue = std::fabs(x);
        double u = x + m_highPass[3] * m_highPassState[0] + m_highPass[4] * m_highPassState[1];
        double y = m_highPass[0] * u + m_highPass[1] * m_highPassState[0] + m_highPass[2] * m_highPassState[1];
        m_highPassState[1] = m_highPassState[0];
        m_highPassState[0] = u;
        u = y + m_shelf[3] * m_shelfState[0] + m_shelf[4] * m_shelfState[1];
        y = m_shelf[0] * u + m_shelf[1] * m_shelfState[0] + m_shelf[2] * m_shelfState[1];
        m_shelfState[1] = m_shelfState[0];
        m_shelfState[0] = u;
        double p = y * y;
        m_envelope += p;
        if (m_fillCount > 0) {
            --m_fillCount;
            m_window[m_windowIndex] = p;
        } else {
            m_envelope -= m_window[m_windowIndex];
            m_window[m_windowIndex] = p;
        }
        m_windowIndex = m_windowIndex == 0 ? m_windowLength - 1 : m_windowIndex - 1;
        m_resumSum += p;
        if (--m_resumCountdown <= 0) {
            m_envelope = m_resumSum;
            m_resumSum = 0.0;
            m_resumCountdown = m_windowLength;
        }
        if (--m_samplesLeft <= 0) {
            holdHighest();
            m_blockValue = 0.0;
        }
    }
}

void CMeterStats::processRatio(const double* a, const double* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        m_msA += (a[i] * a[i] - m_msA) * m_ki;
        m_msB += (b[i] * b[i] - m_msB) * m_ki;
        if (!m_useBias)
            continue;
        double r = (m_msA + 1e-15) / (m_msB + 1e-15);
        m_bias += (r - m_bias) * m_kb;
        m_envelope = r / std::max(m_bias, kFloor);
        if (m_envelope < m_blockValue)
            m_blockValue = m_envelope;
        if (--m_samplesLeft <= 0) {
            holdLowest();
            m_blockValue = m_envelope;
        }
    }
}

void CMeterStats::processReduction(const double* a, const double*, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double p = a[i] * a[i];
        // A bias that silence has worn down to nothing must not turn p / bias into infinity or 0 / 0.
        double q = m_useBias ? p / std::max(m_bias, kFloor) : p;
        if (q < m_blockValue)
            m_blockValue = q;
        m_msA += (q - m_msA) * m_ki;
        if (m_useBias)
            m_bias += (p - m_bias) * m_kb;
        if (m_msA < m_envelope)
            m_envelope = m_msA;
        else
            m_envelope += (m_msA - m_envelope) * m_kr;
        if (m_envelope < m_blockValue)
            m_blockValue = m_envelope;
        if (--m_samplesLeft <= 0) {
            holdLowest();
            m_blockValue = m_envelope;
        }
    }
}

void CMeterStats::getValues(double* level, double* peak) const
{
    double g = gain, pg = peakGain;
    double l, p;
    if (m_routine == &CMeterStats::processRatio && !m_useBias) {
        l = g * std::sqrt((m_msA + 1e-15) / (m_msB + 1e-15));
        p = l * pg;
    } else if (m_routine == &CMeterStats::processRatio || m_routine == &CMeterStats::processReduction) {
        l = g * std::sqrt(std::fabs(m_envelope));
        p = g * pg * std::sqrt(std::min(m_blockValue, m_holdValue));
    } else if (m_routine == &CMeterStats::processLoudness) {
        l = g * 0.927414538975768 * std::sqrt(std::fabs(m_envelope / m_windowLength));
        p = g * pg * std::max(m_blockValue, m_holdValue);
    } else {
        l = g * std::sqrt(std::fabs(m_envelope));
        p = g * pg * std::sqrt(std::max(m_blockValue, m_holdValue));
    }
    if (isInverted) {
        l = reciprocal(l);
        p = reciprocal(p);
    }
    // Rounding can leave the window sum a hair below zero; a NaN must never reach the editor.
    *level = l == l ? l : 0.0;
    *peak = p == p ? p : 0.0;
}

}  // namespace qel
