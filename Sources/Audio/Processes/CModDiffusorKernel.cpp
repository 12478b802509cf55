#include "Audio/Processes/CModDiffusorKernel.h"

#include "Core/CPoolAllocator.h"
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace qel {

namespace {
std::atomic<int64_t> gBuilt{0};
std::atomic<int64_t> gNewPools{0};

// Pools of destroyed kernels, with their buffers, for the next builds.
constexpr int32_t kSparePools = 4;
std::mutex gSpareLock;
CAudioBufferPool* gSpares[kSparePools] = {};
int32_t gSpareCount = 0;
bool gKeepSpares = false;  // while the worker runs (under gSpareLock)

CAudioBufferPool* takePool()
{
    if (gSpareLock.try_lock()) {
        CAudioBufferPool* pool = gSpareCount > 0 ? gSpares[--gSpareCount] : nullptr;
        gSpareLock.unlock();
        if (pool)
            return pool;
    }
    gNewPools.fetch_add(1, std::memory_order_relaxed);
    return new (poolAllocate(sizeof(CAudioBufferPool))) CAudioBufferPool();
}

void givePool(CAudioBufferPool* pool)
{
    if (gSpareLock.try_lock()) {
        const bool kept = gKeepSpares && gSpareCount < kSparePools;
        if (kept)
            gSpares[gSpareCount++] = pool;
        gSpareLock.unlock();
        if (kept)
            return;
    }
    pool->~CAudioBufferPool();
    poolFree(pool);
}

}  // namespace

void CDiffusorKernel::keepSpares(bool keep)
{
    CAudioBufferPool* spares[kSparePools];
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> guard(gSpareLock);
        gKeepSpares = keep;
        if (!keep) {
            count = gSpareCount;
            for (int32_t i = 0; i < count; ++i)
                spares[i] = gSpares[i];
            gSpareCount = 0;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        spares[i]->~CAudioBufferPool();
        poolFree(spares[i]);
    }
}

int64_t CDiffusorKernel::buildCount() { return gBuilt.load(std::memory_order_relaxed); }

int64_t CDiffusorKernel::newPoolCount() { return gNewPools.load(std::memory_order_relaxed); }

void CDiffusorKernel::warmSpares(const CDiffusorRequest& request, CDiffusorResponse& scratch, int32_t count,
                                 bool (*stop)(const void* context), const void* context)
{
    int32_t room = 0;
    {
        std::lock_guard<std::mutex> guard(gSpareLock);
        room = gKeepSpares ? kSparePools - gSpareCount : 0;
    }
    if (count > room)
        count = room;
    CDiffusorKernel* kernels[kSparePools] = {};
    double silence[256] = {}, out[256];
    // Each on a pool of its own (all are held until the end), each buffer written by a run as long as the
    // response, as priming writes it. A build that waits goes first: what is made so far is kept.
    int32_t made = 0;
    for (bool stopped = false; made < count && !stopped && !stop(context); ++made) {
        kernels[made] = make(request, scratch, -1);
        for (int32_t done = 0; done <= kernels[made]->length() && !stopped; done += 256) {
            kernels[made]->process(silence, out, 256);
            stopped = (done & 4095) == 0 && stop(context);
        }
    }
    for (int32_t i = 0; i < made; ++i)
        destroy(kernels[i]);
}

CDiffusorHistory* CDiffusorHistory::create(int64_t least)
{
    int64_t capacity = 1024;
    while (capacity < least)
        capacity *= 2;
    const size_t header = (sizeof(CDiffusorHistory) + 15) & ~size_t(15);
    // Zero bytes are silence. A large ring comes as the system's zeroed pages, mapped only where written: the
    // audio side writes the ring a block at a time, so every page is written here, where the ring is made
    // (the graph's set-up, the worker), not on the audio thread over the ring's first pass.
    const size_t bytes = header + size_t(capacity) * sizeof(double);
    void* block = poolAllocateZeroed(bytes);
    poolTouchPages(block, bytes);
    CDiffusorHistory* h = new (block) CDiffusorHistory();
    h->capacity = capacity;
    h->samples = reinterpret_cast<double*>(static_cast<char*>(block) + header);
    return h;
}

void CDiffusorHistory::destroy(CDiffusorHistory* history)
{
    if (!history)
        return;
    history->~CDiffusorHistory();
    poolFree(history);
}

bool sameSettings(const CDiffusorRequest& a, const CDiffusorRequest& b)
{
    auto same = [](const double* x, const double* y, int32_t n) {
        return std::memcmp(x, y, sizeof(double) * size_t(n)) == 0;
    };
    if (a.bandCount != b.bandCount || a.type != b.type || a.seed != b.seed || a.channelSeed != b.channelSeed ||
        a.generator != b.generator || !same(&a.bandwidth, &b.bandwidth, 1) || !same(&a.gain, &b.gain, 1) ||
        !same(&a.sampleRate, &b.sampleRate, 1))
        return false;
    const int32_t n = a.bandCount < 0 ? 0 : (a.bandCount > CDiffusorRequest::kMaxBands ? CDiffusorRequest::kMaxBands
                                                                                          : a.bandCount);
    return same(a.freqs, b.freqs, n) && same(a.times, b.times, n) && same(a.dryMix, b.dryMix, n);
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
    CDiffusorKernel* k = make(r, scratch, slot);
    gBuilt.fetch_add(1, std::memory_order_relaxed);
    return k;
}

CDiffusorKernel* CDiffusorKernel::make(const CDiffusorRequest& r, CDiffusorResponse& scratch, int32_t slot)
{
    CDiffusorKernel* k = new (poolAllocate(sizeof(CDiffusorKernel))) CDiffusorKernel(takePool(), slot);
    const CDiffusorSettings s = diffusorSettingsOf(r);
    int32_t length = scratch.generate(s);
    k->m_convolver.load(scratch.data(), length, 1.0);
    k->m_length = length;
    k->request = r;
    k->serial = r.serial;
    return k;
}

void CDiffusorKernel::destroy(CDiffusorKernel* kernel)
{
    if (!kernel)
        return;
    CDiffusorHistory::destroy(kernel->history);
    CAudioBufferPool* pool = kernel->m_pool;
    kernel->~CDiffusorKernel();  // its convolver's buffers go back to the pool
    poolFree(kernel);
    givePool(pool);
}

}  // namespace qel
