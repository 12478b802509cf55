#include "Audio/Processes/CModDiffusorKernel.h"

#include "Core/CPoolAllocator.h"
#include <atomic>
#include <cstring>
#include <new>

namespace qel {

namespace {
std::atomic<int64_t> gBuilt{0};
}  // namespace

int64_t CDiffusorKernel::buildCount() { return gBuilt.load(std::memory_order_relaxed); }

CDiffusorHistory* CDiffusorHistory::create(int64_t least)
{
    int64_t capacity = 1024;
    while (capacity < least)
        capacity *= 2;
    const size_t header = (sizeof(CDiffusorHistory) + 15) & ~size_t(15);
    void* block = poolAllocate(header + size_t(capacity) * sizeof(double));
    CDiffusorHistory* h = new (block) CDiffusorHistory();
    h->capacity = capacity;
    h->samples = reinterpret_cast<double*>(static_cast<char*>(block) + header);
    std::memset(h->samples, 0, size_t(capacity) * sizeof(double));
    return h;
}

void CDiffusorHistory::destroy(CDiffusorHistory* history)
{
    if (!history)
        return;
    history->~CDiffusorHistory();
    poolFree(history);
}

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

CDiffusorKernel* CDiffusorKernel::build(const CDiffusorRequest& r, CDiffusorResponse& scratch, int32_t slot)
{
    CDiffusorKernel* k = new (poolAllocate(sizeof(CDiffusorKernel))) CDiffusorKernel(slot);
    const CDiffusorSettings s = diffusorSettingsOf(r);
    int32_t length = scratch.generate(s);
    k->m_convolver.load(scratch.data(), length, 1.0);
    k->m_length = length;
    k->serial = r.serial;
    gBuilt.fetch_add(1, std::memory_order_relaxed);
    return k;
}

void CDiffusorKernel::destroy(CDiffusorKernel* kernel)
{
    if (!kernel)
        return;
    CDiffusorHistory::destroy(kernel->history);
    kernel->~CDiffusorKernel();
    poolFree(kernel);
}

}  // namespace qel
