// Attribute storage of CObject: setting values, the typed store, the handler call with its per-value cache
// and deferred queue, draining the queue, and handing changes to followers.
#include "Core/CObject.h"

namespace qel {

// --- Setting ---

// Every setter: store the value, run or queue its handler, then tell the followers (not when the handler
// failed). Read-only objects and empty names are ignored.
template <typename Store>
CErrorTrace* CObject::storeAttr(const CString& name, bool runNow, Store store) {
    if (isReadOnly || name.isEmpty()) return nullptr;
    CAttrValue& value = attrs.getOrAdd(name)->value;
    store(value);
    if (CErrorTrace* error = callAttrHandler(name, &value, runNow))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = notifyFollowers(name, value))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// setAttrString and setAttrValue, which expand brace references first, live in CObjectBraces.cpp.

CErrorTrace* CObject::setAttribute(CObject*, const CString& name, const CAttrValue& value) {
    return passErrorContext(setAttrValue(name, value, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Typed store ---

CErrorTrace* CObject::storeTypedAttr(const CString& name, int32_t number, bool runNow) {
    return storeAttr(name, runNow, [number](CAttrValue& value) { value.setInt(number); });
}

CErrorTrace* CObject::storeTypedAttr(const CString& name, double number, bool runNow) {
    return storeAttr(name, runNow, [number](CAttrValue& value) { value.setDouble(number); });
}

CErrorTrace* CObject::storeTypedAttr(const CString& name, void* pointer, bool runNow) {
    return storeAttr(name, runNow, [pointer](CAttrValue& value) { value.setPointer(pointer); });
}

CErrorTrace* CObject::setAttrInt(const CString& name, int32_t value, bool runNow) {
    return passErrorContext(storeTypedAttr(name, value, runNow), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CObject::setAttrDouble(const CString& name, double value, bool runNow) {
    return passErrorContext(storeTypedAttr(name, value, runNow), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CObject::setAttrPointer(const CString& name, void* value, bool runNow) {
    return storeTypedAttr(name, value, runNow);
}

// --- Handlers: now, or queued ---

CErrorTrace* CObject::callAttrHandler(const CString& name, CAttrValue* value, bool runNow) {
    if (!(value->flags & CAttrValue::isHandlerKnown)) {
        value->cachedHandler = findAttrHandler(attrHandlers, name);
        value->flags |= CAttrValue::isHandlerKnown;
    }
    if (value->cachedHandler == nullptr) return nullptr;
    if (!runNow) {
        if (value->flags & CAttrValue::isPending) return nullptr;
        value->nextPending = pendingAttrValues;
        pendingAttrValues = value;
        value->flags |= CAttrValue::isPending;
        return nullptr;
    }
    return passErrorContext(value->cachedHandler(this, value), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CObject::setAttrs(const CAttrMap& map, bool runPendingNow) {
    if (isReadOnly) return nullptr;
    for (auto& attr : map) {
        if (CErrorTrace* error = setAttrValue(attr.key, attr.value, false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (runPendingNow) {
        if (CErrorTrace* error = runPendingAttrHandlers())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CObject::runPendingAttrHandlers() {
    if (isReadOnly) return nullptr;
    CAttrValue* value = pendingAttrValues;
    pendingAttrValues = nullptr;
    while (value != nullptr) {
        CAttrValue* next = value->nextPending;
        value->flags &= ~CAttrValue::isPending;
        if (value->cachedHandler != nullptr) {
            if (CErrorTrace* error = value->cachedHandler(this, value)) {
                // The values not reached leave the queue; drop their marks too, so that setting them again
                // queues their handlers instead of finding them "already queued" forever.
                for (CAttrValue* rest = next; rest != nullptr; rest = rest->nextPending)
                    rest->flags &= ~CAttrValue::isPending;
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            }
        }
        value = next;
    }
    return nullptr;
}

// --- Followers ---

CErrorTrace* CObject::notifyAttrListeners(const CString& name, const CAttrValue& value) {
    if (attrFollowers.isEmpty()) return nullptr;
    // A follower's handler may change the follow links, so walk a snapshot of the followers and look each
    // one up again before telling it.
    CPtrArray<CObject> followers;
    int32_t count = 0;
    for (auto& entry : attrFollowers) followers.add(count, entry.key);
    for (int32_t i = 0; i < count; ++i) {
        auto* entry = attrFollowers.find(followers[i]);
        if (entry == nullptr) continue;
        if (entry->value.isEmpty()) {
            // A whole-scheme follower takes every attribute but the name and the scheme itself.
            if (name == "full-name" || name == "scheme") continue;
            if (CErrorTrace* error = followers[i]->setAttribute(this, name, value))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            continue;
        }
        auto* mapped = entry->value.find(name);
        if (mapped == nullptr) continue;
        const CString targetName = mapped->value;
        if (CErrorTrace* error = followers[i]->setAttribute(this, targetName, value))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

}  // namespace qel
