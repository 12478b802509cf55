// Module-wide pooled allocator. Requests up to 4080 bytes are served from 255 size classes of 16-byte steps
// (class i holds blocks of 16 x (i + 1) bytes); each class has a lock-free free list refilled in growing
// chunks from the system. Larger requests go straight to the system with a small header. The byte before
// every block holds its class (255 for a large block), so freeing needs only the pointer.
//
// Threads: any thread may allocate and free at any time. The common allocation is one atomic pop and the
// common free one atomic push, both inline at the call site; a refill takes the class's unfair lock with a
// try-lock loop that keeps polling the free list, so no thread ever sleeps here. Chunks are returned to the
// system only by poolShutdown() at unload: freed blocks stay in their class for reuse. A fork waits for
// refills in progress to finish, so the child starts with every class unlocked.
//
// Set-up: the class table is constant-initialised (each record already in the state setupPoolClass gives
// it), so the pool is usable from the first instruction of the process, before any static constructor, and
// needs no start-up call. poolInit() exists for the module's static initialiser to state that order
// explicitly; it also re-arms classes emptied by poolShutdown().
//
// Sanitizer builds (QEL_POOL_BYPASS): poolAllocate, poolFree and poolRealloc use malloc, free and realloc,
// so that AddressSanitizer watches every block. Requests up to 4080 bytes are rounded up to their class
// size there too, so a block holds the same number of bytes in both builds. The pooled path stays compiled
// and reachable as pooledAllocate, pooledFree and pooledRealloc, which tests use to run the real pool under
// the sanitizers.
//
// Calls from a thread marked real-time (Platform/CRealTimeThread.h) are counted, so that tests see pooled
// allocations on the audio thread as well as system ones.
//
// A request the system allocator cannot serve stops the process with one line on stderr (platformFatal).
#pragma once
#include "Platform/CAtomicLifo.h"
#include "Platform/CRealTimeThread.h"
#include "Platform/CUnfairLock.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qel {

inline constexpr size_t kPoolClassCount = 255;
inline constexpr size_t kPoolMaxPooledSize = 4080;  // largest request served by a size class
inline constexpr uint8_t kPoolLargeMark = 255;      // class byte of a large block

// Bookkeeping of one size class. Its free blocks are linked through their first 8 bytes; each chunk's first
// 8 bytes point to the chunk taken before it.
struct CPoolClass {
    platform::CUnfairLock lock;      // held only while the class takes a new chunk from the system
    uint64_t chunkLimit = 0;         // blocksPerChunk stops growing once it reaches this
    uint64_t stride = 0;             // distance between blocks in a chunk: class size + 16
    uint64_t blocksPerChunk = 0;     // blocks in the next chunk
    void* chunks = nullptr;          // the last chunk taken from the system
    platform::CAtomicLifo freeList;  // free blocks of the class
    uint8_t classIndex = 0;          // written into the byte before every block of the class
};

// Clears the record's growth state and sets it up for blocks of `size` bytes with class byte `index`.
// The lock, chunk list and free list are left alone; they must be empty. Usable at compile time.
constexpr void setupPoolClass(CPoolClass& c, size_t size, uint8_t index)
{
    c.classIndex = index;
    c.blocksPerChunk = 4;
    c.stride = ((size > 16 ? size : 16) & ~size_t(15)) + 16;
    // Bound the chunks of large classes: a chunk of 56 blocks of 1008 bytes or more is already big.
    c.chunkLimit = c.stride >= 1024 ? 48 : c.stride >= 512 ? 64 : c.stride >= 256 ? 256 : 512;
}

// The module-wide table of the 255 class records, record i for blocks of 16 x (i + 1) bytes.
struct CPoolClassTable {
    CPoolClass records[kPoolClassCount];

    constexpr CPoolClassTable()
    {
        for (size_t i = 0; i < kPoolClassCount; ++i)
            setupPoolClass(records[i], 16 * (i + 1), uint8_t(i));
    }
    CPoolClass& operator[](size_t i) noexcept { return records[i]; }
    const CPoolClass& operator[](size_t i) const noexcept { return records[i]; }
};

extern constinit CPoolClassTable poolClasses;

// Class of a request of n bytes: ((n + 15) / 16) - 1, and 0 for 0 bytes; above kPoolClassCount - 1 means
// a large block.
constexpr size_t poolClassOf(size_t n) noexcept { return n == 0 ? 0 : (n - 1) / 16; }

