// CEventHub: the record of one object tree's event traffic. Every tree made for a plug-in instance or an
// editor has one, owned by its root; the shared tree has none. The hub holds every subscription of its tree
// (by sender full name, then event name, then listener) and delivers raised events: to listeners on the
// raising thread through a per-sender queue of direct calls, to listeners of other threads through their
// event bridges. Objects joining the tree draw their `hubObjectId` from the hub's counter, which tells a
// recreated object apart from the one that had its name.
//
// Threads: any thread may add or remove listeners and dispatch. The hub mutex guards the sender map and the
// records' reference counts; each sender record's mutex guards its listeners and queue. The two are never
// held together (the count keeps a record alive in between). Direct calls run with the sender record's
// recursive mutex held, so the raising thread may raise, listen and unlisten again from a handler, and other
// threads touching that sender wait. takeObjectId holds the unfair lock for an increment only.
//
// Costs: a delivery is one map search per level plus one queue item per direct listener; the queue keeps
// one item inline, so a single direct listener costs no allocation. Hubs are numbered in a process-wide
// registry (one map insert at construction, one removal at destruction).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Core/CArray.h"
#include "Core/CClassMeta.h"
#include "Core/CNameMap.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CObject;
class CEventParams;
struct CErrorTrace;

class CEventHub {
public:
    // A listener of one event of one sender: its handler entry and the name it is registered under.
    struct CListener {
        CEventHandlerEntry entry;
        CString handlerName;
    };
    using CListenerSet = CAddrMap<CObject, CListener>;

    // One direct call waiting in a sender's queue.
    struct CQueuedCall {
        CObject* listener;
        CEventHandlerFunc handler;
        CEventParamHandlerFunc paramHandler;
        uint8_t takesParams;
        std::thread::id thread;  // the thread that queued it, the only one that runs it
        uint8_t cancelled;       // cancelled by an unsubscription, or already run
    };

    // Everything the hub knows of one sender full name.
    struct CSender {
        std::recursive_mutex mutex;       // guards everything below
        int32_t refCount = 0;             // listeners plus operations in progress (under the hub mutex)
        CNameMap<CListenerSet> events;    // event name -> listeners
        CArrayStorage<CQueuedCall> calls;  // queue of direct calls, one inline
        int32_t callCount = 0;
        int32_t runPos = 0;               // next item to consider when running the queue

        static void* operator new(size_t size) { return poolAllocate(size); }
        static void operator delete(void* block) { poolFree(block); }
    };

    // Takes the next number of the process-wide hub registry (1, 2, ...) and enters the hub there.
    CEventHub();
    // Enters the hub under a number of the caller's choice (tests and fixed numbering); later hubs are
    // numbered after the largest number given so far. A number already in use stays with its first hub.
    explicit CEventHub(int32_t hubId);
    // Leaves the registry, then frees every sender record.
    ~CEventHub();
    CEventHub(const CEventHub&) = delete;
    CEventHub& operator=(const CEventHub&) = delete;

    // The next object number of the tree (0, 1, 2, ...).
    int32_t takeObjectId() {
        platform::CUnfairLockGuard guard(idLock);
        return nextObjectId++;
    }

    // Subscribes `listener` to `eventName` of the sender `senderName`; a listener already there gets the
    // new entry and handler name.
    void addListener(CObject* listener, const CString& handlerName, const CString& senderName,
                     const CString& eventName, const CEventHandlerEntry& entry);
    // Cancels one subscription, together with every call still queued for `listener` by that sender.
    void removeListener(CObject* listener, const CString& senderName, const CString& eventName);
    // Delivers an event raised by `senderName`: direct calls for listeners whose bridge belongs to this
    // thread (unless forceAsync), posts through the bridge for the others; listeners under no bridge get
    // nothing. Fills "sender" and "event-name" (and the listener fields of each post) into params.
    [[nodiscard]] CErrorTrace* dispatch(const CString& senderName, const CString& eventName, CEventParams& params,
                          bool forceAsync);

    // For code that keeps only a hub number: delivers with forceAsync set while holding the registry lock,
    // so the hub cannot go away meanwhile. An unknown number delivers nothing and succeeds.
    [[nodiscard]] static CErrorTrace* dispatchToHub(int32_t hubId, const CString& senderName, const CString& eventName,
                                      CEventParams& params);

    // True while `hub` is the live hub numbered `hubId`: code that kept a tree's root and hub from an
    // earlier turn learns whether that tree still exists (the root owns the hub).
    static bool isLiveHub(int32_t hubId, const CEventHub* hub);

    // Diagnostics and tests: sender records alive, and the queue length of one sender (-1 without record).
    int32_t senderCount();
    int32_t queuedCallCount(const CString& senderName);

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) { poolFree(block); }

    const int32_t id;

private:
    // Finds (or with `create`, adds) the record of a sender and counts one more user; null when absent.
    CSender* acquireSender(const CString& senderName, bool create);
    // Counts one user less and adds listenerChange (+1 a listener joined, -1 one left); at zero the record
    // is removed and freed.
    void releaseSender(const CString& senderName, CSender* sender, int32_t listenerChange);
    // Runs the calls this thread queued in a sender's queue, first in first out.
    [[nodiscard]] static CErrorTrace* runQueuedCalls(CSender* sender, CEventParams& params);

    platform::CUnfairLock idLock;
    int32_t nextObjectId = 0;
    std::recursive_mutex mutex;       // guards senders and every record's refCount
    CNameMap<CSender*> senders;
};

}  // namespace qel
