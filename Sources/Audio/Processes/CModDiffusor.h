// "audio:modDiffusor": convolves one channel with the impulse response generated from its ten parameters
// (one decaying, band-filtered noise burst per band; DSP/CDiffusorResponse.h) through a response player
// (CModDiffusorChannel.h). The first update of a layout builds and plays the response at once; every later
// change hands the new settings to the background worker and the player swaps the new response in at a
// block boundary after it has warmed up, crossfading over 0.015 s, so a knob move never clicks and the audio
// thread never regenerates, allocates or waits for it. The parameter values themselves are not smoothed.
//
// Parameters by index 0 .. 9: "band-count", "freqs" (per band), "bw", "gain", "time" (per band), "type",
// "seed", "drymix" (per band), "channelseed", "rnd". Band i reads element (module element + i).
// Threads: audio thread; the worker builds responses beside it.
#pragma once
#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModDiffusorModule : public CAudioModule {
public:
    // Length of the crossfade from an old response to a new one.
    static constexpr double kFadeSeconds = 0.015;

    ~CModDiffusorModule() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // The request that the module's parameters give (exposed for tests).
    void readRequest(CDiffusorRequest& r);

    static constexpr int32_t kParamCount = 10;
    CModuleParam params[kParamCount];
    CModDiffusorChannel* player = nullptr;
};

class CModDiffusor : public CAudioProcessTerminal<CModDiffusorModule> {};
class CModDiffusorDef : public CModuleDef<CModDiffusor> {};

}  // namespace qel
