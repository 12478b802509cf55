// A prepared real-FFT plan of one order (2^order points, no scaling in either direction) and the
// process-wide pool of plans, one free list per order, so that each transform size is set up once and then
// reused by every convolver stage and spectrum analyser.
//
// Threads: acquire and release may be called from any thread; the pool is guarded by one recursive mutex,
// held for a whole pop-or-build. Building a plan allocates and sets up twiddle tables, so acquire belongs off
// the per-block path: the block convolver takes its plans only when a response is loaded, never while
// processing. A plan is owned exclusively by whoever acquired it; its work memory serves that owner's
// transforms, which then allocate nothing and take no lock. Pooled plans live until module unload. Taking the
// pool's lock counts as a blocking lock on a real-time thread (Platform/CRealTimeThread.h). A fork waits
// until no thread holds the pool, and the child starts with the pool unlocked.
#pragma once
#include <cstdint>

namespace qel {

struct FftRealSpec;

struct CDSPFFTPlan {
    int32_t order = 0;
    int32_t size = 0;       // 2^order
    double scale = 0.0;     // 1 / size
    CDSPFFTPlan* next = nullptr;  // link in the pool's free list while pooled
    FftRealSpec* spec = nullptr;
    uint8_t* specMemory = nullptr;
    uint8_t* workMemory = nullptr;  // may be null when the order needs none

    // An exclusively owned plan for 2^order-point transforms, popped from the pool or built. Null when the
    // order is outside 0 .. 28 or the set-up fails (every status and allocation is checked).
    static CDSPFFTPlan* acquire(int32_t order);
    // Puts the plan back at the head of its order's free list. Null is ignored.
    static void release(CDSPFFTPlan* plan);
    // Destroys every pooled plan (module unload; also runs at process exit). Plans held elsewhere stay.
    static void destroyPool();
    // Plans waiting in the pool for one order (tests and diagnostics).
    static int32_t pooledCount(int32_t order);

    // Forward and inverse transform in place with the plan's own work memory.
    int32_t forward(double* data) const;
    // Forward transform of src into dst (2^order doubles each, not overlapping); the same values as in place.
    int32_t forward(const double* src, double* dst) const;
    int32_t inverse(double* data) const;
};

}  // namespace qel
