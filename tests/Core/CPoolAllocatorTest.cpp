// These tests drive the pooled path (pooledAllocate, pooledFree, pooledRealloc, poolAlloc) directly, so they
// exercise the real pool in every build, the sanitizer build included, where poolAllocate itself is malloc.
#include "Core/CPoolAllocator.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Core/OwnProcessTestSupport.h"

using namespace qel;

namespace {

uint8_t classByte(const void* p) { return static_cast<const uint8_t*>(p)[-1]; }

uint64_t storedLargeSize(const void* p)
{
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(p) - 9, sizeof size);
    return size;
}

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Stands in for the system allocator: hands out pointers at a chosen offset from a 16-byte boundary, remembers
// them, and checks that every release returns exactly a pointer it gave.
struct SystemWatch {
    static inline size_t offset = 0;
    static inline std::map<void*, void*> live;  // pointer given -> malloc block behind it
    static inline std::vector<void*> given;
    static inline std::vector<void*> released;
    static inline int strayReleases = 0;
    static inline bool refuse = false;

    static void* allocate(size_t n)
    {
        if (refuse)
            return nullptr;
        auto* base = static_cast<uint8_t*>(std::malloc(n + 16));
        void* p = base + offset;
        live[p] = base;
        given.push_back(p);
        return p;
    }
    static void* allocateZeroed(size_t n)
    {
        void* p = allocate(n);
        if (p)
            std::memset(p, 0, n);
        return p;
    }
    static void release(void* p)
    {
        released.push_back(p);
        auto it = live.find(p);
        if (it == live.end()) {
            ++strayReleases;
            return;
        }
        std::free(it->second);
        live.erase(it);
    }
};

class CPoolAllocatorHooked : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = detail::poolSystem;
        SystemWatch::offset = 0;
        SystemWatch::given.clear();
        SystemWatch::released.clear();
        SystemWatch::strayReleases = 0;
        SystemWatch::refuse = false;
        detail::poolSystem.allocate = SystemWatch::allocate;
        detail::poolSystem.allocateZeroed = SystemWatch::allocateZeroed;
        detail::poolSystem.release = SystemWatch::release;
    }
    void TearDown() override
    {
        detail::poolSystem = m_saved;
        EXPECT_EQ(SystemWatch::strayReleases, 0);
    }

private:
    detail::CPoolSystem m_saved;
};

// A private class record, so that growth can be watched from a known start without touching the module's
// table. Takes blocks the way poolAllocate does.
struct PrivateClass {
    CPoolClass record;
    PrivateClass(size_t size, uint8_t index) { setupPoolClass(record, size, index); }
    ~PrivateClass() { releasePoolChunks(record); }
    void* take()
    {
        void* p = record.freeList.pop();
        return p ? p : poolAlloc(record);
    }
};

}  // namespace

TEST(CPoolAllocator, RequestSizesMapToTheirClassByte)
{
    struct Case {
        size_t n;
        uint8_t index;
    };
    const Case cases[] = {{0, 0},     {1, 0},     {16, 0},     {17, 1},     {32, 1},     {33, 2},
                          {100, 6},   {112, 6},   {113, 7},    {1008, 62},  {4064, 253}, {4065, 254},
                          {4079, 254}, {4080, 254}, {4081, 255}, {100000, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        if (c.index == kPoolLargeMark) {
            EXPECT_GE(poolClassOf(c.n), kPoolClassCount);
        } else {
            EXPECT_EQ(poolClassOf(c.n), size_t(c.index));
        }
        void* p = pooledAllocate(c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p));
        EXPECT_EQ(classByte(p), c.index);
        if (c.index == kPoolLargeMark) {
            EXPECT_EQ(storedLargeSize(p), c.n);
        }
        std::memset(p, 0xA5, c.n);  // the whole request is usable
        pooledFree(p);
    }
}

TEST(CPoolAllocator, ModuleTableIsSetUpBeforeAnyUse)
{
    for (size_t i = 0; i < kPoolClassCount; ++i) {
        const CPoolClass& c = poolClasses[i];
        EXPECT_EQ(c.classIndex, i);
        EXPECT_EQ(c.stride, 16 * (i + 1) + 16);
        EXPECT_GE(c.blocksPerChunk, 4u);
    }
}

