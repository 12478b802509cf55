// Reference-counted sample buffers on free lists by size, and the set of pools of one plug-in instance.
//
// A buffer is identified by the address of its samples (16-byte aligned); the 32 bytes below hold its header
// (allocation, owning pool, list, capacity, references). Lists 0 to 127 hold buffers of 512 x (list + 1)
// bytes; list 128 holds larger buffers of individual capacity. A buffer whose last reference is released
// goes back on its list, so after the first blocks the graph runs without touching the allocator.
//
// Threads: acquire, retain and release only on the audio thread that processes the instance's graph; no
// locks. The set is created and destroyed while no block is processed. Cost: a few pointer moves per call
// in the steady state; one allocation when a list is empty.
#pragma once
#include "Core/CArray.h"
#include <cstdint>

namespace qel {

class CAudioBufferPool {
public:
    static constexpr int32_t kListCount = 129;
    static constexpr int32_t kLargeList = 128;
    static constexpr int32_t kStepBytes = 512;
    static constexpr int32_t kMaxStepped = 65536;

    // Header below the samples of every buffer.
    struct CHeader {
        void* block;               // the allocation, for freeing it
        CAudioBufferPool* pool;    // the owning pool
        int32_t list;              // 0 to 128
        int32_t capacity;          // bytes of sample space
        int32_t references;        // holders; 1 while the buffer waits on a free list
        int32_t unused;
    };

    CAudioBufferPool() = default;
    CAudioBufferPool(const CAudioBufferPool&) = delete;
    CAudioBufferPool& operator=(const CAudioBufferPool&) = delete;
    // Frees every buffer on the free lists; buffers still held elsewhere are not touched.
    ~CAudioBufferPool() { freeLists(); }

    // A buffer of at least `bytes` (>= 1) bytes of sample space with one reference. Sizes are bytes:
    // callers pass a sample count x 8. Returns null only for a size below 1.
    double* acquireBuffer(int64_t bytes);

    // Gives back one reference; the last one puts the buffer on the free list named in its header. Inline,
    // like retainBuffer: the graph calls both for every channel it passes on, every block.
    static void releaseBuffer(double* buffer)
    {
        if (!buffer)
            return;
        CHeader* h = header(buffer);
        if (h->references == 1) {
            double*& head = h->pool->m_heads[h->list];
            nextLink(buffer) = head;
            head = buffer;
        } else {
            --h->references;
        }
    }
    // Adds one reference, for a holder that shares the buffer instead of copying it.
    static void retainBuffer(double* buffer)
    {
        if (buffer)
            ++header(buffer)->references;
    }

    static CHeader* header(double* buffer) { return reinterpret_cast<CHeader*>(buffer) - 1; }
    static const CHeader* header(const double* buffer) { return reinterpret_cast<const CHeader*>(buffer) - 1; }
    static int32_t referenceCount(const double* buffer) { return header(buffer)->references; }
    static int32_t capacity(const double* buffer) { return header(buffer)->capacity; }

    // Buffers waiting on one list (for tests and diagnostics; walks the list).
    int32_t freeCount(int32_t list) const;

    // Returns every free buffer's block to the allocator.
    void freeLists();

private:
    // A free buffer's first sample holds the next buffer of its list.
    static double*& nextLink(double* buffer) { return *reinterpret_cast<double**>(buffer); }
    double* makeBuffer(int32_t list, int64_t capacity);
    static void freeBuffer(double* buffer);

    double* m_heads[kListCount] = {};
};

// The pools of one plug-in instance, created on first request. Only pool 0 is used by the product.
class CAudioBufferPoolSet {
public:
    CAudioBufferPoolSet() = default;
    CAudioBufferPoolSet(const CAudioBufferPoolSet&) = delete;
    CAudioBufferPoolSet& operator=(const CAudioBufferPoolSet&) = delete;
    ~CAudioBufferPoolSet() { destroy(); }

    // Empties the set without freeing anything (a new set).
    void init();
    // The pool of that index (>= 0), created on first request; entries below it stay null until asked for.
    CAudioBufferPool* getPool(int32_t index);
    // Frees every pool, last to first, with the buffers on their free lists, then the pool array.
    void destroy();

    int32_t count() const { return m_count; }
    CAudioBufferPool* entry(int32_t index) const { return index >= 0 && index < m_count ? m_pools[index] : nullptr; }

private:
    CPtrArray<CAudioBufferPool> m_pools;
    int32_t m_count = 0;
};

}  // namespace qel
