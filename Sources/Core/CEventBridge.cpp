// Event bridges: the bridge owner's performance of posted calls, the per-thread queues of posted calls and
// the bridge that posts into them.
#include "Core/CEventBridge.h"

#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"

namespace qel {

// --- The owner ---

CObjectEventBridgeHandler::~CObjectEventBridgeHandler() {
    if (!hasNoBridge) delete eventBridge;
    eventBridge = nullptr;
}

void CObjectEventBridgeHandler::openThreadBridge() {
    if (!hasNoBridge) return;
    eventBridge = new CThreadEventBridge(this);
    bridgeThread = std::this_thread::get_id();
    hasNoBridge = false;
}

void CObjectEventBridgeHandler::unlistenAll() {
    if (!hasNoBridge && eventBridge != nullptr) static_cast<CThreadEventBridge*>(eventBridge)->close();
    CObject::unlistenAll();
}

CErrorTrace* CObjectEventBridgeHandler::runPostedEvent(CEventParams& params) {
    auto* listenerParam = params.find("listener");
    if (listenerParam == nullptr) return nullptr;
    // A full name is an absolute path; the root's own full name is empty.
    const CString listenerName = listenerParam->value.getString();
    CObject* listener = listenerName.isEmpty() ? root : findObject(listenerName);
    if (listener == nullptr) return nullptr;
    // Another object has taken the name since the call was posted.
    if (params.getInt("listener-id") != listener->hubObjectId) return nullptr;
    const CString handlerName = params.getString("listener-proc");
    if (CErrorTrace* error = listener->runEvent(handlerName, params))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// --- Queues ---

struct CPostedCallQueue::CPostedCall {
    CPostedCall* next = nullptr;
    CThreadEventBridge* bridge = nullptr;
    uint64_t serial = 0;
    CEventParams params;

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) { poolFree(block); }
};

// The thread's reference to its queue, given up when the thread ends.
struct CPostedCallQueue::CThreadHolder {
    CPostedCallQueue* queue = nullptr;
    ~CThreadHolder() {
        if (queue == nullptr) return;
        queue->close();
        queue->release();
    }
};

CPostedCallQueue* CPostedCallQueue::ofCurrentThread() {
    thread_local CThreadHolder holder;
    // From the system, not the pool: the holder of a thread that outlives the framework (a host's thread
    // after the module's unload handed the pool back) still closes its queue when the thread ends.
    if (holder.queue == nullptr) holder.queue = new CPostedCallQueue(std::this_thread::get_id());
    return holder.queue;
}

CPostedCallQueue::~CPostedCallQueue() {
    while (head != nullptr) {
        CPostedCall* call = head;
        head = call->next;
        delete call;
    }
}

void CPostedCallQueue::release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete this;
}

void CPostedCallQueue::setWakeHandler(CWakeFunc wakeFunc, void* userData) {
    std::lock_guard<std::mutex> lock(mutex);
    wake = wakeFunc;
    wakeData = userData;
}

int32_t CPostedCallQueue::pendingCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

CErrorTrace* CPostedCallQueue::enqueue(CThreadEventBridge* bridge, const CEventParams& params) {
    // The copy is made before taking the lock: it allocates.
    auto* call = new CPostedCall();
    call->bridge = bridge;
    call->params = params;
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) {
        delete call;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CThreadEventBridge_post_ThreadEnded The thread of the event "
                                       "bridge has ended."));
    }
    if (!bridge->isOpen) {
        delete call;  // the owner is going away: nothing of it runs any more
        return nullptr;
    }
    call->serial = nextSerial++;
    if (tail != nullptr)
        tail->next = call;
    else
        head = call;
    tail = call;
    ++count;
    if (wake != nullptr) wake(wakeData);
    return nullptr;
}

void CPostedCallQueue::dropCallsOf(CThreadEventBridge* bridge) {
    CPostedCall* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        CPostedCall* previous = nullptr;
        for (CPostedCall* call = head; call != nullptr;) {
            CPostedCall* next = call->next;
            if (call->bridge == bridge) {
                (previous != nullptr ? previous->next : head) = next;
                if (tail == call) tail = previous;
                --count;
                call->next = dropped;
                dropped = call;
            } else {
                previous = call;
            }
            call = next;
        }
    }
    while (dropped != nullptr) {
        CPostedCall* next = dropped->next;
        delete dropped;
        dropped = next;
    }
}

void CPostedCallQueue::close() {
    CPostedCall* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        wake = nullptr;
        dropped = head;
        head = tail = nullptr;
        count = 0;
    }
    while (dropped != nullptr) {
        CPostedCall* next = dropped->next;
        delete dropped;
        dropped = next;
    }
}

int32_t CPostedCallQueue::drain() {
    if (std::this_thread::get_id() != thread) return 0;
    uint64_t last = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (head == nullptr) return 0;
        last = tail->serial;  // calls posted by the calls performed now wait for the next drain
    }
    int32_t performed = 0;
    for (;;) {
        CPostedCall* call = nullptr;
        CObjectEventBridgeHandler* owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (head == nullptr || head->serial > last) break;
            call = head;
            head = call->next;
            if (head == nullptr) tail = nullptr;
            --count;
            owner = call->bridge->owner;
        }
        if (CErrorTrace* error = owner->runPostedEvent(call->params)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
        delete call;
        ++performed;
    }
    return performed;
}

// --- The bridge ---

CThreadEventBridge::CThreadEventBridge(CObjectEventBridgeHandler* ownerObject)
    : owner(ownerObject), queue(CPostedCallQueue::ofCurrentThread()) {
    queue->retain();
}

CThreadEventBridge::~CThreadEventBridge() {
    close();
    queue->release();
}

CErrorTrace* CThreadEventBridge::post(const CEventParams& params) {
    // No object name in the context: this may run on any thread, and the owner's attributes belong to the
    // owner's thread.
    return passErrorContext(queue->enqueue(this, params), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

void CThreadEventBridge::close() {
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        isOpen = false;
    }
    queue->dropCallsOf(this);
}

}  // namespace qel
