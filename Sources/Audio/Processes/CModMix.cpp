#include "Audio/Processes/CModMix.h"

#include "DSP/CAudioBufferPool.h"
#include <cmath>

namespace qel {

double mixFactor(double v) { return 0.5 - 0.5 * std::cos(3.141592653589793 * v); }

CAudioChannelEntry** findSecondInput(CAudioModule* module)
{
    if (module->inputCount < 1 || !module->inputs[0])
        return nullptr;
    CAudioChannelEntry** result = nullptr;
    module->owner->findPortChannels(&result, module->inputs, 1, 1);
    return result;
}

void CModMixModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModMixModule::update()
{
    if (isFullUpdate)
        second = findSecondInput(this);
    if (params[0].changed || isFullUpdate)
        factor = mixFactor(readParam(params[0].storage, 0.0));
    if (second && factor > 1e-10) {
        passMain = false;
        secondOnly = factor >= 0.9999999999;
    } else {
        passMain = true;
    }
}

void CModMixModule::process()
{
    double* main = inputBuffer(0);
    double* other = second && *second ? (*second)->buffer : nullptr;
    if (warmsBuffers() && main && other) {
        channels[0].buffer = bufferPool->acquireBuffer(int64_t(blockLength > 0 ? blockLength : 1) * 8);
        return;
    }
    if (passMain || !other) {
        if (main)
            CAudioBufferPool::retainBuffer(main);
        channels[0].buffer = main;
        return;
    }
    if (secondOnly || !main) {
        CAudioBufferPool::retainBuffer(other);
        channels[0].buffer = other;
        return;
    }
    const int32_t n = blockLength;
    double* out = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
    const double f = factor;
    for (int32_t i = 0; i < n; ++i)
        out[i] = (other[i] - main[i]) * f + main[i];
    channels[0].buffer = out;
}

}  // namespace qel
