#include "Core/CWorkerThreadPool.h"

#include "Core/CErrorTrace.h"

namespace qel {

namespace {

// Module-wide; destroyed at unload, which stops and joins the threads still cached. The thread-name
// registry is set up first so that it outlives the cache: stopping a thread unregisters its name.
struct CIdleThreadCache {
    CIdleThreadCache() { initThreadNameRegistry(); }
    ~CIdleThreadCache()
    {
        CPersistentThread* chain = head;
        head = nullptr;
        delete chain;
    }
    std::recursive_mutex mutex;
    CPersistentThread* head = nullptr;
};

CIdleThreadCache& idleCache()
{
    static CIdleThreadCache cache;
    return cache;
}

}  // namespace

CPersistentThread* takeIdleThread()
{
    CIdleThreadCache& cache = idleCache();
    std::lock_guard<std::recursive_mutex> guard(cache.mutex);
    CPersistentThread* thread = cache.head;
    if (thread != nullptr) {
        cache.head = thread->nextIdle;
        thread->nextIdle = nullptr;
    }
    return thread;
}

void emptyIdleThreadCache()
{
    CIdleThreadCache& cache = idleCache();
    CPersistentThread* head;
    {
        std::lock_guard<std::recursive_mutex> guard(cache.mutex);
        head = cache.head;
        cache.head = nullptr;
    }
    delete head;
}

int32_t idleThreadCount()
{
    CIdleThreadCache& cache = idleCache();
    std::lock_guard<std::recursive_mutex> guard(cache.mutex);
    int32_t count = 0;
    for (CPersistentThread* t = cache.head; t != nullptr; t = t->nextIdle)
        ++count;
    return count;
}

// --- Jobs and persistent threads ----------------------------------------------------------------------

CWorkerThread::~CWorkerThread()
{
    freeErrorTrace(error);
}

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread"))
{
}

CPersistentThread::~CPersistentThread()
{
    // The job loop reads this object's fields: stop it before they go.
    stopThread();
    // The chain is deleted iteratively, so a long cache never recurses deeply.
    CPersistentThread* next = nextIdle;
    nextIdle = nullptr;
    while (next != nullptr) {
        CPersistentThread* after = next->nextIdle;
        next->nextIdle = nullptr;
        delete next;
        next = after;
    }
    delete job;
}

CErrorTrace* CPersistentThread::run()
{
    while (waitForSignal()) {
        CWorkerThread* current = job;
        if (current != nullptr)
            current->error = current->run();
        CWorkerThreadPool* owner = pool;
        if (owner == nullptr)
            continue;
        platform::CUnfairLockGuard guard(owner->lock);
        busy = false;
        if (owner->waiting) {
            owner->waiting = false;
            std::lock_guard<std::mutex> poolGuard(owner->mutex);
            owner->done = true;
            owner->condition.notify_one();
        }
    }
    return nullptr;
}

void CPersistentThread::startJob()
{
    if (pool != nullptr) {
        platform::CUnfairLockGuard guard(pool->lock);
        busy = true;
    }
    signal();
}

// --- Pool --------------------------------------------------------------------------------------------

CWorkerThreadPool::~CWorkerThreadPool()
{
    releaseThreads();
}

CErrorTrace* CWorkerThreadPool::addThread(CWorkerThread* job)
{
    CPersistentThread* thread = takeIdleThread();
    if (thread == nullptr) {
        thread = new CPersistentThread();
        if (CErrorTrace* error = thread->runThread(false)) {
            delete thread;
            delete job;
            return QEL_PASS(error);
        }
    }
    job->thread = thread;
    thread->pool = this;
    delete thread->job;
    thread->job = job;
    threads.add(threadCount, thread);
    return nullptr;
}

CErrorTrace* CWorkerThreadPool::waitAll(bool returnErrors)
{
    for (;;) {
        lock.lock();
        bool pending = false;
        for (int32_t i = 0; i < threadCount && !pending; ++i)
            pending = threads[i]->busy;
        if (!pending) {
            // Every thread is idle: the errors are final, and the first in pool order is the one reported,
            // whichever job happened to finish first.
            waiting = false;
            for (int32_t i = 0; i < threadCount; ++i) {
                CWorkerThread* job = threads[i]->job;
                if (job == nullptr || job->error == nullptr)
                    continue;
                CErrorTrace* error = job->error;
                job->error = nullptr;
                if (returnErrors) {
                    lock.unlock();
                    return QEL_PASS(error);
                }
                logErrorTrace(error);
                freeErrorTrace(error);
            }
            lock.unlock();
            return nullptr;
        }
        waiting = true;
        lock.unlock();
        std::unique_lock<std::mutex> wait(mutex);
        condition.wait(wait, [this] { return done; });
        done = false;
    }
}

void CWorkerThreadPool::releaseThreads()
{
    // Told not to return them, waitAll logs and frees the jobs' records itself and returns null.
    static_cast<void>(waitAll(false));
    CIdleThreadCache& cache = idleCache();
    for (int32_t i = 0; i < threadCount; ++i) {
        CPersistentThread* thread = threads[i];
        CWorkerThread* job = thread->job;
        thread->job = nullptr;
        thread->pool = nullptr;
        delete job;
        std::lock_guard<std::recursive_mutex> guard(cache.mutex);
        thread->nextIdle = cache.head;
        cache.head = thread;
    }
    threadCount = 0;
}

}  // namespace qel
