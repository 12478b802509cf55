// Real-time thread marking: a mark holds on its own thread only, scopes nest, and any number of threads
// marked at once (more than the marks' table holds) each see their own mark and have what they report
// counted, and nothing once their marks have ended.
#include "Platform/CRealTimeThread.h"
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using qel::platform::CRealTimeScope;
using qel::platform::isRealTimeThread;
using qel::platform::noteRealTimeAllocation;
using qel::platform::realTimeCounts;

namespace {

// Allocations counted for one report from the calling thread.
uint64_t countedForOneReport()
{
    const uint64_t before = realTimeCounts().allocations;
    noteRealTimeAllocation();
    return realTimeCounts().allocations - before;
}

}  // namespace

TEST(CRealTimeThread, MarksNestAndHoldOnTheirOwnThreadOnly)
{
    EXPECT_FALSE(isRealTimeThread());
    EXPECT_EQ(countedForOneReport(), 0u);
    {
        CRealTimeScope outer;
        EXPECT_TRUE(isRealTimeThread());
        {
            CRealTimeScope inner;
            EXPECT_TRUE(isRealTimeThread());
        }
        EXPECT_TRUE(isRealTimeThread()) << "the outer scope still marks the thread";
        EXPECT_EQ(countedForOneReport(), 1u);
        bool otherMarked = true;
        uint64_t otherCounted = 1;
        std::thread([&] {
            otherMarked = isRealTimeThread();
            otherCounted = countedForOneReport();
        }).join();
        EXPECT_FALSE(otherMarked);
        EXPECT_EQ(otherCounted, 0u);
    }
    EXPECT_FALSE(isRealTimeThread());
    EXPECT_EQ(countedForOneReport(), 0u);
}

TEST(CRealTimeThread, ManyThreadsMarkedAtOnceEachSeeTheirOwnMark)
{
    constexpr int kThreads = 160;  // more than the 128 marks the table holds
    std::atomic<int> marked{0}, counted{0}, unmarkedAfter{0};
    std::barrier allMarked(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            {
                CRealTimeScope scope;
                CRealTimeScope nested;
                allMarked.arrive_and_wait();  // every thread holds its mark now
                if (isRealTimeThread())
                    ++marked;
                if (countedForOneReport() >= 1)
                    ++counted;
                allMarked.arrive_and_wait();
            }
            if (!isRealTimeThread())
                ++unmarkedAfter;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(marked.load(), kThreads);
    EXPECT_EQ(counted.load(), kThreads);
    EXPECT_EQ(unmarkedAfter.load(), kThreads);
    EXPECT_FALSE(isRealTimeThread());
    // The marks' places are free again for new threads.
    bool again = false;
    std::thread([&] {
        CRealTimeScope scope;
        again = isRealTimeThread();
    }).join();
    EXPECT_TRUE(again);
    EXPECT_EQ(countedForOneReport(), 0u);
}
