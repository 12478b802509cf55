#include "Audio/Processes/CModDiffusorWorker.h"

#include "Audio/Processes/CModDiffusorGroup.h"
#include "Audio/Processes/CModDiffusorKernel.h"
#include "Platform/CPlatformThread.h"
#include <chrono>
#include <mutex>
#include <new>

namespace qel {

namespace {
std::mutex gLifetime;  // guards creation and shutdown only; the audio thread reads gWorker without it
std::atomic<CDiffusorWorker*> gWorker{nullptr};
std::atomic<bool> gThreadLost{false};  // a fork left the worker without its thread (child only)
int64_t gUsers = 0;
bool gStartFailed = false;
std::atomic<bool> gHeldForTests{false};

// Stops the worker when the process ends without an explicit shutdown.
struct CWorkerExit {
    ~CWorkerExit() { CDiffusorWorker::shutdown(); }
} gWorkerExit;

// No fork happens while a worker is started or stopped; in the child the lock is new and the worker, if
// any, has no thread.
void lockForFork() { gLifetime.lock(); }
void unlockAfterFork() { gLifetime.unlock(); }
void renewInChild()
{
    new (&gLifetime) std::mutex();
    if (gWorker.load(std::memory_order_relaxed))
        gThreadLost.store(true, std::memory_order_relaxed);
}
std::once_flag gForkHandlers;
}  // namespace

CDiffusorWorker* CDiffusorWorker::get()
{
    CDiffusorWorker* w = gWorker.load(std::memory_order_acquire);
    if (w && !gThreadLost.load(std::memory_order_relaxed))
        return w;
    std::lock_guard<std::mutex> guard(gLifetime);
    w = gWorker.load(std::memory_order_relaxed);
    if (w && gThreadLost.load(std::memory_order_relaxed)) {
        // The thread handle is the parent's: overwrite it without a join (that thread does not exist here).
        new (&w->m_thread) std::thread([w] { w->run(); });
        gThreadLost.store(false, std::memory_order_relaxed);
    }
    if (w || gStartFailed)
        return w;
    std::call_once(gForkHandlers, [] { platform::registerForkHandlers(lockForFork, unlockAfterFork, renewInChild); });
    try {
        w = new CDiffusorWorker();
    } catch (...) {
        gStartFailed = true;
        return nullptr;
    }
    gWorker.store(w, std::memory_order_release);
    return w;
}

void CDiffusorWorker::addUser()
{
    {
        std::lock_guard<std::mutex> guard(gLifetime);
        ++gUsers;
    }
    get();  // a worker that a removeUser took away meanwhile is not returned: get() starts a new one
}

void CDiffusorWorker::removeUser()
{
    CDiffusorWorker* w = nullptr;
    {
        // Counting down and taking the worker away are one step: a user added at the same time on another
        // thread either keeps the count above zero, or comes after and starts a new worker. Never a worker
        // that a new user has already been handed and that is deleted under it.
        std::lock_guard<std::mutex> guard(gLifetime);
        if (--gUsers > 0)
            return;
        gUsers = 0;
        w = detachLocked();
    }
    delete w;  // joins the thread (or drains here what it left)
}

void CDiffusorWorker::shutdown()
{
    CDiffusorWorker* w = nullptr;
    {
        // The lock is never held while waiting for anything: a fork takes it, then the plan pool's lock,
        // which the worker being joined may be holding.
        std::lock_guard<std::mutex> guard(gLifetime);
        w = detachLocked();
    }
    delete w;
}

CDiffusorWorker* CDiffusorWorker::detachLocked()
{
    CDiffusorWorker* w = gWorker.exchange(nullptr, std::memory_order_acq_rel);
    if (w && gThreadLost.exchange(false, std::memory_order_relaxed))
        new (&w->m_thread) std::thread();  // the parent's thread: nothing to join here
    gStartFailed = false;
    return w;
}

CDiffusorWorker::CDiffusorWorker() : m_thread([this] { run(); }) { CDiffusorKernel::keepSpares(true); }

CDiffusorWorker::~CDiffusorWorker()
{
    m_stop.store(true, std::memory_order_release);
    m_wake.release();
    if (m_thread.joinable())
        m_thread.join();
    drain();  // anything submitted while the thread was stopping
    CDiffusorKernel::keepSpares(false);
}

void CDiffusorWorker::submit(CModDiffusorGroup* group)
{
    m_outstanding.fetch_add(1, std::memory_order_relaxed);
    CModDiffusorGroup* head = m_jobs.load(std::memory_order_relaxed);
    do {
        group->jobNext = head;
    } while (!m_jobs.compare_exchange_weak(head, group, std::memory_order_release, std::memory_order_relaxed));
    m_wake.release();
}

void CDiffusorWorker::retire(CDiffusorKernel* kernel)
{
    m_outstanding.fetch_add(1, std::memory_order_relaxed);
    CDiffusorKernel* head = m_retired.load(std::memory_order_relaxed);
    do {
        kernel->retiredNext = head;
    } while (!m_retired.compare_exchange_weak(head, kernel, std::memory_order_release, std::memory_order_relaxed));
    m_wake.release();
}

void CDiffusorWorker::drain()
{
    // Only this thread takes from the lists, and it takes them whole, so a node is never popped twice.
    for (;;) {
        CDiffusorKernel* dead = m_retired.exchange(nullptr, std::memory_order_acquire);
        CModDiffusorGroup* jobs = m_jobs.exchange(nullptr, std::memory_order_acquire);
        if (!dead && !jobs)
            return;
        int64_t done = 0;
        while (dead) {
            CDiffusorKernel* next = dead->retiredNext;
            CDiffusorKernel::destroy(dead);
            dead = next;
            ++done;
        }
        // Oldest submission first.
        CModDiffusorGroup* ordered = nullptr;
        while (jobs) {
            CModDiffusorGroup* next = jobs->jobNext;
            jobs->jobNext = ordered;
            ordered = jobs;
            jobs = next;
        }
        while (ordered) {
            CModDiffusorGroup* next = ordered->jobNext;
            ordered->work(m_scratch);  // may destroy the group
            ordered = next;
            ++done;
        }
        m_outstanding.fetch_sub(done, std::memory_order_acq_rel);
    }
}

void CDiffusorWorker::run()
{
    while (!m_stop.load(std::memory_order_acquire)) {
        m_wake.acquire();
        while (gHeldForTests.load(std::memory_order_acquire) && !m_stop.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        drain();
    }
}

void CDiffusorWorker::holdForTests(bool held) { gHeldForTests.store(held, std::memory_order_release); }

void CDiffusorWorker::waitIdle()
{
    while (m_outstanding.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace qel
