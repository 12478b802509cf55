// Real-time thread marking: a mark holds on its own thread only, scopes nest, and any number of threads
// marked at once (more than the marks' table holds) each see their own mark and have what they report
// counted, and nothing once their marks have ended. A mark that ends gives its place in the table back:
// marks one after another, on one thread or on many, never fill it.
#include "Platform/CRealTimeThread.h"
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <latch>
#include <semaphore>
#include <thread>
#include <vector>

using qel::platform::CRealTimeScope;
using qel::platform::isRealTimeThread;
using qel::platform::noteRealTimeAllocation;
using qel::platform::realTimeCounts;
using qel::platform::detail::isMarkInTable;

namespace {

// Allocations counted for one report from the calling thread.
uint64_t countedForOneReport()
{
    const uint64_t before = realTimeCounts().allocations;
    noteRealTimeAllocation();
    return realTimeCounts().allocations - before;
}

// Marks the calling thread once: whether the mark held, in the table, and had a report counted while it
// lasted, and the thread was unmarked after.
bool oneMarkHolds()
{
    bool held = false;
    {
        CRealTimeScope scope;
        held = isRealTimeThread() && isMarkInTable() && countedForOneReport() == 1;
    }
    return held && !isRealTimeThread() && countedForOneReport() == 0;
}

// Whether a new thread's mark is held in the table.
bool freshMarkLandsInTable()
{
    bool inTable = false;
    std::thread([&] {
        CRealTimeScope scope;
        inTable = isMarkInTable();
    }).join();
    return inTable;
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

TEST(CRealTimeThread, MarksOneAfterAnotherGiveTheirPlacesBack)
{
    constexpr int kRounds = 2 * 128;  // more marks than the table has places
    struct Case {
        const char* title;
        std::function<int()> failedRounds;
    };
    const Case cases[] = {
        {"one thread marked again and again",
         [] {
             int failed = 0;
             std::thread([&] {
                 for (int i = 0; i < kRounds; ++i)
                     failed += oneMarkHolds() ? 0 : 1;
             }).join();
             return failed;
         }},
        // A new thread often gets the id of one that ended (the C library reuses its stack and control block).
        {"threads each ended before the next starts",
         [] {
             int failed = 0;
             for (int i = 0; i < kRounds; ++i)
                 std::thread([&] { failed += oneMarkHolds() ? 0 : 1; }).join();
             return failed;
         }},
        // Threads still alive have ids of their own: each mark is a thread the table has not seen.
        {"threads each marked after the last one's mark ended, all alive",
         [] {
             std::atomic<int> failed{0};
             std::counting_semaphore<kRounds> marked(0);
             std::latch end(1);
             std::vector<std::thread> threads;
             for (int i = 0; i < kRounds; ++i) {
                 threads.emplace_back([&] {
                     if (!oneMarkHolds())
                         ++failed;
                     marked.release();
                     end.wait();
                 });
                 marked.acquire();
             }
             end.count_down();
             for (std::thread& t : threads)
                 t.join();
             return failed.load();
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failedRounds(), 0) << c.title;
        EXPECT_TRUE(freshMarkLandsInTable()) << c.title << ": the table has no place left";
    }
}
