#include "DSP/CAudioBufferPool.h"
#include <gtest/gtest.h>
#include <cstdint>

using namespace qel;

TEST(CAudioBufferPool, SizesMapToListsAndCapacities)
{
    CAudioBufferPool pool;
    struct Case { int64_t bytes; int32_t list; int32_t capacity; };
    const Case cases[] = {{1, 0, 512}, {512, 0, 512}, {513, 1, 1024}, {4096, 7, 4096}, {65536, 127, 65536},
                          {65537, 128, 65537}};
    for (const Case& c : cases) {
        double* b = pool.acquireBuffer(c.bytes);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(CAudioBufferPool::header(b)->list, c.list) << c.bytes;
        EXPECT_EQ(CAudioBufferPool::capacity(b), c.capacity) << c.bytes;
        EXPECT_EQ(CAudioBufferPool::referenceCount(b), 1);
        EXPECT_EQ(CAudioBufferPool::header(b)->pool, &pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        b[c.capacity / 8 - 1] = 1.0;  // the whole capacity is writable
        CAudioBufferPool::releaseBuffer(b);
    }
    EXPECT_EQ(pool.acquireBuffer(0), nullptr);
}

TEST(CAudioBufferPool, ReleasedBufferIsReusedAndSharedBufferOnlyLosesAReference)
{
    CAudioBufferPool pool;
    double* a = pool.acquireBuffer(800);
    CAudioBufferPool::releaseBuffer(a);
    EXPECT_EQ(pool.freeCount(1), 1);
    double* b = pool.acquireBuffer(1000);
    EXPECT_EQ(a, b);
    EXPECT_EQ(CAudioBufferPool::referenceCount(b), 1);
    CAudioBufferPool::retainBuffer(b);
    CAudioBufferPool::releaseBuffer(b);
    EXPECT_EQ(CAudioBufferPool::referenceCount(b), 1);
    EXPECT_EQ(pool.freeCount(1), 0);
    CAudioBufferPool::releaseBuffer(b);
    EXPECT_EQ(pool.freeCount(1), 1);
}

TEST(CAudioBufferPool, LargeListTriesOnlyItsHead)
{
    CAudioBufferPool pool;
    double* h = pool.acquireBuffer(70000);
    CAudioBufferPool::releaseBuffer(h);
    double* same = pool.acquireBuffer(66000);
    EXPECT_EQ(same, h);
    EXPECT_EQ(CAudioBufferPool::capacity(same), 70000);
    CAudioBufferPool::releaseBuffer(same);
    double* bigger = pool.acquireBuffer(80000);  // the 70000 head is freed, a new one made
    EXPECT_EQ(CAudioBufferPool::capacity(bigger), 80000);
    EXPECT_EQ(pool.freeCount(128), 0);
    CAudioBufferPool::releaseBuffer(bigger);
}

TEST(CAudioBufferPool, ReleaseGoesToTheOwningPool)
{
    CAudioBufferPool p1, p2;
    double* b = p1.acquireBuffer(100);
    CAudioBufferPool::releaseBuffer(b);  // the header decides, not the caller
    EXPECT_EQ(p1.freeCount(0), 1);
    EXPECT_EQ(p2.freeCount(0), 0);
}

TEST(CAudioBufferPoolSet, PoolsAreCreatedOnRequest)
{
    CAudioBufferPoolSet set;
    set.init();
    CAudioBufferPool* p3 = set.getPool(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(set.count(), 4);
    EXPECT_EQ(set.entry(0), nullptr);
    EXPECT_EQ(set.entry(1), nullptr);
    EXPECT_EQ(set.entry(2), nullptr);
    CAudioBufferPool* p1 = set.getPool(1);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(set.entry(1), p1);
    EXPECT_EQ(set.getPool(3), p3);
    for (int i = 0; i < 20; ++i)
        CAudioBufferPool::releaseBuffer(p3->acquireBuffer(512 * (i + 1)));
    set.destroy();  // frees the pools and their free buffers (the sanitizer build checks for leaks)
    EXPECT_EQ(set.count(), 0);
}
