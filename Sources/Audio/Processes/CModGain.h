// "audio:modGain": scales one channel by a linear factor, mutes it (guard noise instead of zeros) or inverts
// its polarity. At a factor of exactly 1 the input buffer passes on by reference. The product's output gain
// "modOutGain" is a stacked process with smooth updates: the terminal crossfades between instances, so the
// module applies a new factor at once.
//
// Parameters by index: 0 "gain" (linear, 1.0 without values), 1 "mute", 2 "phase-invert" (both off without
// values). Threads: audio thread only; setup takes the framework's seed (one atomic increment).
#pragma once
#include "Audio/CAudioGuardNoise.h"
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModGainModule : public CAudioModule {
public:
    void setup() override;
    void update() override;
    void process() override;
    void registerParams() override;

    static constexpr int32_t kParamCount = 3;
    CModuleParam params[kParamCount];
    bool muted = false;
    bool active = false;
    double factor = 0.0;
    CTessGenState noise;
};

class CModGain : public CAudioProcessTerminal<CModGainModule> {};
class CModGainDef : public CModuleDef<CModGain> {};

// Whether a factor differs from 1 by more than the module's tolerance (slightly above the double epsilon).
bool gainIsActive(double factor);

}  // namespace qel
