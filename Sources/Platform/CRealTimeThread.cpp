#include "Platform/CRealTimeThread.h"

#include <chrono>
#include <thread>

#include "Platform/CMonotonicClock.h"

namespace qel::platform {

namespace {

thread_local int32_t tMarkDepth = 0;
std::atomic<uint64_t> gBlockingLocks{0};
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gPauses{0};
std::atomic<uint64_t> gPauseAskedNanos{0};
std::atomic<uint64_t> gPausedNanos{0};

}  // namespace

namespace detail {

std::atomic<int32_t> gRealTimeThreadCount{0};

bool isMarkedThread() noexcept { return tMarkDepth > 0; }

void countBlockingLock() noexcept
{
    if (tMarkDepth > 0)
        gBlockingLocks.fetch_add(1, std::memory_order_relaxed);
}

void countRealTimeAllocation() noexcept
{
    if (tMarkDepth > 0)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

CRealTimeScope::CRealTimeScope() noexcept
{
    if (tMarkDepth++ == 0)
        detail::gRealTimeThreadCount.fetch_add(1, std::memory_order_relaxed);
}

CRealTimeScope::~CRealTimeScope()
{
    if (--tMarkDepth == 0)
        detail::gRealTimeThreadCount.fetch_sub(1, std::memory_order_relaxed);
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
    if (tMarkDepth > 0) {
        gPauses.fetch_add(1, std::memory_order_relaxed);
        gPauseAskedNanos.fetch_add(uint64_t(nanos), std::memory_order_relaxed);
        gPausedNanos.fetch_add(monotonicNanos() - start, std::memory_order_relaxed);
    }
}

}  // namespace qel::platform
