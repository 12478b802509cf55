#include "Audio/Processes/CModMidSide.h"

#include "DSP/CAudioBufferPool.h"

namespace qel {

void CModMidSideModule::registerParams() { registerModuleParams(this, params, kParamCount); }

void CModMidSideModule::setup()
{
    noiseLaw = owner->definition && owner->definition->getAttrBool("is-noise");
}

void CModMidSideModule::update()
{
    CMidSideSettings s;
    s.mode = readParam(params[0].storage, 0.0);
    s.mix = readParam(params[1].storage, 0.0);
    s.swap = isOn(readParam(params[2].storage, 0.0));
    s.mid180 = isOn(readParam(params[3].storage, 0.0));
    s.midGain = readParam(params[4].storage, 1.0);
    s.midMute = readParam(params[5].storage, 0.0);
    s.midPan = readParam(params[6].storage, 0.0);
    s.sideGain = readParam(params[7].storage, 1.0);
    s.sideMute = readParam(params[8].storage, 0.0);
    s.sidePan = readParam(params[9].storage, 0.0);
    s.side180 = isOn(readParam(params[10].storage, 0.0));
    s.stereo = readParam(params[11].storage, 0.0);
    matrix.configure(s, noiseLaw);
}

void CModMidSideModule::process()
{
    const int32_t n = blockLength;
    const int64_t bytes = int64_t(n > 0 ? n : 1) * 8;
    auto share = [](double* b) {
        if (b)
            CAudioBufferPool::retainBuffer(b);
        return b;
    };
    const bool warming = warmsBuffers();
    if (inputCount < 2) {
        double* in = inputBuffer(0);
        if (in && warming) {
            channels[0].buffer = bufferPool->acquireBuffer(bytes);
            return;
        }
        if (!in || isAboutOne(matrix.monoFactor)) {
            channels[0].buffer = share(in);
            return;
        }
        double* out = bufferPool->acquireBuffer(bytes);
        const double f = matrix.monoFactor;
        for (int32_t i = 0; i < n; ++i)
            out[i] = in[i] * f;
        channels[0].buffer = out;
        return;
    }
    double* u = inputBuffer(matrix.order[0]);
    double* v = inputBuffer(matrix.order[1]);
    if (warming && u && v) {
        channels[0].buffer = bufferPool->acquireBuffer(bytes);
        channels[1].buffer = bufferPool->acquireBuffer(bytes);
    } else if (matrix.active && u && v) {
        double* o0 = bufferPool->acquireBuffer(bytes);
        double* o1 = bufferPool->acquireBuffer(bytes);
        matrix.run(u, v, o0, o1, n);
        channels[0].buffer = o0;
        channels[1].buffer = o1;
    } else {
        channels[0].buffer = share(u);
        channels[1].buffer = share(v);
    }
    for (int32_t j = 2; j < inputCount && j < channelCount; ++j)
        channels[j].buffer = share(inputBuffer(j));
}

}  // namespace qel
