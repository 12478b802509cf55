/*
 * Keeps one LIFO free list of FFT plans per order behind a recursive mutex, built lazily on the
 * first call to planPool. acquire pops the head of the order's list and builds a plan only when
 * the list is empty; release pushes the plan back onto the head. Building asks the kernel for
 * buffer sizes, allocates the spec and work buffers, and runs the kernel init. destroyAll frees
 * every pooled plan when destroyPool is called or the static pool is destroyed.
 */
#include "DSP/CDSPFFTPlan.h"
#include "Core/CPoolAllocator.h"
#include "Kernels/MathKernels.h"
#include "Platform/CPlatformThread.h"
#include "Platform/CRealTimeThread.h"
#include <new>
#include <mutex>

namespace qel {

namespace {

// One slot per order 0 .. 30, which pooledCount can index; acquire caps orders at kMaxPlanOrder,
// so slots above 28 stay empty.
constexpr int32_t kOrderCount = 31;
constexpr int32_t kMaxPlanOrder = 28;

void destroyPlan(CDSPFFTPlan* p);

struct CPlanPool {
    std::recursive_mutex mutex;
    CDSPFFTPlan* lists[kOrderCount] = {};

    void destroyAll()
    {
        for (CDSPFFTPlan*& head : lists) {
            // Unlinks the head before destroying it, so the list never points at freed memory.
            while (CDSPFFTPlan* p = head) {
                head = p->next;
                destroyPlan(p);
            }
        }
    }
    ~CPlanPool() { destroyAll(); }
};

CPlanPool& planPool();

// A fork waits until no thread holds the pool; the child (only the forking thread lives there) gets a new
// lock, so that it can take plans even if another thread of the parent was using the pool.
void lockForFork() { planPool().mutex.lock(); }
void unlockAfterFork() { planPool().mutex.unlock(); }
void renewInChild() { new (&planPool().mutex) std::recursive_mutex(); }

CPlanPool& planPool()
{
    static CPlanPool pool;
    // A function-local static, so the fork handlers are registered exactly once, on the first use
    // of the pool.
    static const bool forkSafe = platform::registerForkHandlers(lockForFork, unlockAfterFork, renewInChild);
    (void)forkSafe;
    return pool;
}

void destroyPlan(CDSPFFTPlan* p)
{
    poolFree(p->specMemory);
    poolFree(p->workMemory);
    p->~CDSPFFTPlan();
    poolFree(p);
}

CDSPFFTPlan* buildPlan(int32_t order)
{
    int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    // Fails without allocating if the size query fails or reports an unusable size.
    if (fftRealGetSize(order, fftNoScale, 1, &specBytes, &initBytes, &workBytes) != statusOk || specBytes <= 0 ||
        initBytes < 0 || workBytes < 0)
        return nullptr;
    CDSPFFTPlan* p = new (poolAllocate(sizeof(CDSPFFTPlan))) CDSPFFTPlan();
    p->order = order;
    p->size = int32_t(1) << order;
    // For example, order 10 gives size 1024 and scale 1/1024; transforms do not scale, so a caller
    // multiplies by scale after an inverse.
    p->scale = 1.0 / p->size;
    p->specMemory = static_cast<uint8_t*>(poolAllocate(static_cast<size_t>(specBytes)));
    p->workMemory = workBytes > 0 ? static_cast<uint8_t*>(poolAllocate(static_cast<size_t>(workBytes))) : nullptr;
    // The init buffer is needed only by fftRealInit, so it is freed right after the call.
    uint8_t* init = initBytes > 0 ? static_cast<uint8_t*>(poolAllocate(static_cast<size_t>(initBytes))) : nullptr;
    KernelStatus st = fftRealInit(&p->spec, order, fftNoScale, 1, p->specMemory, init);
    poolFree(init);
    if (st != statusOk || !p->spec) {
        destroyPlan(p);
        return nullptr;
    }
    return p;
}

}  // namespace

CDSPFFTPlan* CDSPFFTPlan::acquire(int32_t order)
{
    if (order < 0 || order > kMaxPlanOrder)
        return nullptr;
    CPlanPool& pool = planPool();
    platform::noteBlockingLock();
    std::lock_guard<std::recursive_mutex> guard(pool.mutex);
    // The most recently released plan is reused first.
    if (CDSPFFTPlan* p = pool.lists[order]) {
        pool.lists[order] = p->next;
        p->next = nullptr;
        return p;
    }
    return buildPlan(order);
}

void CDSPFFTPlan::release(CDSPFFTPlan* plan)
{
    if (!plan)
        return;
    CPlanPool& pool = planPool();
    platform::noteBlockingLock();
    std::lock_guard<std::recursive_mutex> guard(pool.mutex);
    plan->next = pool.lists[plan->order];
    pool.lists[plan->order] = plan;
}

void CDSPFFTPlan::destroyPool()
{
    CPlanPool& pool = planPool();
    std::lock_guard<std::recursive_mutex> guard(pool.mutex);
    pool.destroyAll();
}

int32_t CDSPFFTPlan::pooledCount(int32_t order)
{
    if (order < 0 || order >= kOrderCount)
        return 0;
    CPlanPool& pool = planPool();
    std::lock_guard<std::recursive_mutex> guard(pool.mutex);
    int32_t n = 0;
    // Counts by walking the list while holding the lock.
    for (CDSPFFTPlan* p = pool.lists[order]; p; p = p->next)
        ++n;
    return n;
}

int32_t CDSPFFTPlan::forward(double* data) const
{
    return fftRealForward(data, data, spec, workMemory);
}

int32_t CDSPFFTPlan::forward(const double* src, double* dst) const
{
    return fftRealForward(src, dst, spec, workMemory);
}

int32_t CDSPFFTPlan::inverse(double* data) const
{
    return fftRealInverse(data, data, spec, workMemory);
}

}  // namespace qel
