// Starting and joining system threads. The framework's CThread (Core/CThread.h) builds its named,
// signalled threads on these three calls; nothing here knows about names, signals or error records.
//
// A real-time start asks for round-robin scheduling at its highest priority with system-wide contention.
// Systems that refuse that to an unprivileged process (Linux answers EPERM without the capability or an
// rtprio limit) get the thread started with normal scheduling instead, silently: audio hosts on Linux run
// plug-ins without real-time rights all the time, and a thread at normal priority still does its work.
//
// Threads: any thread may start a thread; a thread is joined once, by one other thread.
// Cost: one system thread creation per start; a join blocks until the thread's entry function returns.
#pragma once
#include <cstdint>

namespace qel::platform {

// Opaque handle of a started thread, comparable as an unsigned 64-bit value.
using CPlatformThreadHandle = uint64_t;
using CPlatformThreadEntry = void (*)(void* argument);

enum class CThreadStartStatus {
    started,
    attributesFailed,  // the thread attributes could not be set up; nothing was started
    createFailed,      // the system refused to create the thread
};

// Runs entry(argument) on a new joinable thread and stores its handle.
CThreadStartStatus startPlatformThread(CPlatformThreadEntry entry, void* argument, bool realTime,
                                       CPlatformThreadHandle& handle);
// Waits until the thread's entry function has returned and releases the thread.
void joinPlatformThread(CPlatformThreadHandle handle);
// The handle of the calling thread.
CPlatformThreadHandle currentPlatformThread();

// Handlers around fork(): prepare runs in the forking thread before the fork, parent and child after it in
// the parent and in the child (where only the forking thread exists). Each may be null. Registered for the
// life of the process; false when the system refused.
bool registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace qel::platform
