// Short-section lock that never sleeps in the kernel: a 32-bit word taken with an atomic try-lock and,
// when busy, spun on (with a CPU pause and, after a while, a yield of the time slice). It is unfair: a
// waiting thread gets no turn guarantee. Use it only around a few instructions or one system allocation;
// anything longer or anything that may re-enter belongs under a POSIX mutex.
// Any thread may call any method; unlock() must come from the thread that holds the lock.
// Cost: tryLock and unlock are one atomic instruction each.
#pragma once
#include <atomic>
#include <cstdint>

#include "Platform/CRealTimeThread.h"

namespace qel::platform {

class CUnfairLock {
public:
    constexpr CUnfairLock() = default;
    CUnfairLock(const CUnfairLock&) = delete;
    CUnfairLock& operator=(const CUnfairLock&) = delete;

    // Takes the lock when it is free; never waits.
    bool tryLock() noexcept
    {
        return m_state.load(std::memory_order_relaxed) == 0 &&
               m_state.exchange(1, std::memory_order_acquire) == 0;
    }

    // Takes the lock, spinning on tryLock until it succeeds. Counted as a blocking acquisition on a
    // real-time thread (which should use tryLock).
    void lock() noexcept
    {
        noteBlockingLock();
        if (!tryLock())
            lockContended();
    }

    void unlock() noexcept { m_state.store(0, std::memory_order_release); }

    bool isLocked() const noexcept { return m_state.load(std::memory_order_relaxed) != 0; }

private:
    void lockContended() noexcept;

    std::atomic<uint32_t> m_state{0};
};

// Holds a CUnfairLock for the lifetime of a scope.
class CUnfairLockGuard {
public:
    explicit CUnfairLockGuard(CUnfairLock& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~CUnfairLockGuard() { m_lock.unlock(); }
    CUnfairLockGuard(const CUnfairLockGuard&) = delete;
    CUnfairLockGuard& operator=(const CUnfairLockGuard&) = delete;

private:
    CUnfairLock& m_lock;
};

// One spin-wait step for loops that poll shared state: a CPU pause hint.
void cpuRelax() noexcept;

// Gives up the rest of the time slice, for spin loops that have been waiting for a while.
void yieldThread() noexcept;

}  // namespace qel::platform
