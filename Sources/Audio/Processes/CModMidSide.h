// "audio:modMidSide": one instance for all channels ("is-terminal-whole"); sets the stereo width of the first
// two channels in the mid/side domain through a CMidSideMatrix, and passes further channels by reference.
// At unity (Inline, every weight about 1) both channels pass by reference, so the product's default width
// of 100 % leaves the signal bit for bit. The definition's "is-noise" selects the width law of "stereo".
//
// Parameters by index 0 .. 11: "mode", "mix", "swap", "mid-180", "mid-gain", "mid-mute", "mid-pan",
// "side-gain", "side-mute", "side-pan", "side-180", "stereo". Threads: audio thread only.
#pragma once
#include "Audio/Processes/CModMidSideMatrix.h"
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModMidSideModule : public CAudioModule {
public:
    void setup() override;
    void update() override;
    void process() override;
    void registerParams() override;

    static constexpr int32_t kParamCount = 12;
    CModuleParam params[kParamCount];
    bool noiseLaw = false;
    CMidSideMatrix matrix;
};

class CModMidSide : public CAudioProcessTerminal<CModMidSideModule> {};
class CModMidSideDef : public CModuleDef<CModMidSide> {};

}  // namespace qel
