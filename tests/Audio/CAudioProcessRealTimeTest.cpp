// The product's graph processes blocks of any size without touching the system allocator once it has run
// (system allocations counted through Core/AllocationCountSupport.h).
#include <gtest/gtest.h>

#include "Core/AllocationCountSupport.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::AllocationScope;

TEST(ProcessRealTime, ProductGraphBlocksAllocateNothingAfterWarmUp) {
    testing::registerProcessClassesOnce(testing::CModuleClasses::kStandIns);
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
    testing::releaseProductSharedTree(root);
}

}  // namespace
}  // namespace qel
