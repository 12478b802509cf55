/*
 * Puts the platform thread calls onto POSIX threads. startPlatformThread allocates a small record
 * holding the entry and its argument and passes it to pthread_create with threadMain as the start
 * routine. The new thread copies the record and frees it before calling the entry; when creation
 * fails, the starting thread frees it instead. A handle is the pthread_t value stored in a 64-bit
 * integer, and joinPlatformThread and currentPlatformThread convert between the two.
 */
#include "Platform/CPlatformThread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>

// The handle casts assume the pthread_t value survives the trip through uint64_t; where it would
// not fit, the build stops here.
static_assert(sizeof(pthread_t) <= sizeof(qel::platform::CPlatformThreadHandle),
              "a thread handle must fit the opaque handle");

namespace qel::platform {

namespace {

struct CThreadStart {
    CPlatformThreadEntry entry;
    void* argument;
};

void* threadMain(void* raw)
{
    // The start record was allocated by startPlatformThread; the new thread takes it over.
    CThreadStart* start = static_cast<CThreadStart*>(raw);
    // The record is copied first so it can be freed before the entry runs, which may take the
    // thread's whole life.
    const CThreadStart copy = *start;
    delete start;
    copy.entry(copy.argument);
    return nullptr;
}

int createThread(bool realTime, CThreadStart* start, pthread_t& thread, bool& attributesFailed)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        attributesFailed = true;
        return -1;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    if (realTime) {
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_RR);
        sched_param parameters{};
        // Round-robin at the highest priority the system allows for that policy.
        parameters.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_attr_setschedparam(&attributes, &parameters);
        pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    }
    // The attributes are destroyed whether or not creation succeeded; the new thread does not need
    // them afterwards.
    const int result = pthread_create(&thread, &attributes, threadMain, start);
    pthread_attr_destroy(&attributes);
    return result;
}

}  // namespace

CThreadStartStatus startPlatformThread(CPlatformThreadEntry entry, void* argument, bool realTime,
                                       CPlatformThreadHandle& handle)
{
    CThreadStart* start = new CThreadStart{entry, argument};
    pthread_t thread{};
    bool attributesFailed = false;
    int result = createThread(realTime, start, thread, attributesFailed);
    // Only a real-time start refused with EPERM is retried, with normal scheduling. The same
    // record is reused, since a failed create never ran threadMain.
    if (result == EPERM && realTime)
        result = createThread(false, start, thread, attributesFailed);
    if (result != 0) {
        delete start;
        return attributesFailed ? CThreadStartStatus::attributesFailed : CThreadStartStatus::createFailed;
    }
    handle = CPlatformThreadHandle(thread);
    return CThreadStartStatus::started;
}

void joinPlatformThread(CPlatformThreadHandle handle)
{
    pthread_join(pthread_t(handle), nullptr);
}

CPlatformThreadHandle currentPlatformThread()
{
    return CPlatformThreadHandle(pthread_self());
}

bool registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)())
{
    return pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace qel::platform
