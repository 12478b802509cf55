#include "Audio/Processes/CModGain.h"

#include "DSP/CAudioBufferPool.h"
#include <cmath>

namespace qel {

namespace {
constexpr double kTolerance = 2.2204461e-16;
}

bool gainIsActive(double factor) { return std::fabs(factor - 1.0) > std::fabs(factor) * kTolerance + kTolerance; }

void CModGainModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModGainModule::setup() { seedModuleNoise(noise); }

void CModGainModule::update()
{
    muted = isOn(readParam(params[1].storage, 0.0));
    bool invert = isOn(readParam(params[2].storage, 0.0));
    if (muted) {
        factor = 0.0;
    } else {
        factor = readParam(params[0].storage, 1.0);
        if (invert)
            factor = -factor;
    }
    active = muted || gainIsActive(factor);
}

void CModGainModule::process()
{
    const int32_t n = blockLength;
    double* in = inputBuffer(0);
    if (!active && in) {
        if (warmsBuffers()) {
            channels[0].buffer = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
            return;
        }
        CAudioBufferPool::retainBuffer(in);
        channels[0].buffer = in;
        return;
    }
    double* out = bufferPool->acquireBuffer(int64_t(n > 0 ? n : 1) * 8);
    if (muted || !in) {
        fillGuardNoise(noise, out, n);
    } else {
        const double f = factor;
        for (int32_t i = 0; i < n; ++i)
            out[i] = in[i] * f;
    }
    channels[0].buffer = out;
}

}  // namespace qel
