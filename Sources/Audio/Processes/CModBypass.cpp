#include "Audio/Processes/CModBypass.h"

#include "Audio/Processes/CModMix.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>

namespace qel {

void CModBypassModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModBypassModule::setup() { seedModuleNoise(noise); }

void CModBypassModule::update()
{
    if (isFullUpdate)
        second = findSecondInput(this);
    muted = false;
    const CAudioParamStorage* enable = params[0].storage;
    if (hasValues(enable)) {
        double e = readParam(enable, 0.0);
        passMain = !isOn(e);
        if (!passMain && !second) {
            muted = true;  // bypass asked without the unprocessed signal: silence, never the processed one
            return;
        }
    } else {
        passMain = true;
    }
    const CAudioParamStorage* solo = params[1].storage;
    bool any = false, mine = false;
    const int32_t groups = solo ? solo->getGroupCount() : 0;
    for (int32_t g = 0; g < groups; ++g) {
        const double* values = solo->getGroupValues(g);
        if (solo->getElementCount(g) > 0 && values && isOn(values[0])) {
            any = true;
            if (g == group)
                mine = true;
        }
    }
    muted = any && !mine;
    if (muted)
        passMain = false;
    if (isFullUpdate && !hasRun && !passMain) {
        rampPosition = 0;
        rampLength = owner->fadeLength;
    }
}

void CModBypassModule::process()
{
    const int32_t n = blockLength;
    double* main = inputBuffer(0);
    double* other = second && *second ? (*second)->buffer : nullptr;
    double* out = nullptr;
    if (warmsBuffers() && main) {
        // The most it holds at once: a buffer of its own and the ramp's.
        out = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
        channels[0].buffer = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
        CAudioBufferPool::releaseBuffer(out);
        if (rampPosition < rampLength)
            rampPosition += n;
        hasRun = true;
        return;
    }
    if (passMain && main) {
        CAudioBufferPool::retainBuffer(main);
        out = main;
    } else if (!muted && !passMain && other) {
        CAudioBufferPool::retainBuffer(other);
        out = other;
    } else {
        out = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
        fillGuardNoise(noise, out, n);
    }
    if (rampPosition < rampLength && main && out != main) {
        double* mixed = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
        for (int32_t i = 0; i < n; ++i) {
            int32_t k = rampPosition + i;
            double w = k < rampLength ? 0.5 + 0.5 * std::cos(3.141592653589793 * k / rampLength) : 0.0;
            mixed[i] = (main[i] - out[i]) * w + out[i];
        }
        CAudioBufferPool::releaseBuffer(out);
        out = mixed;
        rampPosition += n;
    }
    hasRun = true;
    channels[0].buffer = out;
}

}  // namespace qel
