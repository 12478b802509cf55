#include "DSP/CAudioBufferPool.h"
#include "Core/CPoolAllocator.h"
#include <new>

namespace qel {

static_assert(sizeof(CAudioBufferPool::CHeader) == 32, "the header is the 32 bytes below the samples");

double* CAudioBufferPool::makeBuffer(int32_t list, int64_t capacity)
{
    void* block = poolAllocate(static_cast<size_t>(capacity) + 48);
    // A buffer is made off the audio thread (the wrapper's warm-up, a kernel's build) or, rarely, where a block
    // needs one more: its pages are written now, so that the audio thread's first use of it takes no fault.
    poolTouchPages(block, static_cast<size_t>(capacity) + 48);
    // Samples start 16 bytes above (block + 32) rounded down to 16, so they are 16-byte aligned and the
    // 32-byte header fits between the block start and the samples.
    uintptr_t a = (reinterpret_cast<uintptr_t>(block) + 32) & ~uintptr_t(15);
    double* samples = reinterpret_cast<double*>(a + 16);
    CHeader* h = header(samples);
    h->block = block;
    h->pool = this;
    h->list = list;
    h->capacity = static_cast<int32_t>(capacity);
    h->references = 1;
    h->unused = 0;
    return samples;
}

void CAudioBufferPool::freeBuffer(double* buffer)
{
    poolFree(header(buffer)->block);
}

double* CAudioBufferPool::acquireBuffer(int64_t bytes)
{
    if (bytes < 1 || bytes > INT32_MAX - 64)
        return nullptr;
    if (bytes <= kMaxStepped) {
        int32_t list = static_cast<int32_t>((bytes - 1) >> 9);
        if (double* b = m_heads[list]) {
            m_heads[list] = nextLink(b);
            return b;
        }
        return makeBuffer(list, ((bytes - 1) & ~int64_t(511)) + 512);
    }
    if (double* b = m_heads[kLargeList]) {
        m_heads[kLargeList] = nextLink(b);
        if (header(b)->capacity >= bytes)
            return b;
        freeBuffer(b);  // only the head is tried; a head too small goes back to the allocator
    }
    return makeBuffer(kLargeList, bytes);
}

int32_t CAudioBufferPool::freeCount(int32_t list) const
{
    int32_t n = 0;
    for (double* b = m_heads[list]; b; b = nextLink(b))
        ++n;
    return n;
}

void CAudioBufferPool::freeLists()
{
    for (double*& head : m_heads) {
        while (double* b = head) {
            head = nextLink(b);
            freeBuffer(b);
        }
    }
}

void CAudioBufferPoolSet::init()
{
    m_pools.setCapacity(0);
    m_count = 0;
}

CAudioBufferPool* CAudioBufferPoolSet::getPool(int32_t index)
{
    if (index < 0)
        return nullptr;
    if (index < m_count && m_pools[index])
        return m_pools[index];
    if (index >= m_count) {
        m_pools.growToHold(index + 1);
        for (int32_t i = m_count; i <= index; ++i)
            m_pools[i] = nullptr;
        m_count = index + 1;
    }
    void* mem = poolAllocate(sizeof(CAudioBufferPool));
    m_pools[index] = new (mem) CAudioBufferPool();
    return m_pools[index];
}

void CAudioBufferPoolSet::destroy()
{
    for (int32_t i = m_count - 1; i >= 0; --i) {
        if (CAudioBufferPool* p = m_pools[i]) {
            p->~CAudioBufferPool();
            poolFree(p);
        }
    }
    m_count = 0;
    m_pools.setCapacity(0);
}

}  // namespace qel
