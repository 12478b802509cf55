// "audio:modDiffusor": convolves one channel with the impulse response generated from its ten parameters
// (one decaying, band-filtered noise burst per band; DSP/CDiffusorResponse.h) through a response player
// (CModDiffusorChannel.h). A new layout starts from silence with its response in place from the first
// processed sample; every later change crossfades over 0.015 s from the old response's convolution of the
// whole input to the new one's, so a knob move never clicks. Offline (the host's process mode), a change
// sounds from the sample it lands on and renders repeat bit for bit; in real time the background worker
// builds the response and the change sounds from the block after, so the audio thread never regenerates,
// allocates or waits for it. The parameter values themselves are not smoothed.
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
    // Input history a channel starts with.
    static constexpr double kHistorySeconds = 0.75;

    ~CModDiffusorModule() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // The request that the module's parameters give (exposed for tests).
    void readRequest(CDiffusorRequest& r);
    // Hands the host's processing mode and set-up state to the player.
    void readHostState();

    static constexpr int32_t kParamCount = 10;
    CModuleParam params[kParamCount];
    CModDiffusorChannel* player = nullptr;
};

// The diffusor's changes are the ones the other terminals wait for in real time.
class CModDiffusor : public CAudioProcessTerminal<CModDiffusorModule> {
public:
    CModDiffusor() { followsChanges = false; }
};
class CModDiffusorDef : public CModuleDef<CModDiffusor> {};

}  // namespace qel
