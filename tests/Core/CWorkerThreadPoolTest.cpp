#include "Core/CWorkerThreadPool.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Core/CErrorTrace.h"

using namespace qel;

namespace {

// Threads of this process, as the kernel lists them.
int liveThreadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

// A joined thread has ended, but the kernel may list it for a moment longer (its task is reaped after the
// join returns): the count once it stops changing, or once it reaches `expected`, within a second.
int settledThreadCount(int expected = -1)
{
    int count = liveThreadCount();
    for (int i = 0; i < 100 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int next = liveThreadCount();
        if (expected < 0 && next == count)
            break;
        count = next;
    }
    return count;
}

std::string firstLine(const CErrorTrace* error)
{
    return reinterpret_cast<const char*>(error->lines[0].toUtf8().items());
}

// Counts its runs; fails with a message when asked to.
struct CCountingJob : CWorkerThread {
    explicit CCountingJob(std::atomic<int>& runs, const char* failure = nullptr) : runs(runs), failure(failure) {}
    [[nodiscard]] CErrorTrace* run() override
    {
        ++runs;
        if (failure != nullptr)
            return addErrorContext(nullptr, "test", 1, CString(), failure);
        return nullptr;
    }
    std::atomic<int>& runs;
    const char* failure;
};

// Blocks its run until released, so a test can look at a busy pool.
struct CGateJob : CWorkerThread {
    [[nodiscard]] CErrorTrace* run() override
    {
        entered.store(true);
        while (!open.load()) {
        }
        return nullptr;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

struct CSignalThread : CThread {
    CSignalThread() : CThread(CString("signal-thread")) {}
    ~CSignalThread() override { stopThread(); }
    [[nodiscard]] CErrorTrace* run() override
    {
        while (waitForSignal())
            ++wakes;
        return nullptr;
    }
    std::atomic<int> wakes{0};
};

// Logs collected through an attached console.
struct CLines : CConsole {
    void clearLines() override { lines.clear(); }
    void addLine(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class CWorkerThreadPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Runtimes that start helper threads with the first thread (sanitizers) have them by now.
        std::thread([] {}).join();
        baseline = settledThreadCount();
    }
    void TearDown() override
    {
        emptyIdleThreadCache();
        EXPECT_EQ(idleThreadCount(), 0);
        EXPECT_EQ(settledThreadCount(baseline), baseline) << "threads left running";
    }
    int baseline = 0;
};

}  // namespace

TEST_F(CWorkerThreadPoolTest, ThreadRunsTwiceFailsAndStopsWithJoin)
{
    CSignalThread thread;
    thread.stopThread();  // never ran: nothing happens
    EXPECT_FALSE(thread.isRunning());
    ASSERT_EQ(thread.runThread(false), nullptr);
    EXPECT_TRUE(thread.isRunning());
    CErrorTrace* error = thread.runThread(false);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "Thread is already running.");
    freeErrorTrace(error);
    EXPECT_TRUE(thread.isRunning());
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(settledThreadCount(baseline), baseline);
    // A stopped thread can be started again.
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stopThread();
}

TEST_F(CWorkerThreadPoolTest, NamedThreadIsRegisteredWhileItRuns)
{
    struct CReportingThread : CThread {
        CReportingThread() : CThread(CString("reporter")) {}
        ~CReportingThread() override { stopThread(); }
        [[nodiscard]] CErrorTrace* run() override
        {
            self.store(platform::currentPlatformThread());
            waitForSignal();
            return nullptr;
        }
        std::atomic<platform::CPlatformThreadHandle> self{0};
    } thread;
    ASSERT_EQ(thread.runThread(false), nullptr);
    while (thread.self.load() == 0) {
    }
    EXPECT_STREQ(getThreadName(thread.self.load()).narrowText(), "reporter");
    const platform::CPlatformThreadHandle handle = thread.self.load();
    thread.stopThread();
    EXPECT_TRUE(getThreadName(handle).isEmpty());
}

TEST_F(CWorkerThreadPoolTest, RealTimeRequestStartsEvenWithoutPrivileges)
{
    CSignalThread thread;
    ASSERT_EQ(thread.runThread(true), nullptr);
    thread.signal();
    thread.stopThread();
}

TEST_F(CWorkerThreadPoolTest, PoolRunsEveryJobAndWaitAllReturnsNull)
{
    std::atomic<int> runs{0};
    {
        CWorkerThreadPool pool;
        EXPECT_EQ(pool.waitAll(true), nullptr);  // no threads: nothing to wait for
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(pool.addThread(new CCountingJob(runs)), nullptr);
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < pool.getThreadCount(); ++i)
                pool.getThread(i)->startJob();
            EXPECT_EQ(pool.waitAll(true), nullptr);
            EXPECT_EQ(runs.load(), 4 * (round + 1));
        }
    }
    EXPECT_EQ(idleThreadCount(), 4);
}

