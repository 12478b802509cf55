// Short parallel jobs on reused threads. A CWorkerThreadPool borrows persistent threads from the module's
// idle-thread cache (creating one only when the cache is empty), binds one job (a CWorkerThread) to each,
// and is used in this order:
//   pool.addThread(job) once per job; thread->startJob() on each (the caller may work meanwhile);
//   pool.waitAll(); then destroy the pool or releaseThreads(), which deletes the jobs and hands the threads
//   back to the cache, where they keep waiting on their condition variable for the next pool.
// emptyIdleThreadCache() stops and joins every cached thread (plug-in instance teardown, module unload).
//
// Threads: one owner thread drives a pool; the jobs run on the persistent threads. A thread's busy flag,
// the jobs' error records and the pool's waiting flag change only under the pool's unfair lock; the
// done/waiting handshake is set and tested under it, so waitAll never misses the end of a job.
// Cost: a job start is one lock and one signal; waitAll sleeps only while some thread is busy.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CThread.h"
#include "Platform/CUnfairLock.h"

namespace qel {

struct CErrorTrace;
class CPersistentThread;
class CWorkerThreadPool;

// A job. run() does the work on a persistent thread; its error record stays in `error` until waitAll
// takes it (a job deleted with an error still in it frees the record).
class CWorkerThread : public CCheckedObject {
public:
    CWorkerThread() = default;
    ~CWorkerThread() override;
    [[nodiscard]] virtual CErrorTrace* run() = 0;

    CErrorTrace* error = nullptr;
    CPersistentThread* thread = nullptr;
};

class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;
    // Marks the thread busy and wakes it to run its job.
    virtual void startJob() = 0;
};

// A thread that runs one job per signal, for the pool it is lent to, and waits in the idle-thread cache in
// between. Deleting it stops and joins it, deletes its job and every thread chained after it.
class CPersistentThread final : public CPersistentThreadBase {
public:
    CPersistentThread();
    ~CPersistentThread() override;
    [[nodiscard]] CErrorTrace* run() override;
    void startJob() override;

    CWorkerThread* getJob() const { return job; }
    bool isBusy() const { return busy; }

private:
    friend class CWorkerThreadPool;
    friend void emptyIdleThreadCache();
    friend CPersistentThread* takeIdleThread();
    friend int32_t idleThreadCount();

    CPersistentThread* nextIdle = nullptr;
    CWorkerThreadPool* pool = nullptr;
    CWorkerThread* job = nullptr;
    bool busy = false;
};

class CWorkerThreadPool {
public:
    CWorkerThreadPool() = default;
    ~CWorkerThreadPool();
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // Binds job to an idle or new persistent thread and adds that thread to the pool. The pool owns the job
    // from here on, also when no thread can be started (then the job is deleted and the error returned).
    [[nodiscard]] CErrorTrace* addThread(CWorkerThread* job);
    // Waits until no thread of the pool is busy. Then, with returnErrors, returns the first job error in
    // pool order (the others stay with their jobs); without, logs and frees every job error and returns
    // null.
    [[nodiscard]] CErrorTrace* waitAll(bool returnErrors);
    // waitAll(false), then deletes the jobs and returns the threads to the idle-thread cache.
    void releaseThreads();

    int32_t getThreadCount() const { return threadCount; }
    CPersistentThread* getThread(int32_t index) const { return threads[index]; }

private:
    friend class CPersistentThread;

    platform::CUnfairLock lock;
    CPtrArray<CPersistentThread> threads;
    int32_t threadCount = 0;
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool waiting = false;
};

// Stops, joins and deletes every thread of the idle-thread cache.
void emptyIdleThreadCache();
// Threads waiting in the cache (for tests and diagnostics).
int32_t idleThreadCount();

}  // namespace qel
