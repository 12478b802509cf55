#include "Platform/CRealTimeThread.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "Platform/CMonotonicClock.h"

namespace qel::platform {

namespace {

// The marked threads. A module's thread_local lives in a block that the C library allocates (malloc) the first
// time the thread reaches it: a host's audio thread would take that allocation, and the page faults of its
// memory, in its first process call. So the marks live in a table of the module's own, found by the thread's
// id; each slot's depth belongs to the thread that holds it. Only a thread that finds the table full keeps
// its mark in a thread_local.
constexpr int32_t kMarkSlots = 128;
struct CMarkSlot {
    std::atomic<pthread_t> thread{0};
    int32_t depth = 0;
};
CMarkSlot gMarks[kMarkSlots];
std::atomic<int32_t> gMarkSlotsUsed{0};  // no slot at or above it was ever held
std::atomic<int32_t> gOverflowMarks{0};  // threads marked in their thread_local
thread_local int32_t tOverflowDepth = 0;
std::atomic<uint64_t> gBlockingLocks{0};
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gPauses{0};
std::atomic<uint64_t> gPauseAskedNanos{0};
std::atomic<uint64_t> gPausedNanos{0};

CMarkSlot* ownSlot() noexcept
{
    const pthread_t self = pthread_self();
    const int32_t used = gMarkSlotsUsed.load(std::memory_order_acquire);
    for (int32_t i = 0; i < used; ++i)
        if (gMarks[i].thread.load(std::memory_order_relaxed) == self)
            return &gMarks[i];
    return nullptr;
}

CMarkSlot* claimSlot() noexcept
{
    const pthread_t self = pthread_self();
    for (int32_t i = 0; i < kMarkSlots; ++i) {
        pthread_t expected = 0;
        if (gMarks[i].thread.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
            int32_t used = gMarkSlotsUsed.load(std::memory_order_relaxed);
            while (used <= i && !gMarkSlotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
            }
            return &gMarks[i];
        }
    }
    return nullptr;
}

int32_t markDepth() noexcept
{
    if (const CMarkSlot* slot = ownSlot())
        return slot->depth;
    return gOverflowMarks.load(std::memory_order_relaxed) != 0 ? tOverflowDepth : 0;
}

}  // namespace

namespace detail {

std::atomic<int32_t> gRealTimeThreadCount{0};

bool isMarkedThread() noexcept { return markDepth() > 0; }

bool isMarkInTable() noexcept
{
    const CMarkSlot* slot = ownSlot();
    return slot != nullptr && slot->depth > 0;
}

void countBlockingLock() noexcept
{
    if (markDepth() > 0)
        gBlockingLocks.fetch_add(1, std::memory_order_relaxed);
}

void countRealTimeAllocation() noexcept
{
    if (markDepth() > 0)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

CRealTimeScope::CRealTimeScope() noexcept
{
    if (CMarkSlot* slot = ownSlot()) {
        ++slot->depth;
        return;
    }
    if (gOverflowMarks.load(std::memory_order_relaxed) != 0 && tOverflowDepth > 0) {
        ++tOverflowDepth;
        return;
    }
    if (CMarkSlot* slot = claimSlot()) {
        slot->depth = 1;
    } else {
        tOverflowDepth = 1;
        gOverflowMarks.fetch_add(1, std::memory_order_relaxed);
    }
    detail::gRealTimeThreadCount.fetch_add(1, std::memory_order_relaxed);
}

CRealTimeScope::~CRealTimeScope()
{
    if (CMarkSlot* slot = ownSlot()) {
        if (--slot->depth == 0) {
            slot->thread.store(0, std::memory_order_release);
            detail::gRealTimeThreadCount.fetch_sub(1, std::memory_order_relaxed);
        }
        return;
    }
    if (--tOverflowDepth == 0) {
        gOverflowMarks.fetch_sub(1, std::memory_order_relaxed);
        detail::gRealTimeThreadCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

CRealTimeCounts realTimeCounts() noexcept
{
    return CRealTimeCounts{gBlockingLocks.load(std::memory_order_relaxed),
                           gAllocations.load(std::memory_order_relaxed), gPauses.load(std::memory_order_relaxed),
                           gPauseAskedNanos.load(std::memory_order_relaxed),
                           gPausedNanos.load(std::memory_order_relaxed)};
}

void realTimePause(int64_t nanos) noexcept
{
    if (nanos <= 0)
        return;
    const uint64_t start = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
    if (markDepth() > 0) {
        gPauses.fetch_add(1, std::memory_order_relaxed);
        gPauseAskedNanos.fetch_add(uint64_t(nanos), std::memory_order_relaxed);
        gPausedNanos.fetch_add(monotonicNanos() - start, std::memory_order_relaxed);
    }
}

}  // namespace qel::platform
