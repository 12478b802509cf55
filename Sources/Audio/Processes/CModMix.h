// "audio:modMix": crossfades one channel between its main input (port 0) and the matching channel of a second
// input (port 1) along a raised cosine of its "mix" parameter: factor f = 0.5 - 0.5 cos(pi mix), output
// (second - main) f + main. At f <= 1e-10, or without a second input, the main input passes by reference;
// at f >= 0.9999999999 the second input does. The product's master dry mix "modMasterDryMix" mixes the
// stacked spatial process's own input (the dry signal) into its processed signal this way.
//
// Parameter by index: 0 "mix" (fraction; 0 without values). Threads: audio thread only.
#pragma once
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModMixModule : public CAudioModule {
public:
    void update() override;
    void process() override;
    void registerParams() override;

    static constexpr int32_t kParamCount = 1;
    CModuleParam params[kParamCount];
    double factor = 0.0;
    bool passMain = false;
    bool secondOnly = false;
    CAudioChannelEntry** second = nullptr;  // cell of input port 1 that feeds this channel, or null
};

class CModMix : public CAudioProcessTerminal<CModMixModule> {};
class CModMixDef : public CModuleDef<CModMix> {};

// The mix law: the share of the second input for a mix value v.
double mixFactor(double v);

// The cell of input port 1 that matches a module's single input (same code and group, else the last of the
// same group), or null; shared by the mix, bypass and meter modules.
CAudioChannelEntry** findSecondInput(CAudioModule* module);

}  // namespace qel
