// The event hub: the process-wide hub registry, sender records with their listener sets, and delivery with
// its per-sender queue of direct calls.
#include "Core/CEventHub.h"

#include <new>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"

namespace qel {

namespace {

// Every live hub by number. Never destroyed: a hub may outlive static destruction at unload.
struct CHubRegistry {
    std::recursive_mutex mutex;
    CIntMap<CEventHub*> hubs;
    int32_t lastId = 0;
};

CHubRegistry& hubRegistry() {
    // Static storage, never destroyed (and no heap block left behind when the module is unloaded).
    alignas(CHubRegistry) static unsigned char storage[sizeof(CHubRegistry)];
    static CHubRegistry* registry = new (storage) CHubRegistry();
    return *registry;
}

int32_t reserveHubId() {
    CHubRegistry& registry = hubRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    return ++registry.lastId;
}

void enterHub(CEventHub* hub) {
    CHubRegistry& registry = hubRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    if (hub->id > registry.lastId) registry.lastId = hub->id;
    auto* node = registry.hubs.getOrAdd(hub->id);
    if (node->value == nullptr) node->value = hub;
}

void leaveHub(CEventHub* hub) {
    CHubRegistry& registry = hubRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto* node = registry.hubs.find(hub->id);
    if (node != nullptr && node->value == hub) registry.hubs.remove(node);
}

}  // namespace

CEventHub::CEventHub() : id(reserveHubId()) { enterHub(this); }

CEventHub::CEventHub(int32_t hubId) : id(hubId) { enterHub(this); }

CEventHub::~CEventHub() {
    leaveHub(this);
    for (auto& node : senders) delete node.value;
    senders.clear();
}

// --- Sender records ---

CEventHub::CSender* CEventHub::acquireSender(const CString& senderName, bool create) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    CSender* sender = nullptr;
    if (create) {
        auto* node = senders.getOrAdd(senderName);
        if (node->value == nullptr) node->value = new CSender();
        sender = node->value;
    } else {
        auto* node = senders.find(senderName);
        if (node == nullptr) return nullptr;
        sender = node->value;
    }
    ++sender->refCount;
    return sender;
}

void CEventHub::releaseSender(const CString& senderName, CSender* sender, int32_t listenerChange) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    sender->refCount += listenerChange - 1;
    if (sender->refCount > 0) return;
    if (auto* node = senders.find(senderName); node != nullptr && node->value == sender) senders.remove(node);
    delete sender;
}

// --- Listeners ---

void CEventHub::addListener(CObject* listener, const CString& handlerName, const CString& senderName,
                            const CString& eventName, const CEventHandlerEntry& entry) {
    CSender* sender = acquireSender(senderName, true);
    int32_t added = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(sender->mutex);
        CListenerSet& listeners = sender->events.getOrAdd(eventName)->value;
        auto* node = listeners.find(listener);
        if (node == nullptr) {
            node = listeners.getOrAdd(listener);
            added = 1;
        }
        node->value.entry = entry;
        node->value.handlerName = handlerName;
    }
    releaseSender(senderName, sender, added);
}

void CEventHub::removeListener(CObject* listener, const CString& senderName, const CString& eventName) {
    CSender* sender = acquireSender(senderName, false);
    if (sender == nullptr) return;
    int32_t removed = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(sender->mutex);
        auto* event = sender->events.find(eventName);
        auto* node = event != nullptr ? event->value.find(listener) : nullptr;
        if (node != nullptr) {
            // The listener may be going away: none of its waiting calls may run, whatever their event.
            bool othersWaiting = false;
            for (int32_t i = sender->runPos; i < sender->callCount; ++i) {
                CQueuedCall& call = sender->calls[i];
                if (call.listener == listener)
                    call.cancelled = 1;
                else if (!call.cancelled)
                    othersWaiting = true;
            }
            if (!othersWaiting) sender->callCount = sender->runPos = 0;
            event->value.remove(node);
            if (event->value.isEmpty()) sender->events.remove(event);
            removed = 1;
        }
    }
    releaseSender(senderName, sender, -removed);
}

