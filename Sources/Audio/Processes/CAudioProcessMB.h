// CAudioProcessMB: what a definition with "is-multiband" becomes. It splits each input port into frequency
// bands with filter processes made from other definitions ("multiband-lp", required; "multiband-hp" and
// "multiband-pre", optional), runs one process of its own definition per band (element index = band index),
// and the band processes together form its output. The band count follows the parameter named by
// "multiband-count-param" and the run of rising crossover frequencies of "multiband-freq-param" below the
// Nyquist frequency; ports listed in "multiband-pt-ports" reach every band unfiltered.
//
// Without a high-pass definition every band filters the undivided input with its own low-pass; with one,
// the bands form a cascade: band k takes the low part of what band k - 1's high-pass left, the last band the
// rest.
//
// Threads: everything after init on the audio thread; bands and filters are made and destroyed in the
// update step, only when the band count, a frequency or the input layout changes, and only where they
// differ. Per block the process runs its run list.
#pragma once
#include <cstdint>

#include "Audio/Processes/CAudioProcessBase.h"
#include "Core/CString.h"

namespace qel {

class CAudioProcessMB : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxPorts = kMaxPortChannels;  // input port keys 0 .. 15 take part

    struct CBand {
        int32_t index = 0;
        bool portFlags[kMaxPorts] = {};
        bool wiredLast[kMaxPorts] = {};   // how each port was wired, for its exact removal
        int32_t flagCount = 0;
        CAudioProcessBase* pre[kMaxPorts] = {};
        CAudioProcessBase* lowPass[kMaxPorts] = {};
        CAudioProcessBase* highPass[kMaxPorts] = {};
        CAudioProcessBase* bandProcess = nullptr;
    };

    CAudioProcessMB();
    ~CAudioProcessMB() override;

    [[nodiscard]] CErrorTrace* init() override;
    void reset() override;
    void update() override;
    void process() override;
    void unlinkAll() override;

    // Band count for a requested count c and crossover frequencies f at a sample rate.
    static int32_t bandCountFor(int32_t c, const double* f, int32_t count, double sampleRate);

    // --- Queries (tests, diagnostics) ---
    int32_t bandCount() const { return m_bandCount; }
    const CBand* band(int32_t i) const { return i >= 0 && i < m_bandCount ? m_bands[i] : nullptr; }
    int32_t runCount() const { return m_runCount; }
    CAudioProcessBase* runAt(int32_t i) const { return m_run[i]; }

private:
    void setBandCount(int32_t n);
    void appendBand(bool last);
    void removeLastBand(bool wasLast);
    void syncBandPorts(CBand* band, bool last, bool additions, bool removals);
    void addBandPort(CBand* band, int32_t port, bool last);
    void removeBandPort(CBand* band, int32_t port);
    void rebuildRunList();
    CAudioProcessBase* createBandProcess(CAudioProcessDefBase* def, const CString& name, int32_t k);
    bool isPassThrough(int32_t port) const;
    void destroyBand(CBand* band);
    static void destroyProcess(CAudioProcessBase*& p);

    CString m_lowPassName, m_highPassName, m_preName, m_bandName;
    const CAudioParamStorage* m_freqStorage = nullptr;
    uint32_t m_freqMask = 0;
    const CAudioParamStorage* m_countStorage = nullptr;
    uint32_t m_countMask = 0;
    CPtrArray<CAudioProcessBase> m_run;  // null-terminated
    int32_t m_runCount = 0;
    bool m_wanted[kMaxPorts] = {};
    int32_t m_wantedCount = 0;
    CPtrArray<CBand> m_bands;
    int32_t m_bandCount = 0;
    CAudioProcessDefBase* m_preDef = nullptr;
    CAudioProcessDefBase* m_lowPassDef = nullptr;
    CAudioProcessDefBase* m_highPassDef = nullptr;
    CIntArray m_passThrough;
    int32_t m_passThroughCount = 0;
};

// Makes the multiband process the process factory's hook for "is-multiband" definitions.
void registerProcessMB();

}  // namespace qel