TEST(CPoolAllocator, SetupGivesStrideAndChunkLimitBySize)
{
    struct Case {
        size_t size;
        uint64_t stride;
        uint64_t limit;
    };
    const Case cases[] = {{16, 32, 512},   {224, 240, 512}, {240, 256, 256},  {480, 496, 256},
                          {496, 512, 64},  {992, 1008, 64}, {1008, 1024, 48}, {4080, 4096, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CPoolClass record;
        setupPoolClass(record, c.size, 9);
        EXPECT_EQ(record.classIndex, 9);
        EXPECT_EQ(record.blocksPerChunk, 4u);
        EXPECT_EQ(record.stride, c.stride);
        EXPECT_EQ(record.chunkLimit, c.limit);
    }
}

TEST_F(CPoolAllocatorHooked, FirstChunkHoldsFourBlocksAndHandsThemOutHighestFirst)
{
    PrivateClass cls(48, 2);
    const size_t stride = cls.record.stride;
    uint8_t* first = static_cast<uint8_t*>(cls.take());
    ASSERT_EQ(SystemWatch::given.size(), 1u);
    uint8_t* chunk = static_cast<uint8_t*>(SystemWatch::given[0]);
    EXPECT_EQ(cls.record.chunks, chunk);
    EXPECT_EQ(first, chunk + 16);  // first 16-byte boundary at or after chunk + 10
    EXPECT_EQ(cls.record.blocksPerChunk, 6u);

    // The other three come out highest address first.
    EXPECT_EQ(cls.take(), first + 3 * stride);
    EXPECT_EQ(cls.take(), first + 2 * stride);
    EXPECT_EQ(cls.take(), first + 1 * stride);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(classByte(first + k * stride), 2);
    EXPECT_EQ(SystemWatch::given.size(), 1u);

    // The fifth request takes a chunk of 6 blocks, linked in front of the first one.
    uint8_t* fifth = static_cast<uint8_t*>(cls.take());
    ASSERT_EQ(SystemWatch::given.size(), 2u);
    void* link;
    std::memcpy(&link, SystemWatch::given[1], sizeof link);
    EXPECT_EQ(link, chunk);
    EXPECT_EQ(cls.record.chunks, SystemWatch::given[1]);
    EXPECT_EQ(cls.take(), fifth + 5 * stride);
    EXPECT_EQ(cls.record.blocksPerChunk, 9u);

    // Last in, first out.
    cls.record.freeList.push(first + stride);
    EXPECT_EQ(cls.take(), first + stride);
}

TEST_F(CPoolAllocatorHooked, BlocksLieAlignedInsideTheChunkWhateverItsAlignment)
{
    // Whatever the alignment of the system's chunk, blocks are 16-byte aligned, carry their class byte and
    // lie inside the stride x N + 24 bytes taken.
    for (size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(offset);
        SystemWatch::offset = offset;
        PrivateClass cls(64, 3);
        uint8_t* first = static_cast<uint8_t*>(cls.take());
        uint8_t* chunk = static_cast<uint8_t*>(SystemWatch::given.back());
        EXPECT_TRUE(aligned16(first));
        EXPECT_GE(first - chunk, 10);
        EXPECT_LE(first - chunk, 25);
        uint8_t* lastEnd = first + 3 * cls.record.stride + 64;
        EXPECT_LE(lastEnd, chunk + 4 * cls.record.stride + 24);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(classByte(first + k * cls.record.stride), 3);
    }
}

TEST_F(CPoolAllocatorHooked, ChunkGrowthRunsByTenSixteenthsUpToTheLimit)
{
    const std::vector<uint64_t> full = {4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 627};
    struct Case {
        size_t size;
        uint64_t last;
    };
    const Case cases[] = {{16, 627}, {224, 627}, {240, 386}, {480, 386}, {496, 91}, {992, 91}, {1008, 56}, {4080, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        PrivateClass cls(c.size, 1);
        std::vector<uint64_t> seen;
        // poolAlloc refills whenever it gets the lock, so each call takes exactly one chunk.
        for (int refill = 0; refill < 14; ++refill) {
            seen.push_back(cls.record.blocksPerChunk);
            poolAlloc(cls.record);
        }
        std::vector<uint64_t> expected;
        for (uint64_t n : full) {
            expected.push_back(n);
            if (n == c.last)
                break;
        }
        expected.resize(14, c.last);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(CPoolAllocatorHooked, ReleaseReturnsEveryChunkAndEmptiesTheClass)
{
    auto* cls = new PrivateClass(32, 1);
    for (int i = 0; i < 30; ++i)
        cls->take();  // 4 + 6 + 9 + 14 blocks: four chunks
    EXPECT_EQ(SystemWatch::given.size(), 4u);
    releasePoolChunks(cls->record);
    EXPECT_EQ(cls->record.chunks, nullptr);
    EXPECT_TRUE(cls->record.freeList.isEmpty());
    std::set<void*> given(SystemWatch::given.begin(), SystemWatch::given.end());
    std::set<void*> released(SystemWatch::released.begin(), SystemWatch::released.end());
    EXPECT_EQ(released, given);
    EXPECT_EQ(SystemWatch::released.back(), SystemWatch::given.front());  // newest first, oldest last
    // The class keeps working afterwards with a fresh chunk.
    void* p = cls->take();
    EXPECT_EQ(classByte(p), 1);
    delete cls;
}

TEST_F(CPoolAllocatorHooked, LargeBlockHeaderAndExactSystemPointerForEveryAlignment)
{
    for (size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(offset);
        SystemWatch::offset = offset;
        SystemWatch::given.clear();
        SystemWatch::released.clear();
        uint8_t* block = static_cast<uint8_t*>(pooledAllocate(4081));
        ASSERT_EQ(SystemWatch::given.size(), 1u);
        uint8_t* start = static_cast<uint8_t*>(SystemWatch::given[0]);
        EXPECT_TRUE(aligned16(block));
        EXPECT_EQ(block[-1], 255);
        EXPECT_EQ(storedLargeSize(block), 4081u);
        EXPECT_EQ(size_t(block[-10]), size_t(block - 10 - start));
        EXPECT_LE(block + 4081, start + 4081 + 25);
        std::memset(block, 0x5A, 4081);
        pooledFree(block);
        ASSERT_EQ(SystemWatch::released.size(), 1u);
        EXPECT_EQ(SystemWatch::released[0], start);
    }
}

TEST_F(CPoolAllocatorHooked, ZeroedBlocksAreZeroWhetherRecycledOrFromTheSystem)
{
    // A recycled pooled block is cleared.
    auto* small = static_cast<uint8_t*>(pooledAllocate(200));
    std::memset(small, 0xA5, 200);
    pooledFree(small);
    auto* again = static_cast<uint8_t*>(pooledAllocateZeroed(200));
    ASSERT_EQ(again, small);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(again[i], 0) << i;
    pooledFree(again);
    // A large block takes the system's zeroed memory, and its header never reaches into the block.
    for (size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(offset);
        SystemWatch::offset = offset;
        SystemWatch::given.clear();
        SystemWatch::released.clear();
        auto* block = static_cast<uint8_t*>(pooledAllocateZeroed(5000));
        ASSERT_EQ(SystemWatch::given.size(), 1u);
        uint8_t* start = static_cast<uint8_t*>(SystemWatch::given[0]);
        EXPECT_EQ(block[-1], 255);
        EXPECT_EQ(storedLargeSize(block), 5000u);
        EXPECT_EQ(size_t(block[-10]), size_t(block - 10 - start));
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(block[i], 0) << i;
        pooledFree(block);
        ASSERT_EQ(SystemWatch::released.size(), 1u);
        EXPECT_EQ(SystemWatch::released[0], start);
    }
}

TEST(CPoolAllocator, ReallocKeepsOrMovesAsTheSizeRequires)
{
    uint8_t* p = static_cast<uint8_t*>(pooledAllocate(32));
    for (int i = 0; i < 32; ++i)
        p[i] = uint8_t(i + 1);

    // Same class size: the block stays.
    EXPECT_EQ(pooledRealloc(p, 32), p);

    // Smaller: another 32-byte block holding the first 20 bytes.
    uint8_t* q = static_cast<uint8_t*>(pooledRealloc(p, 20));
    EXPECT_NE(q, p);
    EXPECT_EQ(classByte(q), 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(q[i], uint8_t(i + 1));
    for (int i = 20; i < 32; ++i)
        q[i] = uint8_t(i + 1);

    // Larger than any class: a large block holding all 32 bytes.
    uint8_t* r = static_cast<uint8_t*>(pooledRealloc(q, 5000));
    EXPECT_EQ(classByte(r), 255);
    EXPECT_EQ(storedLargeSize(r), 5000u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r[i], uint8_t(i + 1));

    // A large block keeps its place only at its exact size; back down it becomes a pooled block again.
    EXPECT_EQ(pooledRealloc(r, 5000), r);
    uint8_t* s = static_cast<uint8_t*>(pooledRealloc(r, 40));
    EXPECT_EQ(classByte(s), 2);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(s[i], uint8_t(i + 1));
    pooledFree(s);

    // Null behaves like a fresh request: 100 bytes come from class 6.
    void* t = pooledRealloc(nullptr, 100);
    EXPECT_EQ(classByte(t), 6);
    pooledFree(t);
}

TEST(CPoolAllocator, FreedBlockIsTheNextOneHandedOut)
{
    void* a = pooledAllocate(200);
    void* b = pooledAllocate(200);
    pooledFree(a);
    EXPECT_EQ(pooledAllocate(200), a);
    pooledFree(b);
    pooledFree(a);
    pooledFree(nullptr);  // ignored
}

TEST(CPoolAllocator, PublicFunctionsServeWholeRequestsInEveryBuild)
{
    // In sanitizer builds these are malloc-backed; either way a block holds its class size or more.
    for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(4080), size_t(4081), size_t(70000)}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<uint8_t*>(poolAllocate(n));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p));
        size_t usable = n <= kPoolMaxPooledSize ? 16 * (poolClassOf(n) + 1) : n;
        std::memset(p, 0x33, usable);
        p = static_cast<uint8_t*>(poolRealloc(p, n + 100));
        for (size_t i = 0; i < usable; ++i)
            ASSERT_EQ(p[i], 0x33);
        poolFree(p);
    }
    for (size_t n : {size_t(1), size_t(4080), size_t(4081), size_t(1) << 20}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<uint8_t*>(poolAllocate(n));
        std::memset(p, 0x77, n);
        poolFree(p);
        auto* z = static_cast<uint8_t*>(poolAllocateZeroed(n));
        ASSERT_TRUE(aligned16(z));
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(z[i], 0) << i;
        poolFree(z);
    }
    void* q = poolRealloc(nullptr, 10);
    ASSERT_NE(q, nullptr);
    poolFree(q);
    poolFree(nullptr);
}

TEST_F(CPoolAllocatorHooked, TwoThreadsEmptyingOneFreshClassGetDistinctBlocks)
{
    // One thread refills under the lock while the other polls the free list; between them they take every
    // block exactly once.
    SystemWatch::live.clear();
    detail::poolSystem.allocate = std::malloc;  // SystemWatch's map is not thread-safe
    detail::poolSystem.release = std::free;
    PrivateClass cls(96, 5);
    constexpr int kPerThread = 3000;
    std::atomic<int> ready{0};
    std::vector<void*> taken[2];
    auto worker = [&](int t) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kPerThread; ++i)
            taken[t].push_back(cls.take());
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    std::set<void*> all(taken[0].begin(), taken[0].end());
    all.insert(taken[1].begin(), taken[1].end());
    EXPECT_EQ(all.size(), size_t(2 * kPerThread));
    for (void* p : all)
        ASSERT_EQ(classByte(p), 5);
}