// --- Delivery ---

CErrorTrace* CEventHub::dispatch(const CString& senderName, const CString& eventName, CEventParams& params,
                                 bool forceAsync) {
    CSender* sender = acquireSender(senderName, false);
    if (sender == nullptr) return nullptr;  // nobody listens
    params.getOrAdd("sender")->value.setFromString(senderName);
    params.getOrAdd("event-name")->value.setFromString(eventName);

    const std::thread::id self = std::this_thread::get_id();
    CErrorTrace* error = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(sender->mutex);
        if (auto* event = sender->events.find(eventName)) {
            for (auto& node : event->value) {
                CObject* listener = node.key;
                std::thread::id thread;
                CObjectEventBridge* bridge = nullptr;
                if (listener->findEventBridge(&thread, &bridge) == nullptr) continue;  // under no bridge
                if (thread == self && !forceAsync) {
                    CQueuedCall& call = sender->calls.addNew(sender->callCount);
                    call.listener = listener;
                    call.handler = node.value.entry.handler;
                    call.paramHandler = node.value.entry.paramHandler;
                    call.takesParams = node.value.entry.takesParams ? 1 : 0;
                    call.thread = self;
                    call.cancelled = 0;
                    continue;
                }
                if (bridge == nullptr) continue;
                params.getOrAdd("listener")->value.setFromString(listener->getFullName());
                params.getOrAdd("listener-id")->value.setInt(listener->hubObjectId);
                params.getOrAdd("listener-proc")->value.setFromString(node.value.handlerName);
                error = bridge->post(params);
                if (error != nullptr) break;  // what was queued so far stays queued
            }
        }
    }
    if (error == nullptr) error = runQueuedCalls(sender, params);
    releaseSender(senderName, sender, 0);
    return error;
}

CErrorTrace* CEventHub::runQueuedCalls(CSender* sender, CEventParams& params) {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        std::lock_guard<std::recursive_mutex> lock(sender->mutex);
        while (sender->runPos < sender->callCount && sender->calls[sender->runPos].cancelled) ++sender->runPos;
        if (sender->runPos >= sender->callCount) {
            sender->callCount = sender->runPos = 0;
            return nullptr;
        }
        int32_t i = sender->runPos;
        while (i < sender->callCount && (sender->calls[i].cancelled || sender->calls[i].thread != self)) ++i;
        if (i == sender->callCount) return nullptr;  // the rest belongs to other threads

        // A copy: a nested delivery may grow (and move) the queue while the handler runs.
        const CQueuedCall call = sender->calls[i];
        sender->calls[i].cancelled = 1;
        if (i == sender->runPos) ++sender->runPos;
        CErrorTrace* error = nullptr;
        if (call.takesParams) {
            if (call.paramHandler != nullptr) error = call.paramHandler(call.listener, &params);
        } else if (call.handler != nullptr) {
            error = call.handler(call.listener);
        }
        if (sender->runPos >= sender->callCount) {
            sender->callCount = sender->runPos = 0;
            return error;
        }
        if (error != nullptr) return error;  // the rest waits for this sender's next delivery here
    }
}

CErrorTrace* CEventHub::dispatchToHub(int32_t hubId, const CString& senderName, const CString& eventName,
                                      CEventParams& params) {
    CHubRegistry& registry = hubRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto* node = registry.hubs.find(hubId);
    if (node == nullptr) return nullptr;
    return node->value->dispatch(senderName, eventName, params, true);
}

bool CEventHub::isLiveHub(int32_t hubId, const CEventHub* hub) {
    CHubRegistry& registry = hubRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    auto* node = registry.hubs.find(hubId);
    return node != nullptr && node->value == hub;
}

// --- Diagnostics ---

int32_t CEventHub::senderCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return senders.count();
}

int32_t CEventHub::queuedCallCount(const CString& senderName) {
    CSender* sender = acquireSender(senderName, false);
    if (sender == nullptr) return -1;
    int32_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(sender->mutex);
        count = sender->callCount;
    }
    releaseSender(senderName, sender, 0);
    return count;
}

}  // namespace qel
