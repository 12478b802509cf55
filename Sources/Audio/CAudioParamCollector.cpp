#include "Audio/CAudioParamCollector.h"

#include <cstring>

#include "Audio/CAudioParamRegistryBase.h"
#include "Core/CClassRegistry.h"

namespace qel {

CAudioParamCollector::~CAudioParamCollector() {
    for (int32_t i = sharedParamCount - 1; i >= 0; --i) delete sharedParams[i];
    sharedParamCount = 0;
    remaps.clear();
    delete hostNotifications;
    hostNotifications = nullptr;
    for (int32_t i = 0; i < watchBlockCount; ++i) poolFree(watchBlocks[i]);
    watchBlockCount = 0;
    registryCount = 0;
    registryMap.clear();
    freeOwnedTreeNodes(params);
    delete pendingChanges;
    pendingChanges = nullptr;
}

CErrorTrace* CAudioParamCollector::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectByAttr(env, CString("env"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    started = false;
    holdCount = 0;
    changeDepth = 0;
    return nullptr;
}

// --- Parameters ----------------------------------------------------------------------------------------------

CAudioParam* CAudioParamCollector::getParam(const CString& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* node = params.getOrAdd(name);
    if (node->value == nullptr) node->value = new CAudioParam();
    CAudioParam* param = node->value;
    if (param->collector == nullptr) {
        param->name = &node->key;
        param->collector = this;
        if (started) offerParam(node->key, param);
    }
    return param;
}

void CAudioParamCollector::adoptParam(CAudioParam* param, const CString* name) {
    if (param->collector != nullptr) return;
    param->name = name;
    param->collector = this;
    if (started) offerParam(*name, param);
}

CAudioParam* CAudioParamCollector::getRemappedParam(const CString& name) {
    CString current = name;
    // addRemap refuses cycles; the bound only guards against a table filled some other way.
    for (int32_t steps = 0; steps <= remaps.count(); ++steps) {
        auto* node = remaps.find(current);
        if (node == nullptr) break;
        current = node->value;
    }
    return getParam(current);
}

bool CAudioParamCollector::isRemapped(const CString& name) {
    auto* node = remaps.find(name);
    return node != nullptr && (node->value.length != name.length || node->value.compare(name) != 0);
}

bool CAudioParamCollector::addRemap(const CString& oldName, const CString& newName) {
    CString current = newName;
    for (int32_t steps = 0; steps <= remaps.count(); ++steps) {
        if (current.length == oldName.length && current.compare(oldName) == 0) return false;
        auto* node = remaps.find(current);
        if (node == nullptr) break;
        current = node->value;
    }
    remaps.getOrAdd(oldName)->value = newName;
    return true;
}

void CAudioParamCollector::addSharedParam(const CString& fullName, CAppData* store, const CString& dataName) {
    auto* shared = new CSharedParam();
    sharedParams.add(sharedParamCount, shared);
    shared->init(this, fullName, store, dataName);
}

// --- Registries ----------------------------------------------------------------------------------------------

CAudioParamRegistryBase* CAudioParamCollector::findRegistry(const CString& fullName) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (int32_t i = 0; i < registryCount; ++i) {
        const CString& name = registries[i]->getFullName();
        if (name.length == fullName.length && name.compare(fullName) == 0) return registries[i];
    }
    return nullptr;
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    CRegistryList& list = registryMap.getOrAdd(-registry->hierarchy.length)->value;
    list.items.add(list.count, registry);
    rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* node = registryMap.find(-registry->hierarchy.length);
    if (node == nullptr) return;
    CRegistryList& list = node->value;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.items[i] != registry) continue;
        for (int32_t j = i + 1; j < list.count; ++j) list.items[j - 1] = list.items[j];
        --list.count;
        break;
    }
    rebuildRegistryList();
}

void CAudioParamCollector::rebuildRegistryList() {
    registryCount = 0;
    for (auto& node : registryMap)
        for (int32_t i = 0; i < node.value.count; ++i) registries.add(registryCount, node.value.items[i]);
}

void CAudioParamCollector::offerParam(const CString& name, CAudioParam* param) {
    for (int32_t i = 0; i < registryCount; ++i)
        if (registries[i]->isEnumerated && registries[i]->bindParam(name, param)) return;
    for (int32_t i = 0; i < registryCount; ++i)
        if (!registries[i]->isEnumerated) registries[i]->bindParam(name, param);
}

void CAudioParamCollector::bindAllParams() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (started) return;
    started = true;
    for (auto& node : params) offerParam(node.key, node.value);
    for (int32_t i = 0; i < registryCount; ++i) registries[i]->start();
}

// --- Changes for the audio thread ----------------------------------------------------------------------------

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate) {
    if (immediate) {
        deliverChange(param, change);
        return;
    }
    // The copy and a list to hold it are made before the spin lock, so the lock covers only linking.
    CAudioParamChangeList single;
    single.add(param, change);
    CAudioParamChangeList* fresh = nullptr;
    platform::CUnfairLock& lock = envLock();
    for (;;) {
        lock.lock();
        if (pendingChanges != nullptr || fresh != nullptr) break;
        lock.unlock();
        fresh = new CAudioParamChangeList();
    }
    if (pendingChanges == nullptr) {
        pendingChanges = fresh;
        fresh = nullptr;
    }
    if (envActive() || !pendingChanges->tryMerge(param, change)) pendingChanges->append(single);
    lock.unlock();
    delete fresh;
}

void CAudioParamCollector::mergeChanges(CAudioParamChangeList*& list) {
    if (list == nullptr) return;
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    if (pendingChanges == nullptr) {
        pendingChanges = list;
        list = nullptr;
    } else if (envActive()) {
        pendingChanges->append(*list);
    } else {
        pendingChanges->mergeList(*list);
    }
    lock.unlock();
}

