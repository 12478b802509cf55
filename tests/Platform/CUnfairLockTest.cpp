/*
 * Checks a lock's non-blocking acquire against its holder, on the same thread and on others, and
 * that a scoped guard keeps increments from several threads from overwriting each other.
 */
#include "Platform/CUnfairLock.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using qel::platform::CUnfairLock;
using qel::platform::CUnfairLockGuard;

TEST(CUnfairLock, TryLockFailsWhileHeldAndSucceedsAfterUnlock)
{
    CUnfairLock lock;
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(CUnfairLock, TryLockFromAnotherThreadSeesTheHolder)
{
    CUnfairLock lock;
    lock.lock();
    bool taken = true;
    // The attempt runs on a second thread, so its failure shows that the held state is seen across
    // threads.
    std::thread([&] { taken = lock.tryLock(); }).join();
    EXPECT_FALSE(taken);
    lock.unlock();
    std::thread([&] { taken = lock.tryLock(); }).join();
    EXPECT_TRUE(taken);
}

TEST(CUnfairLock, GuardedIncrementsFromManyThreadsAreNeverLost)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 50000;
    CUnfairLock lock;
    long counter = 0;  // deliberately plain: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CUnfairLockGuard guard(lock);
                // A separate read and write: without the guard, two threads could read the same
                // value and one update would be lost, leaving the total below 6 × 50000 = 300000.
                counter = counter + 1;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_FALSE(lock.isLocked());
}
