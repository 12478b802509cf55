#include "Core/CPoolAllocator.h"
#include "Platform/CPlatformFatal.h"
#include "Platform/CPlatformThread.h"
#include <cstring>

namespace qel {

constinit CPoolClassTable poolClasses;

namespace detail {
constinit CPoolSystem poolSystem;
}

namespace {

// Bytes that a chunk or a large block adds to its blocks: room to reach a 16-byte boundary at least 10
// bytes in (for the chunk link or the large header) plus the class byte in front of the first block.
constexpr size_t kChunkOverhead = 24;
constexpr size_t kLargeOverhead = 25;

// First 16-byte boundary at or after start + 10.
uint8_t* firstBlockOf(uint8_t* start) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + 25) & ~uintptr_t(15)); }

void* systemAllocate(size_t bytes, const char* failure)
{
    void* p = detail::poolSystem.allocate(bytes);
    if (!p)
        platform::platformFatal(failure);
    return p;
}

// Takes one chunk of c.blocksPerChunk blocks, keeps block 0 and pushes the others. Runs under c.lock.
void* refill(CPoolClass& c)
{
    const size_t count = c.blocksPerChunk;
    const size_t stride = c.stride;
    auto* chunk = static_cast<uint8_t*>(systemAllocate(stride * count + kChunkOverhead,
                                                       "out of memory: the system refused a chunk for the pool"));
    std::memcpy(chunk, &c.chunks, sizeof(void*));
    c.chunks = chunk;

    uint8_t* first = firstBlockOf(chunk);
    for (size_t k = 0; k < count; ++k)
        (first + k * stride)[-1] = c.classIndex;  // the class byte just before each block

    // Blocks 1 to N - 1 go in as one chain, highest on top, as if pushed one by one in address order.
    if (count > 1) {
        for (size_t k = count - 1; k > 1; --k)
            platform::CAtomicLifo::setLink(first + k * stride, first + (k - 1) * stride);
        c.freeList.pushChain(first + (count - 1) * stride, first + stride);
    }

    if (count < c.chunkLimit)
        c.blocksPerChunk = count + count * 10 / 16;
    return first;
}

// Usable size of a pooled or large block.
size_t blockSize(const void* p)
{
    const auto* block = static_cast<const uint8_t*>(p);
    if (block[-1] != kPoolLargeMark)
        return 16 * (size_t(block[-1]) + 1);
    uint64_t size;
    std::memcpy(&size, block - 9, sizeof size);
    return size_t(size);
}

// A fork waits until no class is being refilled, so the child never inherits a refill lock whose holder
// does not exist there (its next refill of that class would spin for ever). Both sides of the fork then
// release the locks the forking thread took.
void lockClassesForFork()
{
    for (size_t i = 0; i < kPoolClassCount; ++i)
        poolClasses[i].lock.lock();
}
void unlockClassesAfterFork()
{
    for (size_t i = kPoolClassCount; i-- > 0;)
        poolClasses[i].lock.unlock();
}
const bool classesForkSafe = platform::registerForkHandlers(lockClassesForFork, unlockClassesAfterFork,
                                                            unlockClassesAfterFork);

}  // namespace

void* poolAlloc(CPoolClass& c)
{
    // Never wait on the lock: whoever holds it is refilling, and its blocks can be taken as soon as they
    // are pushed.
    for (unsigned spins = 0;; ++spins) {
        if (c.lock.tryLock()) {
            void* block = refill(c);
            c.lock.unlock();
            return block;
        }
        if (void* block = c.freeList.pop())
            return block;
        if (spins < 64)
            platform::cpuRelax();
        else
            platform::yieldThread();
    }
}

namespace {
// Writes the header of a large block of n bytes into the system allocation at start; returns the block.
void* placeLargeBlock(uint8_t* start, size_t n)
{
    // The byte at block - 10 holds its own distance from the start of the allocation; nothing else of the
    // header reaches into the block.
    uint8_t* block = firstBlockOf(start);
    block[-10] = uint8_t(block - 10 - start);
    uint64_t size = n;
    std::memcpy(block - 9, &size, sizeof size);
    block[-1] = kPoolLargeMark;
    return block;
}

void checkLargeSize(size_t n)
{
    if (n > SIZE_MAX - kLargeOverhead)
        platform::platformFatal("out of memory: a pool request is larger than the address space");
}
}  // namespace

void* largeAlloc(size_t n)
{
    checkLargeSize(n);
    return placeLargeBlock(static_cast<uint8_t*>(systemAllocate(n + kLargeOverhead,
                                                                "out of memory: the system refused a large pool block")),
                           n);
}

void* largeAllocZeroed(size_t n)
{
    checkLargeSize(n);
    // The header lies before the block, so the block's bytes stay as the system zeroed them.
    void* start = detail::poolSystem.allocateZeroed(n + kLargeOverhead);
    if (!start)
        platform::platformFatal("out of memory: the system refused a large pool block");
    return placeLargeBlock(static_cast<uint8_t*>(start), n);
}

void largeFree(void* p)
{
    uint8_t* tag = static_cast<uint8_t*>(p) - 10;
    detail::poolSystem.release(tag - *tag);
}

void* pooledRealloc(void* p, size_t n)
{
    if (!p)
        return pooledAllocate(n);
    size_t oldSize = blockSize(p);
    if (oldSize == n)
        return p;
    void* block = pooledAllocate(n);
    std::memcpy(block, p, oldSize < n ? oldSize : n);
    pooledFree(p);
    return block;
}

void* pooledAllocateZeroed(size_t n)
{
    if (poolClassOf(n) >= kPoolClassCount)
        return largeAllocZeroed(n);
    void* p = pooledAllocate(n);
    std::memset(p, 0, n);
    return p;
}

void poolTouchPages(void* p, size_t n)
{
    if (!p || n == 0)
        return;
    // A page is at least this large on every system the product runs on; a volatile store is not dropped.
    constexpr size_t kPage = 4096;
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < n; i += kPage)
        bytes[i] = bytes[i];
    bytes[n - 1] = bytes[n - 1];
}

void releasePoolChunks(CPoolClass& c)
{
    // The free list points into the chunks, so it goes too: a later request then takes a fresh chunk
    // instead of memory already handed back.
    c.freeList.clear();
    void* chunk = c.chunks;
    while (chunk) {
        void* previous;
        std::memcpy(&previous, chunk, sizeof previous);
        detail::poolSystem.release(chunk);
        chunk = previous;
    }
    c.chunks = nullptr;
}

void poolInit()
{
    for (size_t i = 0; i < kPoolClassCount; ++i) {
        CPoolClass& c = poolClasses[i];
        if (!c.chunks && c.freeList.isEmpty())
            setupPoolClass(c, 16 * (i + 1), uint8_t(i));
    }
}

void poolShutdown()
{
    for (size_t i = kPoolClassCount; i-- > 0;)
        releasePoolChunks(poolClasses[i]);
}

namespace detail {

void* bypassAllocate(size_t n)
{
    void* p = std::malloc(bypassSize(n));
    if (!p)
        platform::platformFatal("out of memory: malloc refused a pool request");
    return p;
}

void* bypassAllocateZeroed(size_t n)
{
    void* p = std::calloc(1, bypassSize(n));
    if (!p)
        platform::platformFatal("out of memory: calloc refused a pool request");
    return p;
}

void* bypassRealloc(void* p, size_t n)
{
    void* block = std::realloc(p, bypassSize(n));
    if (!block)
        platform::platformFatal("out of memory: realloc refused a pool request");
    return block;
}

}  // namespace detail

}  // namespace qel
