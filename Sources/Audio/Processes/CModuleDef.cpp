#include "Audio/Processes/CModuleDef.h"

#include "Core/CSeedSource.h"

namespace qel {

void registerModuleParams(CAudioModule* module, CModuleParam* params, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (i < module->changedFlagCount)
            module->changedFlags[i] = &params[i].changed;
        params[i].storage = module->owner->regModuleParam(i);
    }
}

void seedModuleNoise(CTessGenState& state)
{
    state.seed = takeSeed();
    state.lcg = 0;
    state.hash = 0;
    for (int i = 0; i < 5; ++i)
        tessGenStep(state);
}

}  // namespace qel