TEST_F(CPoolAllocatorHooked, RefusedSystemMemoryStopsWithOneClearLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SystemWatch::refuse = true;
    EXPECT_DEATH(pooledAllocate(100000), "qel: fatal: out of memory");
    EXPECT_DEATH(
        {
            PrivateClass cls(16, 0);
            cls.take();
        },
        "qel: fatal: out of memory");
    EXPECT_DEATH(pooledAllocate(SIZE_MAX - 3), "qel: fatal: out of memory");
}

TEST(CPoolAllocator, ShutdownReturnsEveryChunkAndInitRearmsTheClasses)
{
    // Other tests of the program keep pooled blocks alive; in a process of its own none is live, so the
    // whole pool may be handed back.
    qel::testing::inOwnProcess([] {
        for (size_t n : {size_t(8), size_t(300), size_t(4000)})
            for (int i = 0; i < 20; ++i)
                pooledFree(pooledAllocate(n + size_t(i) * 16));
        poolShutdown();
        for (size_t i = 0; i < kPoolClassCount; ++i) {
            ASSERT_EQ(poolClasses[i].chunks, nullptr);
            ASSERT_TRUE(poolClasses[i].freeList.isEmpty());
        }
        poolInit();
        for (size_t i = 0; i < kPoolClassCount; ++i) {
            ASSERT_EQ(poolClasses[i].blocksPerChunk, 4u);
            ASSERT_EQ(poolClasses[i].classIndex, i);
        }
        void* p = pooledAllocate(300);
        EXPECT_EQ(classByte(p), poolClassOf(300));
        EXPECT_NE(poolClasses[poolClassOf(300)].chunks, nullptr);
        pooledFree(p);
    });
}

TEST(CPoolAllocator, ForkDuringARefillLeavesTheChildAbleToRefill)
{
    // Another thread holds a class's refill lock (as a refill does) when this thread forks. The fork waits
    // until the lock is free; the child then empties the class and must be able to take a new chunk.
    const size_t size = 2000;
    CPoolClass& c = poolClasses[poolClassOf(size)];
    // Detached, so that the child (which has no copy of it) does not count it as a thread never joined.
    static std::atomic<bool> holding, released;
    holding = false;
    released = false;
    std::thread([&c] {
        c.lock.lock();
        holding.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.lock.unlock();
        released.store(true);
    }).detach();
    while (!holding.load())
        std::this_thread::yield();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only this thread exists here: the lock must be free, and a refill must go through.
        if (c.lock.isLocked())
            _exit(2);
        c.freeList.clear();
        void* p = pooledAllocate(size);
        _exit(p && classByte(p) == poolClassOf(size) ? 0 : 3);
    }
    while (!released.load())
        std::this_thread::yield();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(c.lock.isLocked());
    // The bound only keeps a broken build from hanging the run: a working child exits at once.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the child spun on a refill lock it inherited locked";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
