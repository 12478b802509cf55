#include "Audio/Processes/CModDiffusorKernel.h"

#include "Core/CPoolAllocator.h"
#include <new>

namespace qel {

CDiffusorSettings diffusorSettingsOf(const CDiffusorRequest& r)
{
    CDiffusorSettings s;
    s.bandCount = r.bandCount < 0 ? 0 : (r.bandCount > CDiffusorRequest::kMaxBands ? CDiffusorRequest::kMaxBands
                                                                                     : r.bandCount);
    s.freqs = r.freqs;
    s.times = r.times;
    s.dryMix = r.dryMix;
    s.bandwidth = r.bandwidth;
    s.gain = r.gain;
    s.type = r.type;
    s.seed = r.seed;
    s.channelSeed = r.channelSeed;
    s.generator = r.generator;
    s.sampleRate = r.sampleRate;
    return s;
}

CDiffusorKernel* CDiffusorKernel::build(const CDiffusorRequest& r, CDiffusorResponse& scratch)
{
    CDiffusorKernel* k = new (poolAllocate(sizeof(CDiffusorKernel))) CDiffusorKernel();
    const CDiffusorSettings s = diffusorSettingsOf(r);
    int32_t length = scratch.generate(s);
    k->m_convolver.load(scratch.data(), length, 1.0);
    k->m_length = length;
    k->serial = r.serial;
    return k;
}

void CDiffusorKernel::destroy(CDiffusorKernel* kernel)
{
    if (!kernel)
        return;
    kernel->~CDiffusorKernel();
    poolFree(kernel);
}

}  // namespace qel
