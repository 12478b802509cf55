// The object's side of named events: running a handler by name, raising events through the tree's hub, and
// the subscriptions an object records in `listenRegs`.
#include <cstdio>

#include "Core/CErrorTrace.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"

namespace qel {

CErrorTrace* CObject::runEvent(const CString& eventName, CEventParams& params) {
    const CEventHandlerEntry* entry = findEventHandler(eventHandlers, eventName);
    if (entry == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_runEvent_UnknownEvent Unknown event '%1'."), eventName);
    if (entry->takesParams) {
        if (CErrorTrace* error = entry->paramHandler(this, &params))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        return nullptr;
    }
    if (CErrorTrace* error = entry->handler(this))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CObject::runEvent(const CString& eventName) {
    // A handler that takes parameters gets an empty set (an empty map holds no memory).
    CEventParams params;
    return runEvent(eventName, params);
}

CErrorTrace* CObject::fireEventArgs(const CString& eventName, CEventParams& params, bool forceAsync) {
    if (eventHub == nullptr) return nullptr;
    // A copy of the name: a handler may rename or destroy this object during the delivery.
    const CString senderName = getFullName();
    CEventHub* hub = eventHub;
    if (CErrorTrace* error = hub->dispatch(senderName, eventName, params, forceAsync))
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, senderName);
    return nullptr;
}

CErrorTrace* CObject::fireEvent(const CString& eventName, bool forceAsync) {
    CEventParams params;
    return fireEventArgs(eventName, params, forceAsync);
}

namespace {

// "Event handler '<name>' not found in listenObject()." and, when the listener has a name, " // <name>":
// the message part is cut at 1023 bytes, the whole line at 1279.
void logMissingHandler(const CString& handlerName, const CString& listenerName) {
    const CByteArray handler = handlerName.toUtf8();
    char message[1024];
    std::snprintf(message, sizeof message, "Event handler '%s' not found in listenObject().",
                  reinterpret_cast<const char*>(handler.items()));
    if (listenerName.isEmpty()) {
        writeLogLine(message, true);
        return;
    }
    const CByteArray listener = listenerName.toUtf8();
    char line[1280];
    std::snprintf(line, sizeof line, "%s // %s", message, reinterpret_cast<const char*>(listener.items()));
    writeLogLine(line, true);
}

}  // namespace

void CObject::listenObject(const CString& senderName, const CString& eventName, const CString& handlerName) {
    const CEventHandlerEntry* entry = findEventHandler(eventHandlers, handlerName);
    if (entry == nullptr) {
        logMissingHandler(handlerName, getFullName());
        return;
    }
    CHandlerMap& events = listenRegs.getOrAdd(senderName)->value;
    if (events.find(eventName) != nullptr) return;  // the first subscription keeps its handler
    events.getOrAdd(eventName)->value = *entry;
    if (eventHub != nullptr) eventHub->addListener(this, handlerName, senderName, eventName, *entry);
}

void CObject::unlistenObject(const CString& senderName, const CString& eventName) {
    auto* sender = listenRegs.find(senderName);
    if (sender == nullptr) return;
    auto* event = sender->value.find(eventName);
    if (event == nullptr) return;
    // The hub first: the names may be the very keys removed below.
    if (eventHub != nullptr) eventHub->removeListener(this, senderName, eventName);
    sender->value.remove(event);
    if (sender->value.isEmpty()) listenRegs.remove(sender);
}

void CObject::unlistenEvents() {
    for (auto& sender : listenRegs) {
        if (eventHub != nullptr) {
            for (auto& event : sender.value) eventHub->removeListener(this, sender.key, event.key);
        }
        sender.value.clear();
    }
}

}  // namespace qel