// Slow path: a block of class `c`, taking a new chunk from the system when the free list stays empty.
void* poolAlloc(CPoolClass& c);

// A block of n bytes straight from the system, preceded by its header (the size at block - 9, the mark
// 255 at block - 1).
void* largeAlloc(size_t n);

// The same with every byte of the block zero; the system's zeroed memory is taken as it comes, so fresh
// pages are not written once more.
void* largeAllocZeroed(size_t n);

// Returns a large block to the system.
void largeFree(void* p);

// Returns every chunk of the class to the system and empties its free list. Blocks still in use die with
// their chunks. Only while no other thread uses the class.
void releasePoolChunks(CPoolClass& c);

// Sets up every class record that holds no chunk; a no-op on the freshly loaded table. Call only while no
// other thread uses the pool.
void poolInit();

// The exit handler of the pool: releasePoolChunks for every class, last class first. Afterwards the pool
// still works (classes take new chunks), so late frees and allocations during unload stay safe.
void poolShutdown();

// The pooled path, used by poolAllocate and friends except in sanitizer builds (see the file comment).
inline void* pooledAllocate(size_t n)
{
    size_t index = poolClassOf(n);
    if (index >= kPoolClassCount)
        return largeAlloc(n);
    CPoolClass& c = poolClasses[index];
    void* p = c.freeList.pop();
    return p ? p : poolAlloc(c);
}

inline void pooledFree(void* p)
{
    if (!p)
        return;
    uint8_t index = static_cast<const uint8_t*>(p)[-1];
    if (index == kPoolLargeMark)
        largeFree(p);
    else
        poolClasses[index].freeList.push(p);
}

void* pooledRealloc(void* p, size_t n);

// pooledAllocate with every byte of the block zero.
void* pooledAllocateZeroed(size_t n);

namespace detail {
inline void* systemCalloc(size_t n) { return std::calloc(1, n); }

// Where chunks and large blocks come from and go back to: malloc (calloc for zeroed large blocks) and free.
// Tests swap them to watch the exact pointers or to make the system refuse.
struct CPoolSystem {
    void* (*allocate)(size_t) = std::malloc;
    void* (*allocateZeroed)(size_t) = systemCalloc;
    void (*release)(void*) = std::free;
};
extern constinit CPoolSystem poolSystem;

// Size a bypassed request is rounded to, so that blocks hold the same bytes as pooled ones.
constexpr size_t bypassSize(size_t n) noexcept { return n <= kPoolMaxPooledSize ? 16 * (poolClassOf(n) + 1) : n; }
void* bypassAllocate(size_t n);
void* bypassRealloc(void* p, size_t n);
void* bypassAllocateZeroed(size_t n);
}  // namespace detail

// A block of at least n bytes, 16-byte aligned. Never returns null.
inline void* poolAllocate(size_t n)
{
    platform::noteRealTimeAllocation();
#if QEL_POOL_BYPASS
    return detail::bypassAllocate(n);
#else
    return pooledAllocate(n);
#endif
}

// poolAllocate with every byte of the block zero: cheaper than clearing a block afterwards when a large one
// comes from fresh system pages.
inline void* poolAllocateZeroed(size_t n)
{
    platform::noteRealTimeAllocation();
#if QEL_POOL_BYPASS
    return detail::bypassAllocateZeroed(n);
#else
    return pooledAllocateZeroed(n);
#endif
}

// Writes every memory page of the n bytes at p with the byte it holds: a thread that later uses the block
// takes no page fault for it (the system maps a large block's pages only where they are first written, and a
// first read maps a shared zero page that the first write replaces). For memory that a real-time thread
// will use, made off that thread. Contents are kept.
void poolTouchPages(void* p, size_t n);

// Returns a block from poolAllocate or poolRealloc; null is ignored.
inline void poolFree(void* p)
{
    if (p)
        platform::noteRealTimeAllocation();
#if QEL_POOL_BYPASS
    std::free(p);
#else
    pooledFree(p);
#endif
}

// Resizes a block, keeping the smaller of the old and new sizes of its bytes; p may be null.
inline void* poolRealloc(void* p, size_t n)
{
    platform::noteRealTimeAllocation();
#if QEL_POOL_BYPASS
    return detail::bypassRealloc(p, n);
#else
    return pooledRealloc(p, n);
#endif
}

}  // namespace qel
