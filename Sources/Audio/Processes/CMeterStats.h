// Level statistics of one meter channel: a level (mean square through a one-pole smoother with instant rise
// and a release), a loudness level (loudness-weighted square over a sliding window), the ratio of the mean
// squares of two signals (optionally against its own long-term average) or a reduction level (falls at once,
// recovers with the release), each with a hold of the highest or lowest value of the last H statistics
// blocks. configure chooses the routine once; process runs it over a chunk; getValues gives the two values
// a snapshot publishes.
//
// The hold ring (H doubles) and the loudness window (N doubles) are buffers that the owning module takes
// from its sample-buffer pool when it sets the statistics up; the record only points at them.
//
// Threads: one module's record, used on the audio thread only. Cost: a few operations per sample; the hold
// searches its ring only when its extreme leaves the window; the loudness window is re-summed exactly every
// N samples so that its rounding error cannot grow.
#pragma once
#include <cstdint>

namespace qel {

struct CMeterTimes {
    double sampleRate = 48000.0;
    double peakTime = 1.0;
    double integrationTime = 0.15;
    double releaseTime = 0.0;
    double biasTime = 1.0;
    bool useBias = false;
    bool useLoudness = false;
};

class CMeterStats {
public:
    // Statistics blocks of the peak hold and samples of the loudness window that `times` ask for (both at
    // least 1), so that the owner can size the two buffers before configure.
    static int32_t holdCountFor(const CMeterTimes& times);
    static int32_t blockLengthFor(double sampleRate);
    static int32_t windowLengthFor(const CMeterTimes& times);

    // Sets the coefficients, the routine and every state value back to the start. `hold` must hold
    // holdCountFor(times) doubles, `window` windowLengthFor(times) doubles with use-loudness (else unused).
    void configure(const CMeterTimes& times, double* hold, double* window);

    // Runs the routine over n samples of a (and b for the ratio).
    void process(const double* a, const double* b, int32_t n) { (this->*m_routine)(a, b, n); }

    // The published level and peak (gains applied, reciprocals when inverted); always finite.
    void getValues(double* level, double* peak) const;

    void processLevel(const double* a, const double* b, int32_t n);
    void processLoudness(const double* a, const double* b, int32_t n);
    void processRatio(const double* a, const double* b, int32_t n);
    void processReduction(const double* a, const double* b, int32_t n);

    bool isDiff = false;
    bool isCompression = false;
    bool isInverted = false;
    double gain = 1.0;
    double peakGain = 1.0;

    // State, readable for tests and diagnostics.
    int32_t holdCount() const { return m_holdCount; }
    int32_t blockLength() const { return m_blockLength; }
    int32_t windowLength() const { return m_windowLength; }
    double envelope() const { return m_envelope; }
    double holdValue() const { return m_holdValue; }
    double blockValue() const { return m_blockValue; }
    double meanSquareA() const { return m_msA; }
    double meanSquareB() const { return m_msB; }
    double integrationCoefficient() const { return m_ki; }
    double releaseCoefficient() const { return m_kr; }

private:
    using Routine = void (CMeterStats::*)(const double*, const double*, int32_t);

    // One statistics block ended: the block value enters the hold ring.
    void holdHighest();
    void holdLowest();
    void rescan(bool highest);

    int32_t m_holdCount = 1;
    int32_t m_blockLength = 1;
    double m_integrationTime = 0.0;
    double m_releaseTime = 0.0;
    double m_biasTime = 0.0;
    bool m_useBias = false;
    bool m_useLoudness = false;
    Routine m_routine = &CMeterStats::processLevel;
    double m_initial = 0.0;
    double m_ki = 1.0;
    double m_kr = 1.0;
    double m_kb = 1.0;
    double m_msA = 0.0;
    double m_msB = 0.0;
    double m_envelope = 0.0;
    double m_bias = 0.0;
    double m_holdValue = 0.0;
    double m_blockValue = 0.0;
    int32_t m_samplesLeft = 1;
    double* m_ring = nullptr;
    double m_holdExtreme = 0.0;
    int32_t m_rescanCountdown = 0;
    int32_t m_ringIndex = 0;
    int32_t m_lastIndex = 0;
    // Loudness filter: shelf stage first, then the high-pass stage; b0, b1, b2, -a1, -a2 and two states.
    double m_shelf[5] = {};
    double m_shelfState[2] = {};
    double m_highPass[5] = {};
    double m_highPassState[2] = {};
    double* m_window = nullptr;
    int32_t m_windowLength = 1;
    int32_t m_windowIndex = 0;
    int32_t m_fillCount = 0;
    int32_t m_resumCountdown = 0;
    double m_resumSum = 0.0;
};

// The one-pole coefficient of a smoother whose corner lies at 1 / (1.362 T) Hz.
double meterCoefficient(double time, double sampleRate);

}  // namespace qel
