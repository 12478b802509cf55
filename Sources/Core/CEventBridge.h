// Event bridges over per-thread queues of posted calls.
//
// CObjectEventBridgeHandler is the object that owns a bridge: every object below it without a bridge of its
// own belongs to it, and handler calls posted for them arrive at its runPostedEvent on its thread, which
// finds the target again by full name and object number, so a call for an object that was destroyed (or
// destroyed and recreated under the same name) does nothing.
//
// CPostedCallQueue is the Linux transport: one queue per thread that owns bridges, drained by that thread.
// A host's run loop (or a main loop of our own) registers a wake function and calls drain when woken, e.g.
// setWakeHandler(wake the loop, &loop) once, then drain() after every turn of the loop; tests call drain
// themselves. CThreadEventBridge is the bridge of one owner over its thread's queue.
//
// Threads: post and setWakeHandler from any thread; drain, openThreadBridge, closing and destroying on the
// owning thread. A queue lives as long as its thread and as long as a bridge still holds it; posts after
// the thread has ended fail with an error record.
// Costs: a post copies the parameters into one pooled record under a short mutex; a drain takes records
// one at a time, so calls dropped while draining are never performed.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"

namespace qel {

class CThreadEventBridge;

class CObjectEventBridgeHandler : public CObject {
public:
    CObjectEventBridgeHandler() = default;
    // Frees the bridge opened by openThreadBridge.
    ~CObjectEventBridgeHandler() override;

    // Performs one posted call on the bridge's thread: the handler "listener-proc" of the object at
    // "listener" (the root of the tree when that is empty), when its object number is still "listener-id".
    [[nodiscard]] virtual CErrorTrace* runPostedEvent(CEventParams& params);
    // Closes the bridge (calls still waiting are dropped), then drops the subscriptions.
    void unlistenAll() override;

protected:
    // Makes this object the owner of a bridge over the calling thread's queue.
    void openThreadBridge();
};

class CPostedCallQueue {
public:
    using CWakeFunc = void (*)(void* userData);

    // The calling thread's queue, made on first use.
    static CPostedCallQueue* ofCurrentThread();

    // The function called (under the queue's lock, so keep it short) each time a call arrives, for a loop
    // that sleeps; null removes it.
    void setWakeHandler(CWakeFunc wake, void* userData);
    // Owning thread only: performs the calls that were waiting when the drain began, oldest first, and
    // returns how many ran. Handler errors are logged. Any other thread gets 0 and nothing runs.
    int32_t drain();
    int32_t pendingCount();
    std::thread::id getThread() const { return thread; }

private:
    friend class CThreadEventBridge;
    struct CPostedCall;
    struct CThreadHolder;

    explicit CPostedCallQueue(std::thread::id owner) : thread(owner) {}
    ~CPostedCallQueue();
    [[nodiscard]] CErrorTrace* enqueue(CThreadEventBridge* bridge, const CEventParams& params);
    // Drops the calls waiting for a bridge.
    void dropCallsOf(CThreadEventBridge* bridge);
    // The thread ended: drops every waiting call and refuses later posts.
    void close();
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    std::mutex mutex;
    CPostedCall* head = nullptr;
    CPostedCall* tail = nullptr;
    int32_t count = 0;
    uint64_t nextSerial = 0;
    bool closed = false;
    CWakeFunc wake = nullptr;
    void* wakeData = nullptr;
    std::atomic<int32_t> refs{1};  // the thread's own, plus one per bridge
    const std::thread::id thread;
};

class CThreadEventBridge final : public CObjectEventBridge {
public:
    // A bridge for `owner` over the calling thread's queue.
    explicit CThreadEventBridge(CObjectEventBridgeHandler* owner);
    ~CThreadEventBridge() override;

    // Queues a copy of params for the owner. After close the call is dropped (null result); after the
    // thread has ended it fails.
    [[nodiscard]] CErrorTrace* post(const CEventParams& params) override;
    // Drops the calls still waiting and every later post.
    void close();

    CPostedCallQueue* getQueue() const { return queue; }

private:
    friend class CPostedCallQueue;
    CObjectEventBridgeHandler* const owner;
    CPostedCallQueue* const queue;
    bool isOpen = true;  // under the queue's mutex
};

}  // namespace qel
