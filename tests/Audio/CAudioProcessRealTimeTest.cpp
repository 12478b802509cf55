// The product's graph processes blocks of any size without touching the system allocator once it has run:
// this executable is linked with malloc, calloc and realloc wrapped (tests/CMakeLists.txt), so every system
// allocation, including the pooled allocator's refills and, in sanitizer builds, every pooled request, is
// counted while the scope is open.
#include <gtest/gtest.h>

#include <atomic>

#include "ProcessTestSupport.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t s) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(n, s);
}
void* __wrap_realloc(void* p, size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(p, n);
}
}

namespace qel {
namespace {

class AllocationScope {
public:
    AllocationScope() {
        allocations = 0;
        counting = true;
    }
    ~AllocationScope() { counting = false; }
    long count() const { return allocations.load(); }
};

TEST(ProcessRealTime, ProductGraphBlocksAllocateNothingAfterWarmUp) {
    testing::registerProcessClassesOnce();
    CObject* root = testing::loadProductSharedTree("SharedData.realtime.compiled");
    ASSERT_NE(root, nullptr);
    {
        testing::CTestMainGraph graph(root);
        ASSERT_NE(graph.container, nullptr);
        const int32_t sizes[] = {64, 512, 1, 333, 128, 7, 480, 256};
        // Warm-up: the first blocks build the routing and fill the pool's free lists for the largest block.
        for (int32_t n : sizes) graph.block(n);
        for (int32_t n : sizes) graph.block(n);
        graph.output.received[0].reserve(200000);
        graph.output.received[1].reserve(200000);
        AllocationScope scope;
        for (int round = 0; round < 20; ++round)
            for (int32_t n : sizes) graph.feeder->block(n, testing::CTestMainGraph::signal);
        EXPECT_EQ(scope.count(), 0);
    }
    {
        // The counter does see the allocator: a large block always reaches the system.
        AllocationScope scope;
        void* volatile block = poolAllocate(100000);
        poolFree(block);
        EXPECT_GE(scope.count(), 1);
    }
    setSharedObject(nullptr);
    root->destroy();
}

}  // namespace
}  // namespace qel
