#include "Platform/CPollMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace qel::platform;

namespace {

struct CFirings {
    std::vector<int> order;
    static void record(void* data)
    {
        auto* entry = static_cast<std::pair<CFirings*, int>*>(data);
        entry->first->order.push_back(entry->second);
    }
};

}  // namespace

TEST(CPollMainLoop, TimersFireOnTheVirtualClockEarliestFirst)
{
    CVirtualClock clock;
    CPollMainLoop loop(&clock);
    CFirings firings;
    std::pair<CFirings*, int> slow{&firings, 1}, fast{&firings, 2};
    CMainLoopTimerId a = 0, b = 0;
    ASSERT_TRUE(loop.installTimer(0.5, 0.5, &CFirings::record, &slow, a));
    ASSERT_TRUE(loop.installTimer(0.2, 0.2, &CFirings::record, &fast, b));
    EXPECT_NE(a, b);
    EXPECT_EQ(loop.runDue(), 0);
    EXPECT_EQ(loop.nanosUntilNextTimer(), 200000000);
    clock.advanceSeconds(0.2);
    EXPECT_EQ(loop.runDue(), 1);
    clock.advanceSeconds(0.3);  // t = 0.5: both due, fast (due 0.4) first
    EXPECT_EQ(loop.runDue(), 2);
    EXPECT_EQ(firings.order, (std::vector<int>{2, 2, 1}));
    loop.removeTimer(a);
    loop.removeTimer(a);  // unknown now: ignored
    EXPECT_EQ(loop.timerCount(), 1);
}

TEST(CPollMainLoop, ALateTimerFiresOnceAndKeepsItsRhythmFromNow)
{
    CVirtualClock clock;
    CPollMainLoop loop(&clock);
    CFirings firings;
    std::pair<CFirings*, int> entry{&firings, 1};
    CMainLoopTimerId id = 0;
    ASSERT_TRUE(loop.installTimer(0.1, 0.1, &CFirings::record, &entry, id));
    clock.advanceSeconds(1.05);  // ten periods late
    EXPECT_EQ(loop.runDue(), 1);
    EXPECT_EQ(loop.nanosUntilNextTimer(), 100000000);
}

TEST(CPollMainLoop, RefusesPeriodsThatAreNotFiniteAndBounded)
{
    CPollMainLoop loop;
    CMainLoopTimerId id = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, nan, inf, kMaxTimerSeconds * 2}) {
        EXPECT_FALSE(loop.installTimer(bad, 1.0, &CFirings::record, nullptr, id)) << bad;
        EXPECT_FALSE(loop.installTimer(1.0, bad, &CFirings::record, nullptr, id)) << bad;
    }
    EXPECT_FALSE(loop.installTimer(1.0, 1.0, nullptr, nullptr, id));
    EXPECT_TRUE(loop.installTimer(kMaxTimerSeconds, kMaxTimerSeconds, &CFirings::record, nullptr, id));
    EXPECT_EQ(loop.timerCount(), 1);
    loop.removeTimer(id);
}

TEST(CPollMainLoop, CallbackMayRemoveItsOwnTimer)
{
    CVirtualClock clock;
    CPollMainLoop loop(&clock);
    struct CSelfRemover {
        CPollMainLoop* loop;
        CMainLoopTimerId id = 0;
        int calls = 0;
        static void fire(void* data)
        {
            auto* self = static_cast<CSelfRemover*>(data);
            ++self->calls;
            self->loop->removeTimer(self->id);
        }
    } remover{&loop};
    ASSERT_TRUE(loop.installTimer(0.01, 0.01, &CSelfRemover::fire, &remover, remover.id));
    clock.advanceSeconds(0.05);
    loop.runDue();
    clock.advanceSeconds(0.05);
    loop.runDue();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST(CPollMainLoop, RemoveFromAnotherThreadWaitsForTheRunningCallback)
{
    CVirtualClock clock;
    CPollMainLoop loop(&clock);
    struct CBlocking {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        static void fire(void* data)
        {
            auto* self = static_cast<CBlocking*>(data);
            self->entered.store(true);
            while (!self->release.load()) {
            }
        }
    } blocking;
    CMainLoopTimerId id = 0;
    ASSERT_TRUE(loop.installTimer(0.01, 0.01, &CBlocking::fire, &blocking, id));
    clock.advanceSeconds(0.01);
    std::thread loopThread([&] { loop.runDue(); });
    while (!blocking.entered.load()) {
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        loop.removeTimer(id);
        removed.store(true);
    });
    // The timer leaves the list as removeTimer starts: from then on the remover is inside it, and it cannot
    // return while the callback still runs.
    while (loop.timerCount() != 0)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(removed.load());
    blocking.release.store(true);
    remover.join();
    loopThread.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST(CPollMainLoop, RunEndsWhenAnotherThreadQuits)
{
    CPollMainLoop loop;
    std::atomic<int> fired{0};
    CMainLoopTimerId id = 0;
    // A real, short timer: runOnce waits on the timerfd until it is due (or returns early for the wake
    // that the installation sent).
    ASSERT_TRUE(loop.installTimer(0.001, 0.001, [](void* f) { ++*static_cast<std::atomic<int>*>(f); }, &fired, id));
    while (fired.load() == 0)
        EXPECT_TRUE(loop.runOnce(-1));
    loop.removeTimer(id);
    std::thread quitter([&] { loop.quit(); });
    loop.run();  // returns once quit has been called
    quitter.join();
    EXPECT_FALSE(loop.runOnce(0));
}

TEST(CMainLoopTimers, ServiceDefaultsToTheProcessLoopAndCanBeReplaced)
{
    CPollMainLoop loop;
    CMainLoopTimerService& own = mainLoopTimerService();
    setMainLoopTimerService(&loop);
    EXPECT_EQ(&mainLoopTimerService(), &loop);
    setMainLoopTimerService(nullptr);
    EXPECT_EQ(&mainLoopTimerService(), &own);
}
