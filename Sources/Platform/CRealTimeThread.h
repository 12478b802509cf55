// Real-time thread marking and the checks that lean on it. A host's audio thread (or a test standing in for
// one) marks itself with a CRealTimeScope for as long as it runs blocks; code that must never run there
// asks isRealTimeThread(), and the places that take a blocking lock or allocate report themselves through
// noteBlockingLock() and noteRealTimeAllocation(), which count only on marked threads. A real-time thread that
// pauses on purpose does it through realTimePause(), which counts each pause and its length there. Tests read
// the counts to prove that a block path never waits, never allocates and pauses only as it should; the
// product reads nothing.
//
// Threads: any thread; the marking is per thread. Marking touches no thread_local of the module (whose
// storage the C library would allocate on a host's thread in its first process call). Costs: an unmarked
// process pays one relaxed load of a process-wide counter per check; while a thread is marked, a check
// compares the caller's id with the slots of the threads marked at once so far.
#pragma once
#include <atomic>
#include <cstdint>

namespace qel::platform {

namespace detail {
// Threads marked right now, so that unmarked processes skip the thread-local read.
extern std::atomic<int32_t> gRealTimeThreadCount;
bool isMarkedThread() noexcept;
void countBlockingLock() noexcept;
void countRealTimeAllocation() noexcept;
// For tests: whether the calling thread's mark is held in the marks' table (not in its thread_local).
bool isMarkInTable() noexcept;
}  // namespace detail

// Marks the calling thread as real-time while it lives (scopes nest).
class CRealTimeScope {
public:
    CRealTimeScope() noexcept;
    ~CRealTimeScope();
    CRealTimeScope(const CRealTimeScope&) = delete;
    CRealTimeScope& operator=(const CRealTimeScope&) = delete;
};

inline bool isRealTimeThread() noexcept
{
    return detail::gRealTimeThreadCount.load(std::memory_order_relaxed) != 0 && detail::isMarkedThread();
}

// Called before a lock that may wait; counted when the caller is a real-time thread.
inline void noteBlockingLock() noexcept
{
    if (detail::gRealTimeThreadCount.load(std::memory_order_relaxed) != 0)
        detail::countBlockingLock();
}

// Called by allocators that bypass malloc (the pool); counted when the caller is a real-time thread.
inline void noteRealTimeAllocation() noexcept
{
    if (detail::gRealTimeThreadCount.load(std::memory_order_relaxed) != 0)
        detail::countRealTimeAllocation();
}

// What marked threads did since the process started (tests take differences).
struct CRealTimeCounts {
    uint64_t blockingLocks = 0;
    uint64_t allocations = 0;
    uint64_t pauses = 0;           // realTimePause calls
    uint64_t pauseAskedNanos = 0;  // the pauses' lengths as asked
    uint64_t pausedNanos = 0;      // and as slept (the monotonic clock around each)
};
CRealTimeCounts realTimeCounts() noexcept;

// Sleeps for `nanos` (nothing for 0 or less); counted when the caller is a real-time thread.
void realTimePause(int64_t nanos) noexcept;

}  // namespace qel::platform