CAudioParamChangeList* CAudioParamCollector::takePendingChanges() {
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    CAudioParamChangeList* list = pendingChanges;
    pendingChanges = nullptr;
    lock.unlock();
    return list;
}

void CAudioParamCollector::deliverChanges(CAudioParamChangeList& list) {
    for (CAudioParamChangeEntry* e = list.firstEntry; e != nullptr; e = e->next) deliverChange(e->param, e->change);
}

void CAudioParamCollector::deliverChange(CAudioParam* param, const CAudioParamChange& change) {
    param->audioValues.applyChange(change);
    platform::CUnfairLockGuard guard(watchPoolLock);
    raiseWatches(param, change);
}

void CAudioParamCollector::raiseWatches(CAudioParam* param, const CAudioParamChange& c) {
    const bool all = c.group == kParamLayoutGroup;
    const uint32_t mask = all ? 0xFFFFFFFFu : 1u << (c.group & 31);
    for (CAudioParamWatch* w = param->firstWatch; w != nullptr; w = w->next) {
        bool raise = all;
        if (!raise) {
            const bool groupOk = c.group == w->group || w->group == -1 || (c.isSingleGroup && c.group == 0);
            const bool elementOk = w->element == -1 || (c.isSingleElement && c.first == 0) ||
                                   (w->element >= c.first && (c.isReplacing || w->element < c.first + c.count));
            raise = groupOk && elementOk;
        }
        if (!raise) continue;
        *w->changed = true;
        *w->groupMask = mask;
    }
}

// --- Change depth, hold and host notifications ---------------------------------------------------------------

void CAudioParamCollector::beginChange() {
    notifyLock.lock();
    ++changeDepth;
    notifyLock.unlock();
}

void CAudioParamCollector::holdNotifications() {
    notifyLock.lock();
    ++holdCount;
    notifyLock.unlock();
}

void CAudioParamCollector::endChange(bool releaseHold) {
    const int32_t r = releaseHold ? 1 : 0;
    for (;;) {
        notifyLock.lock();
        const int32_t hold = holdCount - r;
        const int32_t depth = changeDepth - 1 + r;
        if (hold <= 0 && depth <= 0 && hostNotifications != nullptr) {
            // Delivered with the ending level still counted, so listeners that change parameters again
            // do not deliver from inside; their notifications come in the next pass.
            CHostNotificationList* list = hostNotifications;
            hostNotifications = nullptr;
            notifyLock.unlock();
            for (int32_t i = 0; i < list->count; ++i)
                list->items[i].listener->notifyHostParamChange(list->items[i].index, list->items[i].value);
            delete list;
            continue;
        }
        holdCount = hold;
        changeDepth = depth;
        notifyLock.unlock();
        return;
    }
}

void CAudioParamCollector::queueHostNotification(CAudioExtParamHostBridge* listener, int32_t index, double value) {
    CHostNotificationList* fresh = nullptr;
    for (;;) {
        notifyLock.lock();
        if (hostNotifications != nullptr || fresh != nullptr) break;
        notifyLock.unlock();
        fresh = new CHostNotificationList();
    }
    if (hostNotifications == nullptr) {
        hostNotifications = fresh;
        fresh = nullptr;
    }
    hostNotifications->items.add(hostNotifications->count, CHostNotification{listener, index, value});
    notifyLock.unlock();
    delete fresh;
}

// --- Watch pool ----------------------------------------------------------------------------------------------

namespace {

CAudioParamWatch* newWatchBlock() {
    auto* block = static_cast<CAudioParamWatch*>(
        poolAllocate(sizeof(CAudioParamWatch) * CAudioParamCollector::kWatchBlockSize));
    std::memset(static_cast<void*>(block), 0, sizeof(CAudioParamWatch) * CAudioParamCollector::kWatchBlockSize);
    return block;
}

}  // namespace

void CAudioParamCollector::addWatchBlockLocked(CAudioParamWatch* block) {
    watchBlocks.add(watchBlockCount, block);
    for (int32_t i = 0; i < kWatchBlockSize; ++i) pushWatchLocked(&block[i]);
    watchTotal = kWatchBlockSize * watchBlockCount;
}

void CAudioParamCollector::reserveWatch() {
    watchPoolLock.lock();
    const bool empty = freeWatches == nullptr;
    watchPoolLock.unlock();
    if (!empty) return;
    // The block is made outside the lock, which the audio thread takes while it raises watches.
    CAudioParamWatch* block = newWatchBlock();
    platform::CUnfairLockGuard guard(watchPoolLock);
    addWatchBlockLocked(block);
}

CAudioParamWatch* CAudioParamCollector::popWatchLocked() {
    if (freeWatches == nullptr) {
        const int32_t needed = (watchTotal + 1 + kWatchBlockSize - 1) / kWatchBlockSize;
        while (watchBlockCount < needed) addWatchBlockLocked(newWatchBlock());
    }
    CAudioParamWatch* watch = freeWatches;
    freeWatches = watch->next;
    watch->next = nullptr;
    return watch;
}

void CAudioParamCollector::pushWatchLocked(CAudioParamWatch* watch) {
    watch->next = freeWatches;
    freeWatches = watch;
}

CAudioParamWatch* CAudioParamCollector::allocWatch() {
    reserveWatch();
    platform::CUnfairLockGuard guard(watchPoolLock);
    return popWatchLocked();
}

void CAudioParamCollector::releaseWatch(CAudioParamWatch* watch) {
    platform::CUnfairLockGuard guard(watchPoolLock);
    pushWatchLocked(watch);
}

}  // namespace qel
