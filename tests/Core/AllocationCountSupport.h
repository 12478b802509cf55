// Counting of system allocations for the real-time tests. Include it in exactly one source of a test
// executable that is linked with malloc, calloc and realloc wrapped (-Wl,--wrap=malloc and so on, see
// tests/CMakeLists.txt): every system allocation, including the pooled allocator's refills and, in
// sanitizer builds, every pooled request, passes through the counter while an AllocationScope is open.
#pragma once
#include <atomic>
#include <cstddef>

namespace qel::testing {
inline std::atomic<bool> gCountingAllocations{false};
inline std::atomic<long> gAllocationCount{0};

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
}
}  // namespace qel::testing

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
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
}
