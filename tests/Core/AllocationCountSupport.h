// Counting of allocations for the real-time tests. Include it in exactly one source of a test executable
// that is linked with malloc, calloc, realloc and free wrapped (-Wl,--wrap=malloc and so on, see
// tests/CMakeLists.txt). It also replaces the global operator new and delete, so that allocations made
// through them inside the standard library's shared object (which the link-time wrap cannot reach) pass
// through the counted functions too. Every system allocation, including the pooled allocator's refills
// and, in sanitizer builds, every pooled request, is counted twice over: while an AllocationScope is open
// (on any thread), and at any time on a thread marked real-time (Platform/CRealTimeThread.h), where frees
// count as well. Pooled requests that the pool serves itself are counted by the pool on real-time threads
// (platform::realTimeCounts()).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "Platform/CRealTimeThread.h"

namespace qel::testing {
inline std::atomic<bool> gCountingAllocations{false};
inline std::atomic<long> gAllocationCount{0};
inline std::atomic<long> gRealTimeAllocatorCalls{0};

// Counts the allocations made while it lives.
class AllocationScope {
public:
    AllocationScope() {
        gAllocationCount = 0;
        gCountingAllocations = true;
    }
    ~AllocationScope() { gCountingAllocations = false; }
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    long count() const { return gAllocationCount.load(); }
};

inline void countAllocation() {
    if (gCountingAllocations.load(std::memory_order_relaxed))
        gAllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (platform::isRealTimeThread()) gRealTimeAllocatorCalls.fetch_add(1, std::memory_order_relaxed);
}

// Allocations and frees made on real-time threads so far.
inline long realTimeAllocatorCalls() { return gRealTimeAllocatorCalls.load(); }
}  // namespace qel::testing

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);
void* __wrap_malloc(size_t n) {
    qel::testing::countAllocation();
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t s) {
    qel::testing::countAllocation();
    return __real_calloc(n, s);
}
void* __wrap_realloc(void* p, size_t n) {
    qel::testing::countAllocation();
    return __real_realloc(p, n);
}
void __wrap_free(void* p) {
    if (p != nullptr && qel::platform::isRealTimeThread())
        qel::testing::gRealTimeAllocatorCalls.fetch_add(1, std::memory_order_relaxed);
    __real_free(p);
}
}

// GCC sees the free inside a replaced operator delete as a mismatch with new; here it is the definition.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new(size_t n, std::align_val_t a) {
    const size_t align = static_cast<size_t>(a);
    qel::testing::countAllocation();
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