TEST_F(CWorkerThreadPoolTest, WaitAllSleepsWhileAThreadIsBusy)
{
    CWorkerThreadPool pool;
    auto* gate = new CGateJob;
    ASSERT_EQ(pool.addThread(gate), nullptr);
    pool.getThread(0)->startJob();
    EXPECT_TRUE(pool.getThread(0)->isBusy());
    while (!gate->entered.load()) {
    }
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(pool.waitAll(true), nullptr);
        returned.store(true);
    });
    EXPECT_FALSE(returned.load());
    gate->open.store(true);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(pool.getThread(0)->isBusy());
}

TEST_F(CWorkerThreadPoolTest, FirstErrorInPoolOrderIsReturnedTheOtherStays)
{
    std::atomic<int> runs{0};
    CWorkerThreadPool pool;
    ASSERT_EQ(pool.addThread(new CCountingJob(runs)), nullptr);
    ASSERT_EQ(pool.addThread(new CCountingJob(runs, "first failure")), nullptr);
    ASSERT_EQ(pool.addThread(new CCountingJob(runs, "second failure")), nullptr);
    for (int i = 0; i < 3; ++i)
        pool.getThread(i)->startJob();
    CErrorTrace* error = pool.waitAll(true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "first failure");
    EXPECT_EQ(error->lines.count(), 3);  // message, the job's context, the pool's context
    freeErrorTrace(error);
    EXPECT_NE(pool.getThread(2)->getJob()->error, nullptr);
    error = pool.waitAll(true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(firstLine(error), "second failure");
    freeErrorTrace(error);
    EXPECT_EQ(pool.waitAll(true), nullptr);
}

TEST_F(CWorkerThreadPoolTest, WithoutReturnErrorsEveryErrorIsLogged)
{
    CLines console;
    setLogConsole(&console);
    std::atomic<int> runs{0};
    CWorkerThreadPool pool;
    ASSERT_EQ(pool.addThread(new CCountingJob(runs, "first failure")), nullptr);
    ASSERT_EQ(pool.addThread(new CCountingJob(runs, "second failure")), nullptr);
    for (int i = 0; i < 2; ++i)
        pool.getThread(i)->startJob();
    EXPECT_EQ(pool.waitAll(false), nullptr);
    setLogConsole(nullptr);
    int found = 0;
    for (const std::string& line : console.lines)
        found += line == "first failure" || line == "second failure";
    EXPECT_EQ(found, 2);
    EXPECT_EQ(pool.getThread(0)->getJob()->error, nullptr);
    EXPECT_EQ(pool.getThread(1)->getJob()->error, nullptr);
}

TEST_F(CWorkerThreadPoolTest, ReleasedThreadsAreReusedLastReleasedFirst)
{
    std::atomic<int> runs{0};
    std::vector<CPersistentThread*> first;
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pool.addThread(new CCountingJob(runs)), nullptr);
        for (int i = 0; i < 3; ++i)
            first.push_back(pool.getThread(i));
        pool.releaseThreads();
        EXPECT_EQ(pool.getThreadCount(), 0);
    }
    const int threadsAfterRelease = liveThreadCount();
    CWorkerThreadPool second;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(second.addThread(new CCountingJob(runs)), nullptr);
    EXPECT_EQ(second.getThread(0), first[2]);
    EXPECT_EQ(second.getThread(1), first[1]);
    EXPECT_EQ(second.getThread(2), first[0]);
    EXPECT_EQ(liveThreadCount(), threadsAfterRelease);  // no thread was created
    for (int i = 0; i < 3; ++i)
        second.getThread(i)->startJob();
    EXPECT_EQ(second.waitAll(true), nullptr);
    EXPECT_EQ(runs.load(), 3);
}

TEST_F(CWorkerThreadPoolTest, EmptyingTheCacheStopsEveryIdleThread)
{
    std::atomic<int> runs{0};
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(pool.addThread(new CCountingJob(runs)), nullptr);
    }
    EXPECT_EQ(idleThreadCount(), 5);
    EXPECT_EQ(liveThreadCount(), baseline + 5);
    emptyIdleThreadCache();
    EXPECT_EQ(settledThreadCount(baseline), baseline);
}
