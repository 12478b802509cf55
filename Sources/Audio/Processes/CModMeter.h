// "audio:modMeter": measures each channel reaching it with level statistics (CMeterStats.h) and publishes a
// snapshot of level and peak once per frame to the visualisation collector (CModMeterSink.h). It passes no
// audio on. Without a collector (a graph built without the instance tree) it does not measure at all. CModStatsModule holds what every statistics module shares (frame clock, buffers, publishing);
// CModMeterModule reads the meter's eleven parameters.
//
// The frame rate comes from the definition's "fps" (fixed) or from the audio environment (followed). A rate
// of 0, a negative or a non-number gives 30 frames per second rather than a division by zero.
//
// Parameters by index 0 .. 10: "peak-time", "rms-time", "gain", "bias-time", "use-bias", "release",
// "peak-gain", "rms-time2", "release2", "use-time2", "use-ebu128". Threads: audio thread only; the hold and
// window buffers come from the sample-buffer pool when the statistics are set up, never per block.
#pragma once
#include "Audio/Processes/CMeterStats.h"
#include "Audio/Processes/CModMeterSink.h"
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModStatsModule : public CAudioModule {
public:
    ~CModStatsModule() override;
    virtual void setupStats() = 0;
    virtual void updateStats() = 0;
    virtual void createVizData(CMeterSnapshot& snapshot) = 0;

    // Samples per frame for a rate: round(rate / fps), made even, at least 32 below 33.
    static int32_t frameLengthFor(double sampleRate, double fps);

    double frameRate = 30.0;
    bool fixedRate = false;
    int32_t chunk = 0;
    int32_t offset = 0;
    CAudioVizStreamEntry* stream = nullptr;
    double time = 0.0;
    bool ready = false;
    int32_t frameLength = 32;
    int32_t frameCountdown = 32;

protected:
    // A pool buffer of at least n doubles in *buffer, replacing a smaller one.
    void holdBuffer(double** buffer, int32_t n);
    double* m_hold = nullptr;
    double* m_window = nullptr;
};

class CModMeterModule : public CModStatsModule {
public:
    void setup() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;
    void setupStats() override;
    void updateStats() override;
    void createVizData(CMeterSnapshot& snapshot) override;

    static constexpr int32_t kParamCount = 11;
    CModuleParam params[kParamCount];
    CAudioChannelEntry** second = nullptr;
    CMeterStats stats;
};

class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};
class CModMeterDef : public CModuleDef<CModMeter> {};

}  // namespace qel
