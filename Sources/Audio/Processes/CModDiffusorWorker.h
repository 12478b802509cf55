// The background thread that regenerates diffusor responses. Audio threads never generate, load or destroy
// a response after a module's first one: they publish a change in the exchange of the diffusor's channel
// group and submit the group here, and give responses they no longer play back here to be destroyed; the
// worker builds the group's newest change into kernels (generation, partitions, FFT plans), one per changed
// channel, and leaves them in the group's result, from which the audio thread takes them at a block
// boundary (CModDiffusorGroup.h).
//
// Threads: submit and retire may be called from any thread, the audio thread included: each is one
// compare-and-swap push onto a lock-free list and one semaphore post, no lock, no allocation. Everything else
// of the work happens on the worker thread. The worker starts with the first channel (addUser) and stops
// with the last (removeUser, which waits for it to finish what was submitted), or at shutdown(). Channels
// may come and go on several threads at once: a new user is never handed the worker that the last user's
// removal is stopping. A fork waits until no worker is being started or stopped; in the child, where the
// worker thread does not exist, the next get() starts a new thread that takes over the lists.
// Cost: per request, one response generation and convolver load; requests that arrive faster than the worker
// builds them collapse to the newest.
#pragma once
#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>

#include "DSP/CDiffusorResponse.h"

namespace qel {

class CDiffusorKernel;
class CModDiffusorGroup;

class CDiffusorWorker {
public:
    // The process's worker while it has users (started again when shutdown() stopped it under them, or a
    // fork left it without its thread); null when there is none or no thread can be started (the callers
    // then do the work themselves).
    static CDiffusorWorker* get();
    // A channel comes or goes: the first starts the worker, the last stops it (off the audio thread: it
    // starts or joins a thread).
    static void addUser();
    static void removeUser();
    // Stops the worker after it has done everything submitted (module unload, end of a test process).
    static void shutdown();

    void submit(CModDiffusorGroup* group);
    void retire(CDiffusorKernel* kernel);

    // Blocks until everything submitted so far is done (tests and benchmarks; never on the audio thread).
    void waitIdle();
    // Tests: while held, the worker starts nothing submitted (it finishes what it runs), as a worker that a
    // busy machine keeps without a core would. Any thread; a stopping worker is no longer held.
    static void holdForTests(bool held);

    CDiffusorWorker();
    ~CDiffusorWorker();
    CDiffusorWorker(const CDiffusorWorker&) = delete;
    CDiffusorWorker& operator=(const CDiffusorWorker&) = delete;

private:
    void run();
    void drain();
    // Takes the process's worker away (null when none) so that it can be deleted outside the lock. Under
    // the lifetime lock.
    static CDiffusorWorker* detachLocked();

    std::atomic<CModDiffusorGroup*> m_jobs{nullptr};
    std::atomic<CDiffusorKernel*> m_retired{nullptr};
    std::atomic<int64_t> m_outstanding{0};
    std::atomic<bool> m_stop{false};
    std::counting_semaphore<> m_wake{0};
    CDiffusorResponse m_scratch;  // the generator's work arrays, reused for every request
    std::thread m_thread;
};

}  // namespace qel
