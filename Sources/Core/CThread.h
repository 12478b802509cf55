// CThread: a named system thread with its own mutex, condition variable and signalled flag. runThread
// starts it on run(); stopThread sets a stop request, wakes it and joins it. A body that waits for work
// calls waitForSignal, which returns false once a stop was requested. An error record returned by run()
// is logged (showAppError) on the thread before it ends.
//
// Threads with a name are entered in a module-wide registry (handle to name) while they run.
//
// Threads: runThread and stopThread come from the owning thread (never from the thread itself); signal may
// come from any thread. A derived class whose run() uses its own fields stops the thread in its own
// destructor: the base destructor's stopThread comes too late for them.
// Cost: a start creates a system thread; a signal is one lock and one condition notify.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Platform/CPlatformThread.h"

namespace qel {

struct CErrorTrace;

class CThread : public CCheckedObject {
public:
    explicit CThread(const CString& name = CString());
    ~CThread() override;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread. realTime asks for round-robin scheduling at the highest priority; where the system
    // refuses that, the thread runs with normal scheduling. Fails when the thread is running already or
    // cannot be created.
    [[nodiscard]] CErrorTrace* runThread(bool realTime);
    // Requests a stop, wakes the thread and joins it; nothing when it is not running.
    void stopThread();
    // On the thread: blocks until signalled, clears the signal, and returns false once a stop was requested.
    bool waitForSignal();
    // Wakes the thread's waitForSignal.
    void signal();

    bool isRunning() const { return running; }
    bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    const CString& getName() const { return name; }

    // The thread's body.
    [[nodiscard]] virtual CErrorTrace* run() = 0;

private:
    static void threadEntry(void* self);

    platform::CPlatformThreadHandle handle = 0;
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
    bool running = false;
    std::atomic<bool> stopRequested{false};
    CString name;
};

// The module-wide registry of thread names (handles as the platform layer gives them).
void registerThreadName(platform::CPlatformThreadHandle handle, const CString& name);
void unregisterThreadName(platform::CPlatformThreadHandle handle);
// A copy of the name, or "" when the handle is not registered.
CString getThreadName(platform::CPlatformThreadHandle handle);
// Sets the registry up (idempotent); module-wide objects that stop threads at unload call it first, so that
// the registry outlives them.
void initThreadNameRegistry();

}  // namespace qel
